#!/usr/bin/env bash
# Configures and builds the project in build/ (installing what is missing first).
# Usage: scripts/build.sh [-v] [--target NAME]... [extra cmake -D options]
# The compiler's log goes to build/build.log; a terminal sees one progress line instead.
# When the build fails, the failing step is run once more, alone, so that its errors are
# what the terminal shows. -v shows the whole log as it comes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
verbose=0
targets=()
options=()
while [[ $# -gt 0 ]]; do
  case $1 in
    -v) verbose=1 ;;
    --target) targets+=(--target "$2"); shift ;;
    *) options+=("$1") ;;
  esac
  shift
done
"$top/scripts/deps.sh" build run
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release ${options[@]+"${options[@]}"} >/dev/null
if [[ $verbose -eq 1 ]]; then
  exec cmake --build "$top/build" -j "$jobs" ${targets[@]+"${targets[@]}"}
fi

what=${targets[1]:-the program, the tests and the benchmarks}
log="$top/build/build.log"
: >"$log"
# Copies make's lines into the log and shows its percentage on one line of the terminal.
progress() {
  local line shown=-1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ -t 2 && $line =~ ^\[\ *([0-9]+)%\] && ${BASH_REMATCH[1]} != "$shown" ]]; then
      shown=${BASH_REMATCH[1]}
      printf '\rBuilding %s ... %3d%%' "$what" "$shown" >&2
    fi
  done
  [[ -t 2 && $shown != -1 ]] && printf '\r\033[K' >&2
  return 0
}
[[ -t 2 ]] || echo "Building $what (log: build/build.log) ..." >&2
if ! cmake --build "$top/build" -j "$jobs" ${targets[@]+"${targets[@]}"} 2>&1 | progress; then
  echo "Building $what failed; the failing step once more:" >&2
  cmake --build "$top/build" -j 1 ${targets[@]+"${targets[@]}"} >&2 || true
  exit 1
fi
