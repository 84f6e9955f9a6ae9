#!/usr/bin/env bash
# Measures what tidalux-cli does to a noisy recording: the RMS level of a stretch of noise
# alone and of the speech, before and after cleaning at a few strengths (sox stats).
#
# Usage: samples/measure.sh [TIDALUX_CLI]
#   Cleans samples/noisy-speech.wav (noise alone 0.2-1.8 s, speech 2.0-11.8 s) and a real
#   voice, alsa-utils' Front_Center.wav, padded with 1.5 s of silence in front and mixed
#   with hiss and hum of our own (noise alone 0.2-1.3 s, speech 1.5-2.9 s).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$top/build/cli/tidalux-cli}
real=/usr/share/sounds/alsa/Front_Center.wav
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rms() {  # file start length -> RMS level in dBFS
    sox "$1" -n trim "$2" "$3" stats 2>&1 | awk '/^RMS lev dB/ {print $4}'
}

report() {  # name file noise-start noise-length speech-start speech-length
    local name=$1 file=$2
    printf '%-22s %-16s %12s %12s\n' "$name" strength "noise dBFS" "speech dBFS"
    printf '%-22s %-16s %12s %12s\n' "" input "$(rms "$file" "$3" "$4")" "$(rms "$file" "$5" "$6")"
    local settings=("25" "50" "75" "90" "100" "75 --no-clarify" "25 --scrub")
    for setting in "${settings[@]}"; do
        # shellcheck disable=SC2086 # the setting is a strength and options
        set -- "$name" "$file" "$3" "$4" "$5" "$6" --strength $setting
        "$cli" "${@:7}" "$file" -o "$work/out.wav" --force
        printf '%-22s %-16s %12s %12s\n' "" "$setting" \
            "$(rms "$work/out.wav" "$3" "$4")" "$(rms "$work/out.wav" "$5" "$6")"
    done
}

report noisy-speech.wav "$top/samples/noisy-speech.wav" 0.2 1.6 2.0 9.8

if [[ -r $real ]]; then
    rate=$(soxi -r "$real")
    sox -R "$real" -b 16 "$work/voice.wav" pad 1.5 0.5
    seconds=$(soxi -D "$work/voice.wav")
    sox -R -n -r "$rate" -b 16 -c 1 "$work/hiss.wav" synth "$seconds" pinknoise \
        highpass 80 lowpass 9000 vol 0.02
    sox -R -n -r "$rate" -b 16 -c 1 "$work/hum.wav" synth "$seconds" sine 50 vol 0.002
    sox -R -m -v 1 "$work/voice.wav" -v 1 "$work/hiss.wav" -v 1 "$work/hum.wav" -b 16 \
        "$work/real.wav"
    report Front_Center+noise "$work/real.wav" 0.2 1.1 1.5 1.4
fi
