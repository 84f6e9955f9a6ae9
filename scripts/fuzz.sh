#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs each for SECONDS seconds on its
# corpus in fuzz-corpus/<target>/ (kept between runs), seeded by fuzz_seeds and, when sox
# is there, a few files that sox writes. Crashing inputs land in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh SECONDS [JOBS]
# Exit status: 0 when no target found anything, 1 otherwise.
set -euo pipefail
secs=${1:?usage: scripts/fuzz.sh SECONDS [JOBS]}
jobs=${2:-1}
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" fuzz

build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIDALUX_GUI=OFF -DTIDALUX_TESTS=OFF -DTIDALUX_BENCH=OFF -DTIDALUX_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target fuzz_wav_header fuzz_shell_link fuzz_paths fuzz_seeds

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/wav" "$seeds/lnk" "$seeds/path"
"$build/tests/fuzz/fuzz_seeds" "$(realpath "$seeds/wav")" "$(realpath "$seeds/lnk")" \
  "$(realpath "$seeds/path")"
if command -v sox >/dev/null; then
  sox -q -n -r 22050 -c 2 -b 16 "$seeds/wav/sox16.wav" synth 0.05 sine 440
  sox -q -n -r 8000 -c 1 -b 8 -e unsigned "$seeds/wav/sox8.wav" synth 0.05 sine 300
fi

mkdir -p "$build/artifacts"
found=0
run() {
  local target=$1 seed=$2 corpus="$top/fuzz-corpus/$1"
  mkdir -p "$corpus"
  echo "== $target: $secs s" >&2
  local log="$build/artifacts/$target.log"
  if "$build/tests/fuzz/$target" -max_total_time="$secs" -print_final_stats=1 \
       -timeout=10 -rss_limit_mb=2048 -jobs="$jobs" -workers="$jobs" \
       -artifact_prefix="$build/artifacts/$target-" "$corpus" "$seed" >"$log" 2>&1; then
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" >&2 || true
  else
    echo "!! $target found a problem: see $log and $build/artifacts/" >&2
    tail -n 30 "$log" >&2
    found=1
  fi
}
run fuzz_wav_header "$seeds/wav"
run fuzz_shell_link "$seeds/lnk"
run fuzz_paths "$seeds/path"
exit $found
