#!/usr/bin/env bash
# Builds the project with a sanitizer and runs the suite, or some of its programs, under it.
# Usage: scripts/sanitize.sh address|thread [--only PROGRAM]... [ctest options]
#   address  AddressSanitizer with UndefinedBehaviorSanitizer (and LeakSanitizer), in
#            build-asan/
#   thread   ThreadSanitizer, in build-tsan/
#   --only PROGRAM  builds only that test program (pipeline_tests, ui_test, ...) and what it
#            needs, and runs only its tests; may be given more than once.
# Any report fails the test that caused it. What the sanitizers excuse (libraries outside
# the project) is compiled into the programs: platform/sanitize/defaults.cpp. Assertions
# hold in these builds.
set -euo pipefail
kind=${1:?usage: scripts/sanitize.sh address|thread [--only PROGRAM]... [ctest options]}
shift
case $kind in
  address) build=build-asan ;;
  thread) build=build-tsan ;;
  *) echo "scripts/sanitize.sh: address or thread, not '$kind'" >&2; exit 2 ;;
esac
programs=()
while [[ ${1:-} == --only ]]; do
  programs+=("${2:?scripts/sanitize.sh: --only needs a test program}")
  shift 2
done
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build run test
jobs=$(nproc 2>/dev/null || echo 2)
# Benchmarks are not tests; their timings would mean nothing here.
cmake -S "$top" -B "$top/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIDALUX_SANITIZE="$kind" -DTIDALUX_BENCH=OFF >/dev/null
select=()
if [[ ${#programs[@]} -eq 0 ]]; then
  cmake --build "$top/$build" -j "$jobs"
else
  targets=()
  for p in "${programs[@]}"; do targets+=(--target "$p"); done
  cmake --build "$top/$build" -j "$jobs" "${targets[@]}"
  # Each test carries its program's name as its label.
  select=(-L "^($(IFS='|'; echo "${programs[*]}"))\$")
fi
source "$top/scripts/sound-server.sh"
source "$top/scripts/skipped.sh"
sound_server_up
trap sound_server_down EXIT
cd "$top/$build"
status=0
ctest --progress --no-label-summary --output-on-failure --timeout 600 -j "$jobs" \
  --output-junit "$top/$build/tests.xml" ${select[@]+"${select[@]}"} "$@" || status=$?
skipped_tests "$top/$build/tests.xml"
exit $status
