#!/usr/bin/python3
"""Off-air recordings whose noise level moves with the receiver's gain control (Debian's
codec2-examples: ve9qrp, vk5qi): how much the quietest 15 % of 20 ms frames drop and how
much the loudest 30 % keep, with tidalux-cli --method adaptive and with sox noisered 0.21
(profile from the recording's quietest second). Prints a markdown table.

Usage: real_recordings.py WORKDIR TIDALUX_CLI
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_mixes import read_wav  # noqa: E402
from measure import aligned  # noqa: E402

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


def change_db(before, after, frames):
    return 10 * np.log10(np.mean(after[frames]) / np.mean(before[frames]))


def main():
    work, cli = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    print("| recording | cleaning | quietest 15 % (dB) | loudest 30 % (dB) |")
    print("|---|---|---|---|")
    for path in RECORDINGS:
        name = os.path.splitext(os.path.basename(path))[0]
        x, rate = read_wav(path)
        p = frame_power(x, rate)
        order = np.argsort(p)
        quiet = order[: int(0.15 * len(p))]
        loud = order[int(0.70 * len(p)):]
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
            y = aligned(x, read_wav(out)[0])[: len(x)]
            y = np.concatenate([y, np.zeros(len(x) - len(y))])
            q = frame_power(y, rate)
            print(f"| {name} | {label} | {change_db(p, q, quiet):+.1f} | "
                  f"{change_db(p, q, loud):+.1f} |")


if __name__ == "__main__":
    main()
