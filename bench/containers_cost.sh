#!/usr/bin/env bash
# What the containers beyond WAV cost: tidalux-cli on the same 10-minute 44.1 kHz 16-bit
# stereo noisy recording as WAV, FLAC and MP3 (and WAV through a pipe), RUNS runs each
# (default 5), the runs taking turns. Prints medians of wall time, CPU time and peak
# memory, and the ratios to WAV into WAV.
#
# Usage: bench/containers_cost.sh       (RUNS=9 bench/containers_cost.sh for more runs)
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
make_noisy_recording "$work/in.wav"
sox "$work/in.wav" "$work/in.flac"
ffmpeg -v error -i "$work/in.wav" -codec:a libmp3lame -q:a 2 "$work/in.mp3"
strength=$("$cli" --analyse "$work/in.wav" | head -1 | sed -n "s/.*--strength \([0-9]*\).*/\1/p")

declare -A walls cpus rsss

names=("WAV -> WAV" "FLAC -> FLAC" "MP3 -> MP3" "MP3 -> WAV" "WAV -> FLAC" "WAV pipe -> pipe")
for ((i = 1; i <= runs; i++)); do
    echo "run $i of $runs ..." >&2
    opts=(--force --strength "$strength")
    timed_run "${names[0]}" "$cli" "${opts[@]}" "$work/in.wav" -o "$work/out.wav"
    timed_run "${names[1]}" "$cli" "${opts[@]}" "$work/in.flac" -o "$work/out.flac"
    timed_run "${names[2]}" "$cli" "${opts[@]}" "$work/in.mp3" -o "$work/out.mp3"
    timed_run "${names[3]}" "$cli" "${opts[@]}" "$work/in.mp3" -o "$work/out.wav"
    timed_run "${names[4]}" "$cli" "${opts[@]}" "$work/in.wav" -o "$work/out.flac"
    timed_run "${names[5]}" bash -c "\"\$0\" --strength $strength - -o - <\"\$1\" >\"\$2\"" \
        "$cli" "$work/in.wav" "$work/piped.wav"
done

echo
echo "10-minute 44.1 kHz 16-bit stereo file, --strength $strength (Clarify on), median of $runs runs;"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %8s %8s %12s %8s %8s\n' run "wall s" "cpu s" "peak RSS kB" "wall /" "cpu /"
base_w=$(median "${walls[${names[0]}]}")
base_c=$(median "${cpus[${names[0]}]}")
for name in "${names[@]}"; do
    w=$(median "${walls[$name]}")
    c=$(median "${cpus[$name]}")
    printf '%-20s %8s %8s %12s %8.2f %8.2f\n' "$name" "$w" "$c" "$(median "${rsss[$name]}")" \
        "$(awk -v a="$w" -v b="$base_w" 'BEGIN {print a / b}')" \
        "$(awk -v a="$c" -v b="$base_c" 'BEGIN {print a / b}')"
done
