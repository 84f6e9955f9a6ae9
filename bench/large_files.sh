#!/usr/bin/env bash
# Full-size runs of the long recordings that the unit tests only open: a 5-hour 48 kHz 24-bit
# stereo RF64 file (5.2 GB) cleaned into a WAV result, which passes 4 GiB and so is RF64
# too, and a 2.1 GiB 16-bit stereo WAV file (which libsndfile reads) cleaned into FLAC. The
# inputs are sparse (silence, with a tone in the last second so that the end is seen), so
# they cost no disk; the results need about 5.2 GB and 0.1 GB in the folder given.
#
# Usage: bench/large_files.sh [FOLDER]     (default: a temporary folder under /tmp)
#   TIDALUX_CLI=path uses that program instead of building one in build-bench/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" build bench
source "$top/bench/cli_program.sh"

work=$(mktemp -d "${1:-/tmp}/tidalux-large-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A WAV or RF64 header for `frames` frames of `bits`-bit stereo at 48 kHz, then a sparse body
# whose last second is a 1 kHz tone.
make_input() {  # path container(RIFF|RF64) bits frames
    python3 - "$@" <<'PY'
import math, struct, sys
path, kind, bits, frames = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
channels, rate, width = 2, 48000, int(sys.argv[3]) // 8
data = frames * channels * width
fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * width, channels * width, bits)
if kind == 'RF64':
    ds64 = struct.pack('<QQQI', 4 + 36 + 24 + 8 + data, data, frames, 0)
    head = b'RF64' + struct.pack('<I', 0xFFFFFFFF) + b'WAVE' + b'ds64' + struct.pack('<I', 28) + ds64
    head += b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', 0xFFFFFFFF)
else:
    head = b'RIFF' + struct.pack('<I', 36 + data) + b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt
    head += b'data' + struct.pack('<I', data)
tone = bytearray()
for i in range(rate):
    s = int(0.25 * (2 ** (bits - 1)) * math.sin(2 * math.pi * 1000 * i / rate))
    tone += s.to_bytes(width, 'little', signed=True) * channels
with open(path, 'wb') as f:
    f.write(head)
    f.seek(len(head) + data - len(tone))
    f.write(tone)
PY
}

hours5=$((5 * 3600 * 48000))
make_input "$work/concert.rf64" RF64 24 "$hours5"
make_input "$work/night.wav" RIFF 16 $(((2200 << 20) / 4))
ls -ls "$work"

for job in "concert.rf64 concert-clean.wav" "night.wav night-clean.flac"; do
    set -- $job
    echo "== $1 -> $2" >&2
    /usr/bin/time -f "%e s wall, %U s user, %M kB peak" \
        "$cli" --strength 50 "$work/$1" -o "$work/$2"
    ls -l "$work/$2"
    if [[ $2 == *.wav ]]; then
        # Past 4 GiB the result is RF64, and its last second holds the tone.
        python3 - "$work/$2" <<'PY'
import struct, sys
with open(sys.argv[1], 'rb') as f:
    head = f.read(80)
    f.seek(-48000 * 6, 2)
    tail = f.read()
data = struct.unpack('<Q', head[28:36])[0]
print(head[:4].decode(), 'with', data, 'bytes of samples;',
      'the last second is', 'sound' if any(tail) else 'SILENT (wrong)')
PY
    fi
    rm -f "$work/$2"
done
