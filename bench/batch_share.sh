#!/usr/bin/env bash
# The batch recipes of docs/batch.md on one machine: a folder of recordings cleaned by a
# serial loop and by GNU parallel with J jobs, each job given all cores (--threads left at
# its default) or a share of them (--threads $((cores / J))). RUNS rounds (default 3), the
# variants taking turns; prints the median wall times and the ratios to the serial loop.
#
# Usage: bench/batch_share.sh      (RUNS=5, FILES=200, SECONDS_EACH=64 to change the set)
#   TIDALUX_CLI=path uses that program instead of building one in build-bench/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
files=${FILES:-200}
each=${SECONDS_EACH:-64}
"$top/scripts/deps.sh" build bench batch
source "$top/bench/cli_program.sh"
source "$top/bench/timing.sh"
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
echo "making $files recordings of $each s ..." >&2
sox -R "$top/samples/noisy-speech.wav" "$work/one.wav" repeat $((each / 12 + 1)) trim 0 "$each"
for ((i = 0; i < files; i++)); do
    cp "$work/one.wav" "$work/in/take$i.wav"
done

declare -A walls
once() {  # name command...
    local name=$1
    shift
    rm -rf "$work/out"
    mkdir -p "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    walls[$name]+=" $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}')"
    [[ $(ls "$work/out" | wc -l) -eq $files ]] || { echo "missing results after $name" >&2; exit 1; }
}
serial() { for f in "$work"/in/*.wav; do "$cli" -q --strength 75 "$f" -d "$work/out"; done; }
jobs_all() { ls "$work"/in/*.wav | parallel -j "$1" "$cli" -q --strength 75 {} -d "$work/out"; }
jobs_share() {
    ls "$work"/in/*.wav |
        parallel -j "$1" "$cli" -q --threads $((cores / $1 > 0 ? cores / $1 : 1)) --strength 75 {} -d "$work/out"
}

names=("serial loop" "$cores jobs, all cores each" "$cores jobs, --threads 1"
    "$((cores / 3)) jobs, --threads 3")
for ((i = 1; i <= runs; i++)); do
    echo "round $i of $runs ..." >&2
    once "${names[0]}" serial
    once "${names[1]}" jobs_all "$cores"
    once "${names[2]}" jobs_share "$cores"
    once "${names[3]}" jobs_share $((cores / 3))
done
echo
echo "$files recordings of $each s (22050 Hz mono), $cores cores, median of $runs rounds;"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
base=$(median "${walls[${names[0]}]}")
for name in "${names[@]}"; do
    w=$(median "${walls[$name]}")
    printf '%-32s %8s s %6.1fx\n' "$name" "$w" "$(awk -v a="$base" -v b="$w" 'BEGIN {print a / b}')"
done
