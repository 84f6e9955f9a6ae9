#!/usr/bin/env bash
# Tidalux -b without a display: an unattended tool. Three files are replaced by exactly what
# tidalux-cli makes of them, with status 0 and no temporary file left; with a temporary
# folder that cannot be used it ends within seconds with a non-zero status and a reason,
# every input untouched.
# Usage: unattended.sh TIDALUX TIDALUX_CLI SAMPLE_WAV
set -euo pipefail
tidalux=$1 cli=$2 sample=$3
source "$(dirname "$0")/lib.sh"
need sox cmp timeout
e2e_setup
unset DISPLAY

inputs=("$work/in/a.wav" "$work/in/b.wav" "$work/in/c d.wav")
cp "$sample" "${inputs[0]}"
sox "$sample" -b 8 -c 2 "${inputs[1]}"
sox "$sample" -r 11025 "${inputs[2]}"
mkdir "$work/expected" "$work/original"
for f in "${inputs[@]}"; do
  "$cli" "$f" -o "$work/expected/$(basename "$f")"
  cp "$f" "$work/original/"
done

# An invalid temporary folder: inside a file. Nothing may be touched, and nobody is there
# to answer the Preferences.
ini="$XDG_CONFIG_HOME/Orvatek/QX4/Tidalux.ini"
mkdir -p "$(dirname "$ini")"
bad="Z:${work//\//\\\\}\\\\in\\\\a.wav\\\\temp"
printf '[info]\ntemp_dir=%s\n' "$bad" >"$ini"
start=$(date +%s)
status=0
timeout 30 "$tidalux" -b "${inputs[@]}" >"$work/bad.out" 2>"$work/bad.err" || status=$?
elapsed=$(($(date +%s) - start))
[[ $status -ne 0 && $status -ne 124 ]] || fail "a bad temporary folder gave status $status"
[[ $elapsed -le 10 ]] || fail "a bad temporary folder took $elapsed s"
grep -q "temporary folder" "$work/bad.err" || fail "no reason given: $(cat "$work/bad.err")"
# The reason names the folder as the person knows it, never in the drive form.
grep -qF "$work/in/a.wav/temp" "$work/bad.err" || fail "the folder is not named in host form: $(cat "$work/bad.err")"
! grep -q 'Z:\\' "$work/bad.err" || fail "a drive-form path was shown: $(cat "$work/bad.err")"
for f in "${inputs[@]}"; do
  cmp -s "$f" "$work/original/$(basename "$f")" || fail "$f was touched"
done
[[ $(files_in "$work/in" | wc -l) -eq 3 ]] || fail "files appeared beside the inputs: $(files_in "$work/in")"

# The default temporary folder: the run replaces every input.
rm "$ini"
status=0
timeout 120 "$tidalux" -b "${inputs[@]}" >"$work/out" 2>"$work/err" || status=$?
[[ $status -eq 0 ]] || fail "Tidalux -b ended with status $status: $(cat "$work/err")"
for f in "${inputs[@]}"; do
  cmp -s "$f" "$work/expected/$(basename "$f")" || fail "$f does not hold what tidalux-cli makes of it"
done
temp="$XDG_DATA_HOME/Tidalux/temp"
[[ -z $(files_in "$temp") ]] || fail "temporary files are left: $(files_in "$temp")"
[[ $(files_in "$work/in" | wc -l) -eq 3 ]] || fail "files appeared beside the inputs: $(files_in "$work/in")"
# The sample at the default strength comes out as it went in (as tidalux-cli warns for the
# two 16-bit inputs): said on one line, no box.
grep -q "^Tidalux: 2 of 3 results came out as their inputs to within rounding" "$work/err" ||
  fail "the unchanged results were not told: $(cat "$work/err")"
echo "unattended: three files replaced; a bad temporary folder refused in ${elapsed} s"
