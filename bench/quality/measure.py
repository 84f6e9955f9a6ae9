#!/usr/bin/python3
"""Cleans every mix of make_mixes.py and prints the quality table (markdown).

For each mix: segmental SNR (20 ms frames clamped to -10 ... 35 dB, over the frames where
the clean signal is above -60 dBFS) of the input; of tidalux-cli at its default strength
25; at the best fixed strength (a grid of every 4th setting from strength 0 to Scrub 100,
then every setting around the best); with --strength auto; of sox noisered (profile from
the first 0.9 s, noise alone, amount 0.21); of ffmpeg afftdn with its defaults and with nf
set from the level that --analyse measured. A filter's latency is taken out before
comparing (the lag of the cross-correlation peak within 4096 samples).

Usage: measure.py WORKDIR TIDALUX_CLI [--no-clarify]
"""
import os
import re
import subprocess
import sys
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np


def read_wav(path):
    with wave.open(path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return x.reshape(-1, w.getnchannels())[:, 0], w.getframerate()


def aligned(clean, y):
    n = min(len(clean), len(y), 1 << 19)
    c = np.fft.irfft(np.fft.rfft(y[:n], 2 * n) * np.conj(np.fft.rfft(clean[:n], 2 * n)))
    lags = np.concatenate([c[:4097], c[-4096:]])
    i = int(np.argmax(lags))
    lag = i if i <= 4096 else i - 8193
    if lag > 0:
        return np.concatenate([y[lag:], np.zeros(lag)])
    if lag < 0:
        return np.concatenate([np.zeros(-lag), y[:lag]])
    return y


def segsnr(clean, out, rate):
    out = aligned(clean, out)
    n = int(0.02 * rate)
    m = min(len(clean), len(out)) // n * n
    s = clean[:m].reshape(-1, n)
    e = (out[:m] - clean[:m]).reshape(-1, n)
    ps, pe = np.mean(s ** 2, axis=1), np.mean(e ** 2, axis=1)
    active = ps > (32768 * 1e-3) ** 2
    snr = 10 * np.log10(np.maximum(ps[active], 1e-20) / np.maximum(pe[active], 1e-20))
    return float(np.mean(np.clip(snr, -10, 35)))


def setting_args(q):
    """q 0 ... 100: strength q; 101 ... 200: strength q - 100 with Scrub."""
    return ["--strength", str(q)] if q <= 100 else ["--strength", str(q - 100), "--scrub"]


def setting_name(q):
    return str(q) if q <= 100 else f"{q - 100} S"


def main():
    work, cli = sys.argv[1], sys.argv[2]
    kernel = sys.argv[3:]  # [] or ["--no-clarify"]
    out_dir = os.path.join(work, "out")
    os.makedirs(out_dir, exist_ok=True)
    mixes = open(os.path.join(work, "mixes.txt")).read().split()

    def one(mix):
        src = os.path.join(work, "mixes", mix + ".wav")
        clean = np.load(os.path.join(work, "clean", mix + ".npy"))
        x, rate = read_wav(src)
        tmp = os.path.join(out_dir, mix + ".wav")

        def score(cmd):
            subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            y, _ = read_wav(tmp)
            return segsnr(clean, y, rate)

        def ours(q):
            return score([cli, *kernel, *setting_args(q), src, "-o", tmp, "--force"])

        r = {"input": segsnr(clean, x, rate), "default": ours(25)}
        grid = {q: ours(q) for q in list(range(0, 101, 4)) + list(range(104, 201, 4))}
        coarse = max(grid, key=grid.get)
        for q in range(max(0, coarse - 3), min(200, coarse + 4)):
            if q not in grid:
                grid[q] = ours(q)
        r["best_q"] = max(grid, key=grid.get)
        r["best"] = grid[r["best_q"]]
        run = subprocess.run([cli, *kernel, "--strength", "auto", src, "-o", tmp, "--force"],
                             check=True, capture_output=True, text=True)
        y, _ = read_wav(tmp)
        r["auto"] = segsnr(clean, y, rate)
        m = re.search(r"noise (-?[0-9.]+|no noise)[^;]*; --strength ([0-9]+)( --scrub)?", run.stdout)
        r["auto_q"] = int(m.group(2)) + (100 if m.group(3) else 0)
        level = float(m.group(1))
        prof = os.path.join(out_dir, mix + ".prof")
        subprocess.run(["sox", src, "-n", "trim", "0", "0.9", "noiseprof", prof], check=True)
        r["sox"] = score(["sox", src, tmp, "noisered", prof, "0.21"])
        os.remove(prof)
        ff = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", src, "-af"]
        r["afftdn"] = score(ff + ["afftdn", tmp])
        r["nf"] = min(-20.0, max(-80.0, level))
        r["afftdn_nf"] = score(ff + [f"afftdn=nf={r['nf']:.1f}", tmp])
        os.remove(tmp)
        return mix, r

    with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        results = dict(pool.map(one, mixes))

    cols = ["input", "default", "best", "auto", "sox", "afftdn", "afftdn_nf"]
    print("| mix | input | strength 25 | best fixed (setting) | auto (setting) | sox noisered "
          "| afftdn | afftdn nf (dB) |")
    print("|---|---|---|---|---|---|---|---|")
    for mix in mixes:
        r = results[mix]
        print(f"| {mix} | {r['input']:.1f} | {r['default']:.1f} | {r['best']:.1f} "
              f"({setting_name(r['best_q'])}) | {r['auto']:.1f} ({setting_name(r['auto_q'])}) | "
              f"{r['sox']:.1f} | {r['afftdn']:.1f} | {r['afftdn_nf']:.1f} ({r['nf']:.0f}) |")
    print()
    print("| mixes | n | input | strength 25 | best fixed | auto | auto - best | sox noisered "
          "| afftdn | afftdn nf |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    groups = [("all", "")] + [(k, f"-{k}-") for k in ("white", "pink", "hum", "fan")] + \
             [(f"{s} dB", f"-{s}") for s in (30, 20, 10)] + \
             [("voices", "voice"), ("instruments", "")]
    for label, key in groups:
        if label == "instruments":
            sel = [m for m in mixes if not m.startswith("voice")]
        else:
            sel = [m for m in mixes if key in m]
        mean = {c: np.mean([results[m][c] for m in sel]) for c in cols}
        print(f"| {label} | {len(sel)} | " + " | ".join(
            f"{mean[c]:.2f}" for c in ("input", "default", "best", "auto")) +
              f" | {mean['auto'] - mean['best']:+.2f} | " +
              " | ".join(f"{mean[c]:.2f}" for c in ("sox", "afftdn", "afftdn_nf")) + " |")


if __name__ == "__main__":
    main()
