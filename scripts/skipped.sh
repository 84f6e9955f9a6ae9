# Sourced by scripts/test and scripts/sanitize.sh: skipped_tests JUNIT prints how many
# tests ctest skipped and, grouped, the reason each gave (the line after its "Skipped"),
# from ctest's --output-junit file. Nothing when none skipped.
skipped_tests() {
  [[ -f $1 ]] || return 0
  awk '
    function plain(s) {
      gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'\''", s); gsub(/&lt;/, "<", s)
      gsub(/&gt;/, ">", s); gsub(/&amp;/, "\\&", s); sub(/^[ \t]+/, "", s); return s
    }
    /<testcase / { skipped = 0; reason = ""; next_is_reason = 0 }
    /<skipped/ { skipped = 1 }
    next_is_reason { reason = plain($0); next_is_reason = 0 }
    /: Skipped$/ { next_is_reason = 1 }
    /<\/testcase>/ {
      if (skipped) {
        n++
        count[reason == "" ? "(the test gave no reason)" : reason]++
      }
    }
    END {
      if (n == 0) exit
      printf "%d test%s skipped:\n", n, n == 1 ? "" : "s"
      for (r in count) printf "  %4d  %s\n", count[r], r
    }
  ' "$1"
}
