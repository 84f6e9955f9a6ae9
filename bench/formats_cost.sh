#!/usr/bin/env bash
# What --strength auto and the wide formats cost: tidalux-cli on the same 10-minute 44.1 kHz
# stereo noisy file as 16-bit, 24-bit and 32-bit float WAV, with a fixed strength and with
# --strength auto (and --analyse alone, and --residue), RUNS runs each (default 5), the
# programs taking turns. Prints medians of wall time, CPU time and peak memory, and the
# ratios to the fixed-strength 16-bit run.
#
# Usage: bench/formats_cost.sh          (RUNS=9 bench/formats_cost.sh for more runs)
#   TIDALUX_CLI=path uses that program instead of building one in build-bench/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
"$top/scripts/deps.sh" build bench

source "$top/bench/cli_program.sh"
source "$top/bench/timing.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "making the inputs ..." >&2
make_noisy_recording "$work/in16.wav"
sox "$work/in16.wav" -b 24 "$work/in24.wav"
sox "$work/in16.wav" -e floating-point -b 32 "$work/inf.wav"
strength=$("$cli" --analyse "$work/in16.wav" | sed -n 's/.*--strength \([0-9]*\).*/\1/p')

declare -A walls cpus rsss

names=("16-bit, --strength $strength" "16-bit, --strength auto" "16-bit, --analyse"
    "16-bit, --residue" "24-bit, --strength $strength" "24-bit, --strength auto"
    "float, --strength $strength" "float, --strength auto")
for ((i = 1; i <= runs; i++)); do
    echo "run $i of $runs ..." >&2
    timed_run "${names[0]}" "$cli" --force --strength "$strength" "$work/in16.wav" -o "$work/out.wav"
    timed_run "${names[1]}" "$cli" --force --strength auto "$work/in16.wav" -o "$work/out.wav"
    timed_run "${names[2]}" "$cli" --analyse "$work/in16.wav"
    timed_run "${names[3]}" "$cli" --force --strength "$strength" "$work/in16.wav" -o "$work/out.wav" \
        --residue "$work/res.wav"
    timed_run "${names[4]}" "$cli" --force --strength "$strength" "$work/in24.wav" -o "$work/out.wav"
    timed_run "${names[5]}" "$cli" --force --strength auto "$work/in24.wav" -o "$work/out.wav"
    timed_run "${names[6]}" "$cli" --force --strength "$strength" "$work/inf.wav" -o "$work/out.wav"
    timed_run "${names[7]}" "$cli" --force --strength auto "$work/inf.wav" -o "$work/out.wav"
done

echo
echo "10-minute 44.1 kHz stereo file (Clarify on), median of $runs runs:"
printf '%-30s %8s %8s %12s %8s %8s\n' run "wall s" "cpu s" "peak RSS kB" "wall /" "cpu /"
base_w=$(median "${walls[${names[0]}]}")
base_c=$(median "${cpus[${names[0]}]}")
for name in "${names[@]}"; do
    w=$(median "${walls[$name]}")
    c=$(median "${cpus[$name]}")
    printf '%-30s %8s %8s %12s %8.2f %8.2f\n' "$name" "$w" "$c" "$(median "${rsss[$name]}")" \
        "$(awk -v a="$w" -v b="$base_w" 'BEGIN {print a / b}')" \
        "$(awk -v a="$c" -v b="$base_c" 'BEGIN {print a / b}')"
done
