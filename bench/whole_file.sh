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

# One timed run of "$@"; appends "wall cpu rss-kB" to the list of `name`.
once() {  # name command...
    local name=$1
    shift
    rm -f "$work/out.wav"
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
        { cat "$work/err.txt" >&2; exit 1; }
    read -r w u s m <"$work/time.txt"
    walls[$name]+=" $w"
    cpus[$name]+=" $(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}')"
    rsss[$name]+=" $m"
}
median() { printf '%s\n' $1 | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A walls cpus rsss wall cpu rss
in=$work/long.wav
out=$work/out.wav
names=("tidalux-cli --clarify" "tidalux-cli --no-clarify" "sox noisered" "ffmpeg afftdn"
    "tidalux-cli 1 min")
# The programs take turns, run after run, so that a change in the machine's load falls on
# all of them alike.
for ((i = 1; i <= runs; i++)); do
    echo "run $i of $runs ..." >&2
    once "${names[0]}" "$cli" --clarify --force "$in" -o "$out"
    once "${names[1]}" "$cli" --no-clarify --force "$in" -o "$out"
    once "${names[2]}" sox "$in" "$out" noisered "$work/noise.prof" 0.21
    once "${names[3]}" ffmpeg -nostdin -v error -y -i "$in" -af afftdn "$out"
    once "${names[4]}" "$cli" --force "$work/short.wav" -o "$out"
done
for name in "${names[@]}"; do
    wall[$name]=$(median "${walls[$name]}")
    cpu[$name]=$(median "${cpus[$name]}")
    rss[$name]=$(median "${rsss[$name]}")
done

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
