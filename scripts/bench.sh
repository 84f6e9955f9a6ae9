#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs bench_dsp with repetitions, printing the median
# of each benchmark and the ratios ours / FFTW. The repetitions of all benchmarks are run
# in random interleaved order, so that a slow phase of a shared machine hits ours and
# FFTW alike.
# Usage: scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=ComplexFft]
# Environment: BENCH_REPETITIONS (default 9), BENCH_BUILD (default build-bench),
#              BENCH_CPU (pin the run to this core with taskset, if set).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build bench

build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIDALUX_GUI=OFF -DTIDALUX_TESTS=OFF \
  -DTIDALUX_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_dsp

if [[ ! -x "$build/bench/bench_dsp" ]]; then
  echo "bench.sh: bench_dsp was not built (Google Benchmark or fftw3f not found)" >&2
  exit 1
fi

pin=()
if [[ -n "${BENCH_CPU:-}" ]]; then
  pin=(taskset -c "$BENCH_CPU")
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
"${pin[@]}" "$build/bench/bench_dsp" \
  --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  "$@"
