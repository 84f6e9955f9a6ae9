#!/usr/bin/env bash
# The quality tables of docs/quality.md.
#
# Without options: voices and instruments from Debian packages mixed with white, pink, hum
# and fan noise at 30, 20 and 10 dB SNR, cleaned by tidalux-cli's threshold method at the
# best fixed strength and with --strength auto, and by sox noisered and ffmpeg afftdn;
# segmental SNR against the clean signal.
#
# --noise-types: the same signals with 2 s of noise alone in front, under eight kinds of
# noise (white, pink, 50 and 60 Hz hum with 11 harmonics, fan, babble, crowd, tape hiss) at
# 30, 20, 10 and 5 dB, cleaned by tidalux-cli --method adaptive and the threshold method and
# by the peers at several settings each (sox noisered, ffmpeg afftdn and anlmdn, speexdsp's
# denoiser, WebRTC noise suppression); segmental SNR, STOI and musical-noise peaks; then the
# off-air recordings of codec2-examples. Prints markdown tables.
#
# Usage: bench/quality.sh [--no-clarify | --noise-types]   (WORK=folder keeps the mixes)
#   TIDALUX_CLI=path uses that program instead of building one in build-bench/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build bench quality

source "$top/bench/cli_program.sh"
work=${WORK:-}
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
if [[ ${1:-} == --noise-types ]]; then
    q=$top/bench/quality
    gcc -O2 -Wall -Wextra -Werror -o "$work/speex_denoise" "$q/speex_denoise.c" \
        $(pkg-config --cflags --libs speexdsp)
    g++ -O2 -std=c++17 -Wall -Wextra -o "$work/webrtc_denoise" "$q/webrtc_denoise.cpp" \
        $(pkg-config --cflags --libs webrtc-audio-processing)
    [[ -f $work/noisy.txt ]] || /usr/bin/python3 "$q/make_noisy.py" "$work"
    /usr/bin/python3 "$q/measure_noisy.py" "$work" "$cli" "$work/speex_denoise" \
        "$work/webrtc_denoise"
    echo
    /usr/bin/python3 "$q/real_recordings.py" "$work/real" "$cli"
    exit 0
fi
[[ -f $work/mixes.txt ]] || /usr/bin/python3 "$top/bench/quality/make_mixes.py" "$work"
/usr/bin/python3 "$top/bench/quality/measure.py" "$work" "$cli" "$@"
