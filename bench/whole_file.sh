#!/usr/bin/env bash
# Whole-file benchmark: tidalux-cli (Clarify on and off) against sox noisered and
# ffmpeg -af afftdn on the same 10-minute 44.1 kHz 16-bit stereo noisy file, RUNS runs
# each (default 3). Prints the median wall time, CPU time and peak memory (maximum
# resident set size, from /usr/bin/time) of each, the ratios ours/theirs, and our peak
# memory on a 1-minute and the 10-minute file.
#
# Usage: bench/whole_file.sh            (RUNS=5 bench/whole_file.sh for more runs)
#   TIDALUX_CLI=path uses that program instead of building one in build-bench/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
"$top/scripts/deps.sh" build bench

cli=${TIDALUX_CLI:-}
if [[ -z $cli ]]; then
    cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DTIDALUX_GUI=OFF \
        -DTIDALUX_TESTS=OFF -DTIDALUX_BENCH=OFF >/dev/null
    cmake --build "$top/build-bench" -j "$(nproc)" --target tidalux-cli >/dev/null
    cli=$top/build-bench/cli/tidalux-cli
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample's voice over its own hiss and hum, repeated to length, at 44.1 kHz stereo, with
# independent pink hiss added to each channel. 0.2 ... 1.8 s is noise alone.
make_input() {  # seconds output
    sox -R "$top/samples/noisy-speech.wav" -r 44100 -c 2 -b 16 "$work/voice.wav" \
        repeat $(($1 / 12 + 1)) trim 0 "$1"
    sox -R -n -r 44100 -b 16 -c 2 "$work/hiss.wav" synth "$1" pinknoise vol 0.01
    sox -R -m -v 1 "$work/voice.wav" -v 1 "$work/hiss.wav" -b 16 "$2"
    rm "$work/voice.wav" "$work/hiss.wav"
}
echo "making the inputs ..." >&2
make_input 600 "$work/long.wav"
make_input 60 "$work/short.wav"
sox "$work/long.wav" "$work/noise.wav" trim 0.2 1.6
sox "$work/noise.wav" -n noiseprof "$work/noise.prof" 2>/dev/null

# Runs "$@" RUNS times; prints "median-wall median-cpu median-rss-kB".
measure() {
    local walls=() cpus=() rsss=()
    for ((i = 0; i < runs; i++)); do
        rm -f "$work/out.wav"
        /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
            { cat "$work/err.txt" >&2; exit 1; }
        read -r wall user sys rss <"$work/time.txt"
        walls+=("$wall")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}')")
        rsss+=("$rss")
    done
    echo "$(median "${walls[@]}") $(median "${cpus[@]}") $(median "${rsss[@]}")"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A wall cpu rss
run() {  # name command...
    local name=$1
    shift
    echo "running $name ($runs runs) ..." >&2
    read -r "wall[$name]" "cpu[$name]" "rss[$name]" < <(measure "$@")
}
in=$work/long.wav
out=$work/out.wav
run "tidalux-cli --clarify" "$cli" --clarify --force "$in" -o "$out"
run "tidalux-cli --no-clarify" "$cli" --no-clarify --force "$in" -o "$out"
run "sox noisered" sox "$in" "$out" noisered "$work/noise.prof" 0.21
run "ffmpeg afftdn" ffmpeg -nostdin -v error -y -i "$in" -af afftdn "$out"
run "tidalux-cli 1 min" "$cli" --force "$work/short.wav" -o "$out"

echo
echo "10-minute 44.1 kHz 16-bit stereo file, median of $runs runs:"
printf '%-26s %10s %10s %12s\n' program "wall s" "cpu s" "peak RSS kB"
for name in "tidalux-cli --clarify" "tidalux-cli --no-clarify" "sox noisered" "ffmpeg afftdn"; do
    printf '%-26s %10s %10s %12s\n' "$name" "${wall[$name]}" "${cpu[$name]}" "${rss[$name]}"
done
echo
echo "ratios ours/theirs (wall time; below 1 means we are faster):"
for ours in "tidalux-cli --clarify" "tidalux-cli --no-clarify"; do
    for theirs in "ffmpeg afftdn" "sox noisered"; do
        awk -v o="$ours" -v t="$theirs" -v w1="${wall[$ours]}" -v w2="${wall[$theirs]}" \
            -v c1="${cpu[$ours]}" -v c2="${cpu[$theirs]}" \
            'BEGIN {printf "  %-26s / %-14s %6.2f   (cpu %5.2f)\n", o, t, w1 / w2, c1 / c2}'

    done
done
echo
echo "tidalux-cli peak memory: 1-minute file ${rss[tidalux-cli 1 min]} kB," \
    "10-minute file ${rss[tidalux-cli --clarify]} kB"
