#!/usr/bin/python3
"""Cleans every mix of make_noisy.py with tidalux-cli's methods and with the peers at several
settings, and prints the noise-type tables (markdown).

Per mix and cleaning: segmental SNR (as measure.py: 20 ms frames clamped to -10 ... 35 dB,
over the frames where the clean signal is above -60 dBFS), STOI (Taal et al. 2011, computed
here), and musical-noise peaks per second in the noise-only lead-in (points of a 32 ms
spectrogram that are the largest of their 3 frames x 5 bins and stand 10 dB over their bin's
median there).

Cleanings:
  tidalux-cli --method adaptive; the threshold method at strength 25 and --strength auto
  sox noisered, profile from the lead-in (0.1 ... 1.9 s), amounts 0.1 0.21 0.3 0.5 (0.5 default)
  ffmpeg afftdn: default (nr 12, nf -50), nr 12/24/40 x nf -50/-40/-30, and the default
    with a noise sample taken from the lead-in (asendcmd)
  ffmpeg anlmdn, strength 0.00001 (default) 0.0001 0.001 0.01
  speexdsp's denoiser (speex_denoise.c), -15 (default) -25 -35 -45 dB
  WebRTC noise suppression (webrtc_denoise.cpp), levels 0 1 (default) 2 3, at 16, 32 or
    48 kHz (other rates resampled there and back by sox)
A peer's best setting is the one with the highest mean segmental SNR over a noise type.

Usage: measure_noisy.py WORKDIR TIDALUX_CLI SPEEX_PROGRAM WEBRTC_PROGRAM
  (MIXES=regex keeps only the mixes whose names it finds)
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
from math import gcd

import numpy as np
from scipy.signal import resample_poly

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_mixes import read_wav, write_wav  # noqa: E402
from make_noisy import LEAD, NOISES, SNRS  # noqa: E402
from measure import aligned, segsnr  # noqa: E402


# ---- STOI ----------------------------------------------------------------------------------

def _third_octaves(fs, nfft, bands=15, low=150.0):
    f = np.linspace(0, fs, nfft + 1)[: nfft // 2 + 1]
    k = np.arange(bands)
    cf = 2.0 ** (k / 3) * low
    lo = low * 2.0 ** ((2 * k - 1) / 6)
    hi = low * 2.0 ** ((2 * k + 1) / 6)
    obm = np.zeros((bands, len(f)))
    for i in range(bands):
        a = np.argmin((f - lo[i]) ** 2)
        b = np.argmin((f - hi[i]) ** 2)
        obm[i, a:b] = 1
    return obm, cf


def _frames(x, n, hop, w):
    count = (len(x) - n) // hop + 1
    if count <= 0:
        return np.zeros((0, n))
    idx = np.arange(n)[None, :] + hop * np.arange(count)[:, None]
    return x[idx] * w


def _drop_silent(x, y, dyn=40.0, n=256, hop=128):
    w = np.hanning(n + 2)[1:-1]
    fx, fy = _frames(x, n, hop, w), _frames(y, n, hop, w)
    energy = 20 * np.log10(np.linalg.norm(fx, axis=1) + np.finfo(float).eps)
    keep = energy > np.max(energy) - dyn
    fx, fy = fx[keep], fy[keep]
    out_len = (len(fx) - 1) * hop + n
    idx = (np.arange(n)[None, :] + hop * np.arange(len(fx))[:, None]).ravel()
    xs, ys = np.zeros(out_len), np.zeros(out_len)
    np.add.at(xs, idx, fx.ravel())
    np.add.at(ys, idx, fy.ravel())
    return xs, ys


def stoi(clean, processed, fs):
    """Short-time objective intelligibility (0 ... 1)."""
    g = gcd(int(fs), 10000)
    x = resample_poly(clean, 10000 // g, int(fs) // g)
    y = resample_poly(processed, 10000 // g, int(fs) // g)
    n = min(len(x), len(y))
    x, y = _drop_silent(x[:n], y[:n])
    w = np.hanning(258)[1:-1]
    X = np.abs(np.fft.rfft(_frames(x, 256, 128, w), 512, axis=1)).T ** 2
    Y = np.abs(np.fft.rfft(_frames(y, 256, 128, w), 512, axis=1)).T ** 2
    obm, _ = _third_octaves(10000, 512)
    Xb, Yb = np.sqrt(obm @ X), np.sqrt(obm @ Y)
    N = 30
    if Xb.shape[1] < N:
        return 0.0
    clip = 10 ** (15 / 20)
    eps = np.finfo(float).eps
    # Every segment of N frames at once: (bands, segments, N).
    xs = np.lib.stride_tricks.sliding_window_view(Xb, N, axis=1)
    ys = np.lib.stride_tricks.sliding_window_view(Yb, N, axis=1)
    alpha = np.linalg.norm(xs, axis=2, keepdims=True) / (
        np.linalg.norm(ys, axis=2, keepdims=True) + eps)
    yp = np.minimum(ys * alpha, xs * (1 + clip))
    xm = xs - xs.mean(axis=2, keepdims=True)
    ym = yp - yp.mean(axis=2, keepdims=True)
    num = np.sum(xm * ym, axis=2)
    den = np.linalg.norm(xm, axis=2) * np.linalg.norm(ym, axis=2) + eps
    return float(np.mean(num / den))


# ---- Musical noise ---------------------------------------------------------------------------

def musical_peaks(y, rate):
    """Isolated spectral peaks per second in the noise-only lead-in."""
    a, b = int(0.25 * rate), int((LEAD - 0.25) * rate)
    seg = y[a:b]
    n = 1 << int(round(np.log2(0.032 * rate)))
    hop = n // 4
    S = np.abs(np.fft.rfft(_frames(seg, n, hop, np.hanning(n)), axis=1)) ** 2 + 1e-12
    db = 10 * np.log10(S)
    med = np.median(db, axis=0, keepdims=True)
    # A point is the largest of its 3 x 5 neighbourhood and 10 dB over the median.
    core = db[1:-1, 2:-2]
    biggest = np.ones_like(core, dtype=bool)
    for dt in (-1, 0, 1):
        for dk in (-2, -1, 0, 1, 2):
            if dt == 0 and dk == 0:
                continue
            biggest &= core >= db[1 + dt:db.shape[0] - 1 + dt, 2 + dk:db.shape[1] - 2 + dk]
    peaks = int(np.sum(biggest & (core > med[:, 2:-2] + 10.0)))
    return peaks / ((b - a) / rate)


# ---- Cleanings -------------------------------------------------------------------------------

SOX_AMOUNTS = ("0.1", "0.21", "0.3", "0.5")
AFFTDN = ["afftdn"] + [f"afftdn=nr={nr}:nf={nf}" for nr in (12, 24, 40) for nf in (-50, -40, -30)]
ANLMDN = ("0.00001", "0.0001", "0.001", "0.01")
SPEEX = ("-15", "-25", "-35", "-45")
WEBRTC = ("0", "1", "2", "3")

# The peers' settings by family: (family, setting label, default?).
PEERS = ([("sox noisered", a, a == "0.5") for a in SOX_AMOUNTS] +
         [("ffmpeg afftdn", s, s == "afftdn") for s in AFFTDN] +
         [("ffmpeg afftdn", "noise sample", False)] +
         [("ffmpeg anlmdn", s, s == "0.00001") for s in ANLMDN] +
         [("speexdsp", s, s == "-15") for s in SPEEX] +
         [("WebRTC NS", s, s == "1") for s in WEBRTC])


def one_mix(job):
    work, cli, speex, webrtc, mix = job
    out_dir = os.path.join(work, "noisy_out")
    src = os.path.join(work, "noisy", mix + ".wav")
    clean = np.load(os.path.join(work, "noisy_clean", mix + ".npy"))
    x, rate = read_wav(src)
    tmp = os.path.join(out_dir, mix + ".wav")
    lead = int(LEAD * rate)

    def measures(y):
        y = aligned(clean, y)
        return (segsnr(clean, y, rate), stoi(clean[lead:], y[lead:len(clean)], rate),
                musical_peaks(y, rate))

    def run(cmd, **kw):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, **kw)
        y, _ = read_wav(tmp)
        return measures(y)

    def raw_filter(program, arg, at_rate):
        # Raw 16-bit samples through the program, at `at_rate`, back to the mix's rate.
        feed = subprocess.run(["sox", src, "-t", "s16", "-r", str(at_rate), "-c", "1", "-"],
                              check=True, capture_output=True).stdout
        got = subprocess.run([program, str(at_rate), arg], input=feed, check=True,
                             capture_output=True).stdout
        y = np.frombuffer(got, dtype="<i2").astype(np.float64)
        if at_rate != rate:
            g = gcd(at_rate, rate)
            y = resample_poly(y, rate // g, at_rate // g)
        y = np.concatenate([y, np.zeros(max(0, len(x) - len(y)))])[: len(x)]
        return measures(y)

    r = {"input": measures(x)}
    r["adaptive"] = run([cli, "--method", "adaptive", src, "-o", tmp, "--force"])
    r["threshold 25"] = run([cli, src, "-o", tmp, "--force"])
    r["threshold auto"] = run([cli, "--strength", "auto", src, "-o", tmp, "--force"])
    prof = os.path.join(out_dir, mix + ".prof")
    subprocess.run(["sox", src, "-n", "trim", "0.1", str(LEAD - 0.2), "noiseprof", prof],
                   check=True)
    for a in SOX_AMOUNTS:
        r[("sox noisered", a)] = run(["sox", src, tmp, "noisered", prof, a])
    os.remove(prof)
    ff = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", src, "-af"]
    for s in AFFTDN:
        r[("ffmpeg afftdn", s)] = run(ff + [s, tmp])
    r[("ffmpeg afftdn", "noise sample")] = run(
        ff + [f"asendcmd=c='0.1 afftdn sn start;{LEAD - 0.1:.1f} afftdn sn stop',afftdn", tmp])
    for s in ANLMDN:
        r[("ffmpeg anlmdn", s)] = run(ff + [f"anlmdn=s={s}", tmp])
    for s in SPEEX:
        r[("speexdsp", s)] = raw_filter(speex, s, rate)
    wrate = 16000 if rate <= 16000 else 32000 if rate <= 32000 else 48000
    for s in WEBRTC:
        r[("WebRTC NS", s)] = raw_filter(webrtc, s, wrate)
    if os.path.exists(tmp):
        os.remove(tmp)
    return mix, r



def main():
    work, cli, speex, webrtc = sys.argv[1:5]
    out_dir = os.path.join(work, "noisy_out")
    os.makedirs(out_dir, exist_ok=True)
    mixes = open(os.path.join(work, "noisy.txt")).read().split()
    if os.environ.get("MIXES"):  # a regular expression: only the mixes it finds
        mixes = [m for m in mixes if re.search(os.environ["MIXES"], m)]

    with ProcessPoolExecutor(os.cpu_count() or 2) as pool:
        results = dict(pool.map(one_mix, [(work, cli, speex, webrtc, m) for m in mixes]))

    def kind_of(m):
        return m.split("-")[-2]

    def snr_of(m):
        return int(m.split("-")[-1])

    def gain(m, key, i=0):
        return results[m][key][i] - results[m]["input"][i]

    def mean(sel, key, i=0):
        return float(np.mean([gain(m, key, i) for m in sel]))

    families = []
    for fam, _, _ in PEERS:
        if fam not in families:
            families.append(fam)

    def best(fam, sel):
        keys = [(f, s) for f, s, _ in PEERS if f == fam]
        return max(keys, key=lambda k: mean(sel, k))

    def default(fam):
        return next((f, s) for f, s, d in PEERS if f == fam and d)

    groups = [(k, [m for m in mixes if kind_of(m) == k]) for k in NOISES]
    groups.append(("all", mixes))

    print("Mean segmental SNR gain (dB) per noise type; a peer at its default and at its best "
          "setting for the noise type (the setting in brackets).\n")
    print("| noise | n | adaptive | threshold 25 | threshold auto | " +
          " | ".join(f"{f} default | {f} best" for f in families) + " |")
    print("|---|---|---|---|---|" + "---|---|" * len(families))
    for label, sel in groups:
        row = [label, str(len(sel))] + [f"{mean(sel, k):+.2f}" for k in
                                        ("adaptive", "threshold 25", "threshold auto")]
        for f in families:
            b = best(f, sel)
            row += [f"{mean(sel, default(f)):+.2f}", f"{mean(sel, b):+.2f} ({b[1]})"]
        print("| " + " | ".join(row) + " |")

    print("\nSTOI change (x100) and musical-noise peaks per second in the lead-in (input: the "
          "noisy mix), adaptive against the best peer setting for the noise type.\n")
    print("| noise | adaptive segSNR | best peer (setting) | segSNR | adaptive STOI | "
          "best peer STOI | peaks: input | adaptive | best peer |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, sel in groups:
        cands = [best(f, sel) for f in families]
        top = max(cands, key=lambda k: mean(sel, k))
        peaks = lambda key: np.mean([results[m][key][2] for m in sel])  # noqa: E731
        print(f"| {label} | {mean(sel, 'adaptive'):+.2f} | {top[0]} {top[1]} | "
              f"{mean(sel, top):+.2f} | {100 * mean(sel, 'adaptive', 1):+.1f} | "
              f"{100 * mean(sel, top, 1):+.1f} | {peaks('input'):.1f} | "
              f"{peaks('adaptive'):.1f} | {peaks(top):.1f} |")

    print("\nCells (noise type x SNR): adaptive against the best peer setting for the noise "
          "type, mean segmental SNR gain (dB).\n")
    print("| noise | " + " | ".join(f"{s} dB" for s in SNRS) + " |")
    print("|---|" + "---|" * len(SNRS))
    for label, sel in groups[:-1]:
        cands = [best(f, sel) for f in families]
        top = max(cands, key=lambda k: mean(sel, k))
        cells = []
        for s in SNRS:
            c = [m for m in sel if snr_of(m) == s]
            cells.append(f"{mean(c, 'adaptive'):+.2f} / {mean(c, top):+.2f}")
        print(f"| {label} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
