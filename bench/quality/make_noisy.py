#!/usr/bin/python3
"""Makes the mixes of the noise-type table: the clean signals of make_mixes.py, each with 2 s
of noise alone in front, mixed with eight kinds of noise at 30, 20, 10 and 5 dB SNR (the
clean signal's RMS over the noise's).

Noises (repeatable: fixed seeds):
  white, pink     Gaussian, pink by 1/f shaping of the spectrum
  hum50, hum60    mains hum, the fundamental 0.02 % off and 11 harmonics of falling and
                  uneven level with a slow amplitude wobble, over hiss 40 dB below
  fan             low rumble, broadband air noise with a hump near 400 Hz, blade tones at
                  87 Hz and two harmonics, and a faint whine near 2.3 kHz that wanders
  babble          six talkers of Debian's sound packages (the asterisk prompts' voice, the
                  alsa-utils and freedesktop channel voices, three espeak-ng voices), each a
                  loop of its own at its own offset
  crowd           lmms-common's crowd recording, looped
  hiss            tape hiss: white noise tilted up by about 3 dB per octave above 1 kHz

Usage: make_noisy.py WORKDIR  (writes WORKDIR/noisy/*.wav, WORKDIR/noisy_clean/*.npy,
WORKDIR/noisy.txt)
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_mixes import read_wav, signals, sox, write_wav  # noqa: E402

LEAD = 2.0
SNRS = (30, 20, 10, 5)
NOISES = ("white", "pink", "hum50", "hum60", "fan", "babble", "crowd", "hiss")


def shaped(n, rate, gain, seed):
    """Gaussian noise whose power spectrum is gain(f) (f in Hz, an array)."""
    rng = np.random.default_rng(seed)
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / rate)
    return np.fft.irfft(spectrum * np.sqrt(gain(np.maximum(f, 1.0))), n)


def hum(n, rate, mains, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n) / rate
    f0 = mains * 1.0002
    wobble = 1.0 + 0.15 * np.sin(2 * np.pi * t / 7.3)
    y = np.zeros(n)
    for h in range(1, 12):
        level = (1.0 if h == 1 else 0.6 / h) * (1.5 if h % 2 else 0.7)
        y += level * wobble * np.sin(2 * np.pi * f0 * h * t + rng.uniform(0, 2 * np.pi))
    return y + 0.01 * rng.standard_normal(n)


def fan(n, rate, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n) / rate
    rumble = shaped(n, rate, lambda f: 1.0 / (1.0 + (f / 80.0) ** 4), seed)
    air = shaped(n, rate, lambda f: 1.0 / f * (1.0 + 4.0 * np.exp(-((np.log2(f / 400.0)) ** 2))),
                 seed + 1)
    y = rumble / np.std(rumble) + 0.7 * air / np.std(air)
    for h, a in ((1, 0.08), (2, 0.04), (3, 0.02)):
        y += a * np.sin(2 * np.pi * 87.0 * h * t + rng.uniform(0, 2 * np.pi))
    whine = 2300.0 + 2.0 * np.sin(2 * np.pi * t / 11.0)
    y += 0.01 * np.sin(2 * np.pi * np.cumsum(whine) / rate)
    return y


def loop(x, n, offset):
    reps = int(np.ceil((n + offset) / len(x))) + 1
    return np.tile(x, reps)[offset:offset + n]


def talkers(work, rate):
    """Six long speech signals at `rate`, cached."""
    cache = os.path.join(work, f"talkers-{rate}.npy")
    if os.path.exists(cache):
        return list(np.load(cache, allow_pickle=True))
    d = os.path.join(work, "talk")
    os.makedirs(d, exist_ok=True)
    a = "/usr/share/asterisk/sounds/en_US_f_Allison"
    prompts = sorted(p for p in os.listdir(a) if p.startswith("vm-"))[:40]
    groups = {
        "asterisk": [os.path.join(a, p) for p in prompts],
        "alsa": [f"/usr/share/sounds/alsa/{n}.wav" for n in
                 ("Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left",
                  "Rear_Right", "Side_Left", "Side_Right")],
        "freedesktop": [f"/usr/share/sounds/freedesktop/stereo/audio-channel-{n}.oga" for n in
                        ("front-center", "front-left", "front-right", "rear-center",
                         "rear-left", "rear-right", "side-left", "side-right")],
    }
    out = []
    for name, files in groups.items():
        path = os.path.join(d, f"{name}-{rate}.wav")
        sox(*files, "-r", str(rate), "-b", "16", "-c", "1", path)
        out.append(read_wav(path)[0])
    texts = [("en-gb", "The committee will meet again on Thursday to talk about the budget, "
                       "the new building and the roads that lead to it."),
             ("fr", "Nous avons parlé toute la soirée de la musique, des voyages et du temps "
                    "qu'il fera demain matin."),
             ("es", "La reunión empieza a las nueve y termina cuando todos hayan dicho lo que "
                    "piensan sobre el proyecto.")]
    for i, (voice, text) in enumerate(texts):
        raw = os.path.join(d, f"espeak{i}.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", "160", "-w", raw, text], check=True)
        path = os.path.join(d, f"espeak{i}-{rate}.wav")
        sox(raw, "-r", str(rate), "-b", "16", "-c", "1", path)
        out.append(read_wav(path)[0])
    np.save(cache, np.array(out, dtype=object), allow_pickle=True)
    return out


def noise(kind, n, rate, work, seed):
    if kind == "white":
        return np.random.default_rng(seed).standard_normal(n)
    if kind == "pink":
        return shaped(n, rate, lambda f: 1.0 / f, seed)
    if kind == "hum50":
        return hum(n, rate, 50.0, seed)
    if kind == "hum60":
        return hum(n, rate, 60.0, seed)
    if kind == "fan":
        return fan(n, rate, seed)
    if kind == "hiss":
        return shaped(n, rate, lambda f: 1.0 + f / 1000.0, seed)
    if kind == "babble":
        y = np.zeros(n)
        for i, x in enumerate(talkers(work, rate)):
            x = x / (np.std(x) + 1e-9)
            y += loop(x, n, (7919 * (i + 1) * (seed + 1)) % len(x))
        return y
    if kind == "crowd":
        path = os.path.join(work, f"crowd-{rate}.wav")
        if not os.path.exists(path):
            sox("/usr/share/lmms/samples/misc/raving_crowd01.ogg", "-r", str(rate), "-b", "16",
                "-c", "1", path)
        x = read_wav(path)[0]
        return loop(x, n, (104729 * (seed + 1)) % len(x))
    raise ValueError(kind)


def main():
    work = sys.argv[1]
    for d in ("noisy", "noisy_clean"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    names = []
    for si, (name, path) in enumerate(signals(work)):
        s, rate = read_wav(path)
        s = s * min(1.0, 0.5 * 32768 / np.max(np.abs(s)))  # room for the noise on top
        s = np.concatenate([np.zeros(int(LEAD * rate)), s])
        ps = np.mean(s[int(LEAD * rate):] ** 2)
        for ki, kind in enumerate(NOISES):
            n = noise(kind, len(s), rate, work, 100 * si + ki)
            n = n - np.mean(n)
            pn = np.mean(n ** 2)
            for snr in SNRS:
                mix = f"{name}-{kind}-{snr}"
                y = s + np.sqrt(ps / pn / 10 ** (snr / 10)) * n
                # Louder mixes are scaled down together with their clean signal.
                scale = min(1.0, 32000.0 / np.max(np.abs(y)))
                write_wav(os.path.join(work, "noisy", mix + ".wav"), y * scale, rate)
                np.save(os.path.join(work, "noisy_clean", mix + ".npy"), s * scale)
                names.append(mix)
    with open(os.path.join(work, "noisy.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


if __name__ == "__main__":
    main()
