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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "making the inputs ..." >&2
# The sample's voice repeated to 10 minutes, with independent pink hiss on each channel.
sox -R "$top/samples/noisy-speech.wav" -r 44100 -c 2 -b 16 "$work/voice.wav" repeat 50 trim 0 600
sox -R -n -r 44100 -b 16 -c 2 "$work/hiss.wav" synth 600 pinknoise vol 0.01
sox -R -m "$work/voice.wav" "$work/hiss.wav" -b 16 "$work/in16.wav"
sox "$work/in16.wav" -b 24 "$work/in24.wav"
sox "$work/in16.wav" -e floating-point -b 32 "$work/inf.wav"
rm "$work/voice.wav" "$work/hiss.wav"
strength=$("$cli" --analyse "$work/in16.wav" | sed -n 's/.*--strength \([0-9]*\).*/\1/p')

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

names=("16-bit, --strength $strength" "16-bit, --strength auto" "16-bit, --analyse"
    "16-bit, --residue" "24-bit, --strength $strength" "24-bit, --strength auto"
    "float, --strength $strength" "float, --strength auto")
for ((i = 1; i <= runs; i++)); do
    echo "run $i of $runs ..." >&2
    once "${names[0]}" "$cli" --force --strength "$strength" "$work/in16.wav" -o "$work/out.wav"
    once "${names[1]}" "$cli" --force --strength auto "$work/in16.wav" -o "$work/out.wav"
    once "${names[2]}" "$cli" --analyse "$work/in16.wav"
    once "${names[3]}" "$cli" --force --strength "$strength" "$work/in16.wav" -o "$work/out.wav" \
        --residue "$work/res.wav"
    once "${names[4]}" "$cli" --force --strength "$strength" "$work/in24.wav" -o "$work/out.wav"
    once "${names[5]}" "$cli" --force --strength auto "$work/in24.wav" -o "$work/out.wav"
    once "${names[6]}" "$cli" --force --strength "$strength" "$work/inf.wav" -o "$work/out.wav"
    once "${names[7]}" "$cli" --force --strength auto "$work/inf.wav" -o "$work/out.wav"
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
