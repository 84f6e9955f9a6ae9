#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs all of them at once for SECONDS
# seconds on the cores given (default: all), each on its corpus in fuzz-corpus/<target>/
# (kept between runs, not in git), starting from the committed seeds in
# tests/fuzz/corpus/<target>/ and those that fuzz_seeds and sox write.
# Crashing inputs and the logs land in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh SECONDS [CORES]
# Exit status: 0 when no target found anything, 1 otherwise.
set -euo pipefail
secs=${1:?usage: scripts/fuzz.sh SECONDS [CORES]}
cores=${2:-$(nproc 2>/dev/null || echo 1)}
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" fuzz

targets=(fuzz_clean fuzz_wav_header fuzz_shell_link fuzz_paths)
build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIDALUX_GUI=OFF -DTIDALUX_TESTS=OFF -DTIDALUX_BENCH=OFF -DTIDALUX_FUZZ=ON >/dev/null
cmake --build "$build" -j "$cores" --target "${targets[@]}" fuzz_seeds

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{fuzz_wav_header,fuzz_shell_link,fuzz_paths,fuzz_clean}
"$build/tests/fuzz/fuzz_seeds" "$seeds/fuzz_wav_header" "$seeds/fuzz_shell_link" \
  "$seeds/fuzz_paths" "$seeds/fuzz_clean"
if command -v sox >/dev/null; then
  sox -q -n -r 22050 -c 2 -b 16 "$seeds/fuzz_wav_header/sox16.wav" synth 0.05 sine 440
  sox -q -n -r 8000 -c 1 -b 8 -e unsigned "$seeds/fuzz_wav_header/sox8.wav" synth 0.05 sine 300
  sox -q -n -r 48000 -c 2 -b 24 "$seeds/fuzz_wav_header/sox24.wav" synth 0.01 sine 300
fi

# Cores per target: an equal share, the rest to fuzz_clean, the slowest per input. With
# fewer cores than targets, the targets take turns, each for SECONDS.
declare -A share
n=${#targets[@]}
if (( cores >= n )); then
  for t in "${targets[@]}"; do share[$t]=$((cores / n)); done
  share[fuzz_clean]=$((cores / n + cores % n))
  rounds=1
else
  for t in "${targets[@]}"; do share[$t]=1; done
  rounds=$(((n + cores - 1) / cores))
fi
# Small files for the whole cleaning: a few frames of 3800 samples.
declare -A maxlen=([fuzz_clean]=8192 [fuzz_wav_header]=4096 [fuzz_shell_link]=4096
                   [fuzz_paths]=600)

mkdir -p "$build/artifacts"
found=0
run_one() {
  local t=$1 corpus="$top/fuzz-corpus/$1" log="$build/artifacts/$1.log"
  mkdir -p "$corpus"
  local committed="$top/tests/fuzz/corpus/$t"
  [[ -d $committed ]] || committed=
  "$build/tests/fuzz/$t" -fork="${share[$t]}" -max_total_time="$secs" -timeout=10 \
    -rss_limit_mb=2048 -max_len="${maxlen[$t]}" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$corpus" "$seeds/$t" $committed >"$log" 2>&1
}
report() {
  local t=$1 status=$2 log="$build/artifacts/$1.log"
  # The fork mode's last status line: "#RUNS: cov: ... ft: ... corp: N/S exec/s: E ..."
  local last
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  echo "== $t (${share[$t]} core(s), $secs s): ${last:-no status line}" >&2
  if (( status != 0 )); then
    echo "!! $t found a problem: see $log and $build/artifacts/" >&2
    tail -n 40 "$log" >&2
    found=1
  fi
}
for ((r = 0; r < rounds; ++r)); do
  batch=("${targets[@]}")
  (( rounds > 1 )) && batch=("${targets[@]:r*cores:cores}")
  declare -A pid=()
  for t in "${batch[@]}"; do
    run_one "$t" & pid[$t]=$!
  done
  for t in "${batch[@]}"; do
    status=0
    wait "${pid[$t]}" || status=$?
    report "$t" "$status"
  done
done
exit $found
