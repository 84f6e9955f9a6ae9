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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "making the inputs ..." >&2
# The sample's voice repeated to 10 minutes, with independent pink hiss on each channel.
sox -R "$top/samples/noisy-speech.wav" -r 44100 -c 2 -b 16 "$work/voice.wav" repeat 50 trim 0 600
sox -R -n -r 44100 -b 16 -c 2 "$work/hiss.wav" synth 600 pinknoise vol 0.01
sox -R -m "$work/voice.wav" "$work/hiss.wav" -b 16 "$work/in.wav"
sox "$work/in.wav" "$work/in.flac"
ffmpeg -v error -i "$work/in.wav" -codec:a libmp3lame -q:a 2 "$work/in.mp3"
rm "$work/voice.wav" "$work/hiss.wav"
strength=$("$cli" --analyse "$work/in.wav" | head -1 | sed -n "s/.*--strength \([0-9]*\).*/\1/p")

declare -A walls cpus rsss
once() {  # name command...
    local name=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
        { cat "$work/err.txt" >&2; exit 1; }
    read -r w u s m <"$work/time.txt"
    walls[$name]+=" $w"
    cpus[$name]+=" $(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}')"
    rsss[$name]+=" $m"
}
median() { printf '%s\n' $1 | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

names=("WAV -> WAV" "FLAC -> FLAC" "MP3 -> MP3" "MP3 -> WAV" "WAV -> FLAC" "WAV pipe -> pipe")
for ((i = 1; i <= runs; i++)); do
    echo "run $i of $runs ..." >&2
    opts=(--force --strength "$strength")
    once "${names[0]}" "$cli" "${opts[@]}" "$work/in.wav" -o "$work/out.wav"
    once "${names[1]}" "$cli" "${opts[@]}" "$work/in.flac" -o "$work/out.flac"
    once "${names[2]}" "$cli" "${opts[@]}" "$work/in.mp3" -o "$work/out.mp3"
    once "${names[3]}" "$cli" "${opts[@]}" "$work/in.mp3" -o "$work/out.wav"
    once "${names[4]}" "$cli" "${opts[@]}" "$work/in.wav" -o "$work/out.flac"
    once "${names[5]}" bash -c "\"\$0\" --strength $strength - -o - <\"\$1\" >\"\$2\"" \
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
