#!/usr/bin/env bash
# Whole-file benchmark: tidalux-cli (Clarify on and off) against sox noisered and
# ffmpeg -af afftdn on the same 10-minute 44.1 kHz 16-bit stereo noisy file, with all
# cores and on one core (taskset; ffmpeg then with one filter thread and one codec thread,
# -filter_threads 1 -threads 1; sox has one thread either way); --strength auto against the
# fixed strength; the I/O floor of the file (cat FILE > OUT && sync OUT); and an archive of
# 2000 three-second stereo files: tidalux-cli -d on all of them against
# xargs -P$(nproc) ffmpeg afftdn and a serial loop of tidalux-cli, one file per process.
# RUNS rounds (default 5; ARCHIVE_RUNS, default 3, for the archive): in each round every
# program runs once, in turn, so that a change in the machine's load falls on all of them
# alike. Prints the median wall time, CPU time and peak memory (maximum resident set size,
# from /usr/bin/time) of each, the ratios ours/theirs with the targets, our peak memory on a
# 1-minute and the 10-minute file, and the load average before and after.
#
# Usage: bench/whole_file.sh            (RUNS=9 bench/whole_file.sh for more rounds)
#   TIDALUX_CLI=path uses that program instead of building one in build-bench/.
#   BEFORE_CLI=path also times that (older) program on the archive, for the speed-up.
#   CORE=n pins the one-core runs to core n (default: the last one).
#   ARCHIVE=0 leaves the archive out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
archive_runs=${ARCHIVE_RUNS:-3}
archive=${ARCHIVE:-1}
core=${CORE:-$(($(nproc) - 1))}
"$top/scripts/deps.sh" build bench

source "$top/bench/cli_program.sh"
source "$top/bench/timing.sh"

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

# One timed run of "$@" into a fresh out.wav (bench/timing.sh).
once() {  # name command...
    rm -f "$work/out.wav"
    timed_run "$@"
}

declare -A walls cpus rsss wall cpu rss
in=$work/long.wav
out=$work/out.wav
one=(taskset -c "$core")
ffmpeg_one=(-filter_threads 1 -threads 1)
names=("tidalux-cli --clarify" "tidalux-cli --no-clarify" "sox noisered" "ffmpeg afftdn"
    "1 core: tidalux-cli --clarify" "1 core: tidalux-cli --no-clarify" "1 core: ffmpeg afftdn"
    "tidalux-cli 1 min" "tidalux-cli --strength auto" "I/O floor: cat > OUT && sync OUT")
# --strength auto against the strength it chooses given by hand (another strength would
# change the kernels' work).
chosen=$("$cli" --analyse "$in" | head -n 1 | grep -o -- '--strength [0-9]*\( --scrub\)\?')
read -r -a chosen <<<"$chosen"
names+=("tidalux-cli ${chosen[*]}")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 1; i <= runs; i++)); do
    echo "round $i of $runs ..." >&2
    once "${names[0]}" "$cli" -q --clarify --force "$in" -o "$out"
    once "${names[1]}" "$cli" -q --no-clarify --force "$in" -o "$out"
    once "${names[2]}" sox "$in" "$out" noisered "$work/noise.prof" 0.21
    once "${names[3]}" ffmpeg -nostdin -v error -y -i "$in" -af afftdn "$out"
    once "${names[4]}" "${one[@]}" "$cli" -q --clarify --force "$in" -o "$out"
    once "${names[5]}" "${one[@]}" "$cli" -q --no-clarify --force "$in" -o "$out"
    once "${names[6]}" "${one[@]}" ffmpeg -nostdin -v error -y "${ffmpeg_one[@]}" -i "$in" \
        -af afftdn "$out"
    once "${names[7]}" "$cli" -q --force "$work/short.wav" -o "$out"
    once "${names[8]}" "$cli" -q --strength auto --force "$in" -o "$out"
    once "${names[10]}" "$cli" -q "${chosen[@]}" --force "$in" -o "$out"
    once "${names[9]}" bash -c 'cat "$1" >"$2" && sync "$2"' floor "$in" "$out"
done

# The archive: 200 distinct three-second stereo slices of the long file, each under ten
# names (2000 files, 1 GB), cleaned into a fresh folder each time.
archive_names=()
if [[ $archive != 0 ]]; then
    echo "making the archive ..." >&2
    mkdir "$work/archive"
    for ((k = 0; k < 200; k++)); do
        sox "$in" "$work/archive/take$k-0.wav" trim $((k * 3)) 3
        for ((c = 1; c < 10; c++)); do
            cp "$work/archive/take$k-0.wav" "$work/archive/take$k-$c.wav"
        done
    done
    archive_names=("archive: tidalux-cli -d" "archive: xargs -P$(nproc) ffmpeg afftdn"
        "archive: serial loop of tidalux-cli")
    [[ -n ${BEFORE_CLI:-} ]] && archive_names+=("archive: before, tidalux-cli -d")
    for ((i = 1; i <= archive_runs; i++)); do
        echo "archive round $i of $archive_runs ..." >&2
        rm -rf "$work/cleaned" && mkdir "$work/cleaned"
        once "${archive_names[0]}" bash -c '"$1" -q --force "$2"/*.wav -d "$3"' archive \
            "$cli" "$work/archive" "$work/cleaned"
        rm -rf "$work/cleaned" && mkdir "$work/cleaned"
        once "${archive_names[1]}" bash -c 'printf "%s\n" "$1"/*.wav | xargs -P"$(nproc)" -I{} \
            sh -c '\''f=$1; ffmpeg -nostdin -v error -y -i "$f" -af afftdn "$2/${f##*/}"'\'' \
            ffmpeg {} "$2"' archive "$work/archive" "$work/cleaned"
        rm -rf "$work/cleaned" && mkdir "$work/cleaned"
        once "${archive_names[2]}" bash -c 'for f in "$2"/*.wav; do
            "$1" -q --force "$f" -o "$3/${f##*/}" || exit 1; done' archive \
            "$cli" "$work/archive" "$work/cleaned"
        if [[ -n ${BEFORE_CLI:-} ]]; then
            rm -rf "$work/cleaned" && mkdir "$work/cleaned"
            once "${archive_names[3]}" bash -c '"$1" -q --force "$2"/*.wav -d "$3"' archive \
                "$BEFORE_CLI" "$work/archive" "$work/cleaned"
        fi
    done
    rm -rf "$work/cleaned"
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
for name in "${names[@]}" "${archive_names[@]}"; do
    wall[$name]=$(median "${walls[$name]}")
    cpu[$name]=$(median "${cpus[$name]}")
    rss[$name]=$(median "${rsss[$name]}")
done

echo
echo "10-minute 44.1 kHz 16-bit stereo file, median of $runs rounds, $(nproc) cores" \
    "(one core: core $core):"
printf '%-40s %8s %8s %12s\n' program "wall s" "cpu s" "peak RSS kB"
for name in "${names[@]:0:7}" "${names[@]:8}" "${archive_names[@]}"; do
    printf '%-40s %8s %8s %12s\n' "$name" "${wall[$name]}" "${cpu[$name]}" "${rss[$name]}"
done

ratio() {  # ours theirs [target]
    awk -v o="$1" -v t="$2" -v w1="${wall[$1]}" -v w2="${wall[$2]}" -v c1="${cpu[$1]}" \
        -v c2="${cpu[$2]}" -v goal="${3:-}" 'BEGIN {
            printf "  %-34s / %-34s %6.2f   (cpu %5.2f)", o, t, w1 / w2, c1 / c2
            if (goal != "") printf "   target <= %s: %s", goal, (w1 / w2 <= goal ? "met" : "not met")
            printf "\n"
        }'
}
echo
echo "ratios ours/theirs (wall time; below 1 means we are faster):"
ratio "tidalux-cli --clarify" "ffmpeg afftdn" 0.15
ratio "tidalux-cli --no-clarify" "ffmpeg afftdn" 0.1
ratio "1 core: tidalux-cli --clarify" "1 core: ffmpeg afftdn" 0.35
ratio "1 core: tidalux-cli --no-clarify" "1 core: ffmpeg afftdn"
ratio "tidalux-cli --clarify" "sox noisered"
ratio "tidalux-cli --no-clarify" "sox noisered"
ratio "tidalux-cli --strength auto" "${names[10]}" 1.15
ratio "tidalux-cli --clarify" "I/O floor: cat > OUT && sync OUT" 1.5
if [[ $archive != 0 ]]; then
    ratio "${archive_names[0]}" "${archive_names[1]}" 0.15
    ratio "${archive_names[0]}" "${archive_names[2]}"
    [[ -n ${BEFORE_CLI:-} ]] && ratio "${archive_names[0]}" "${archive_names[3]}" 0.2
fi
echo
echo "speed-up of all cores over one (wall time):"
for mode in --clarify --no-clarify; do
    awk -v m="$mode" -v w1="${wall[1 core: tidalux-cli $mode]}" -v w2="${wall[tidalux-cli $mode]}" \
        'BEGIN {printf "  tidalux-cli %-13s %5.2f x\n", m, w1 / w2}'
done
echo
echo "tidalux-cli peak memory: 1-minute file ${rss[tidalux-cli 1 min]} kB," \
    "10-minute file ${rss[tidalux-cli --clarify]} kB"
echo "load average (1, 5, 15 min): $load_before before, $load_after after"
