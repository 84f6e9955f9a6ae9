#!/usr/bin/python3
"""Off-air recordings whose noise level moves with the receiver's gain control (Debian's
codec2-examples: ve9qrp, vk5qi): how much the level of the quietest 15 % of 20 ms frames
drops and how much that of the loudest 30 % keeps (each file's frames sorted by their own
level), with tidalux-cli --method adaptive and with sox noisered 0.21 (profile from the
recording's quietest second). Prints a markdown table.

Usage: real_recordings.py WORKDIR TIDALUX_CLI
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_mixes import read_wav  # noqa: E402

RECORDINGS = ["/usr/share/codec2/wav/ve9qrp.wav", "/usr/share/codec2/wav/vk5qi.wav"]


def frame_power(x, rate):
    n = int(0.02 * rate)
    m = len(x) // n * n
    return np.mean(x[:m].reshape(-1, n) ** 2, axis=1) + 1e-3


def quietest_second(x, rate):
    p = frame_power(x, rate)
    w = 50  # frames of 20 ms
    run = np.convolve(p, np.ones(w), "valid")
    start = int(np.argmin(run)) * int(0.02 * rate)
    return start / rate


def change_db(before, after, low, high):
    """The change of the mean power of the frames from fraction low to high by level."""
    a, b = np.sort(before), np.sort(after)
    n = min(len(a), len(b))
    i, j = int(low * n), int(high * n)
    return 10 * np.log10(np.mean(b[i:j]) / np.mean(a[i:j]))


def main():
    work, cli = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    print("| recording | cleaning | quietest 15 % (dB) | loudest 30 % (dB) |")
    print("|---|---|---|---|")
    for path in RECORDINGS:
        name = os.path.splitext(os.path.basename(path))[0]
        x, rate = read_wav(path)
        p = frame_power(x, rate)
        outs = {}
        adaptive = os.path.join(work, name + "-adaptive.wav")
        subprocess.run([cli, "-q", "--force", "--method", "adaptive", path, "-o", adaptive],
                       check=True)
        outs["tidalux-cli --method adaptive"] = adaptive
        start = quietest_second(x, rate)
        prof = os.path.join(work, name + ".prof")
        subprocess.run(["sox", path, "-n", "trim", f"{start:.2f}", "1", "noiseprof", prof],
                       check=True)
        sox = os.path.join(work, name + "-sox.wav")
        subprocess.run(["sox", path, sox, "noisered", prof, "0.21"], check=True)
        outs["sox noisered 0.21"] = sox
        for label, out in outs.items():
            q = frame_power(read_wav(out)[0], rate)
            print(f"| {name} | {label} | {change_db(p, q, 0.0, 0.15):+.1f} | "
                  f"{change_db(p, q, 0.70, 1.0):+.1f} |")


if __name__ == "__main__":
    main()
