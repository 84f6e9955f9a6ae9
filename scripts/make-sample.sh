#!/usr/bin/env bash
# Makes samples/noisy-speech.wav: about 11 s of synthetic speech (espeak-ng) over the kind
# of noise a cheap recording has — tape-like hiss and a little 50 Hz mains hum with its
# harmonics — starting with 2 s of noise alone. 16-bit mono, 22050 Hz, about 480 kB.
# The noise is seeded (sox -R), so the file is the same on every run of the same tools.
#
# Usage: scripts/make-sample.sh [OUTPUT.wav]     (default samples/noisy-speech.wav)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/samples/noisy-speech.wav}
"$top/scripts/deps.sh" bench   # sox, espeak-ng

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=22050

text="This is a short test recording. \
Steady noise, like the hiss of an old tape and the hum of the mains, \
is removed, and the voice is kept."
espeak-ng -v en-us -s 150 -w "$work/voice.wav" "$text"
# Speech at -3 dBFS peak, 2 s of lead-in and 1 s of tail.
sox -R "$work/voice.wav" -r $rate -b 16 "$work/speech.wav" norm -3 pad 2 1
seconds=$(soxi -D "$work/speech.wav")

# Hiss: pink noise with a little white on top, band-limited like a tape, about -45 dBFS RMS.
sox -R -n -r $rate -b 16 -c 1 "$work/hiss.wav" synth "$seconds" pinknoise synth "$seconds" \
    whitenoise mix highpass 80 lowpass 9000 vol 0.025
# Hum: 50 Hz and its odd harmonics, about -54 dBFS RMS.
sox -R -n -r $rate -b 16 -c 3 "$work/hum3.wav" synth "$seconds" sine 50 sine 150 sine 250
sox -R "$work/hum3.wav" "$work/hum.wav" remix 1v0.0018,2v0.0009,3v0.0003

# -v 1 on every input: sox would otherwise scale each by 1/3.
sox -R -m -v 1 "$work/speech.wav" -v 1 "$work/hiss.wav" -v 1 "$work/hum.wav" -b 16 "$out"
echo "wrote $out ($(soxi -D "$out") s)" >&2
