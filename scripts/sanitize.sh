#!/usr/bin/env bash
# Builds the project with a sanitizer and runs the whole suite under it.
# Usage: scripts/sanitize.sh address|thread [ctest options]
#   address  AddressSanitizer with UndefinedBehaviorSanitizer (and LeakSanitizer), in
#            build-asan/
#   thread   ThreadSanitizer, in build-tsan/
# Any report fails the test that caused it. What the sanitizers excuse (libraries outside
# the project) is compiled into the programs: platform/sanitize/defaults.cpp.
set -euo pipefail
kind=${1:?usage: scripts/sanitize.sh address|thread [ctest options]}
shift
case $kind in
  address) build=build-asan ;;
  thread) build=build-tsan ;;
  *) echo "scripts/sanitize.sh: address or thread, not '$kind'" >&2; exit 2 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build run test
jobs=$(nproc 2>/dev/null || echo 2)
# Benchmarks are not tests; their timings would mean nothing here.
cmake -S "$top" -B "$top/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIDALUX_SANITIZE="$kind" -DTIDALUX_BENCH=OFF >/dev/null
cmake --build "$top/$build" -j "$jobs"
source "$top/scripts/sound-server.sh"
sound_server_up
trap sound_server_down EXIT
cd "$top/$build"
ctest --progress --output-on-failure --timeout 600 -j "$jobs" "$@"
