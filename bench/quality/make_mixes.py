#!/usr/bin/python3
"""Makes the noisy mixes of the quality table.

Clean signals: real voices and instruments that Debian packages ship (alsa-utils,
sound-theme-freedesktop, asterisk-core-sounds-en-wav, lmms-common) and espeak-ng, each
brought to mono 16-bit at its own rate, peak at most 0.6 of full scale, with 1 s of silence
in front (a stretch of noise alone, for the noise profile that sox noisered needs). Noises:
white, pink, mains hum (50 Hz and harmonics over a little hiss) and fan (low rumble,
broadband air noise with a hump near 400 Hz, a faint blade tone), made by sox in repeatable
mode and scaled to 30, 20 and 10 dB below the clean signal's RMS.

Usage: make_mixes.py WORKDIR  (writes WORKDIR/mixes/*.wav, WORKDIR/clean/*.npy, mixes.txt)
"""
import os
import subprocess
import sys
import wave

import numpy as np

PAD = 1.0
SNRS = (30, 20, 10)
NOISES = ("white", "pink", "hum", "fan")


def read_wav(path):
    with wave.open(path) as w:
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return x.reshape(-1, w.getnchannels())[:, 0], w.getframerate()


def write_wav(path, x, rate):
    y = np.clip(np.round(x), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(y.tobytes())


def sox(*args):
    subprocess.run(["sox", "-R", *args], check=True, stderr=subprocess.DEVNULL)


def signals(work):
    """The clean signals, as (name, path) of 16-bit mono files."""
    sig = os.path.join(work, "sig")
    os.makedirs(sig, exist_ok=True)
    a = "/usr/share/asterisk/sounds/en_US_f_Allison"
    s = "/usr/share/sounds/alsa"
    f = "/usr/share/sounds/freedesktop/stereo"
    lm = "/usr/share/lmms/samples"
    sources = {
        "voice_allison": ([f"{a}/{n}.wav" for n in ("activated", "agent-loggedoff", "auth-thankyou",
                                                    "conf-onlyperson", "vm-intro")], 16000),
        "voice_alsa": ([f"{s}/{n}.wav" for n in ("Front_Center", "Front_Left", "Rear_Right",
                                                 "Side_Left", "Front_Right")], 48000),
        "voice_fd": ([f"{f}/audio-channel-{n}.oga" for n in ("front-center", "rear-left",
                                                             "side-right", "front-left")], 48000),
        "piano": ([f"{lm}/instruments/piano02.ogg"], 44100),
        "flute": ([f"{lm}/instruments/flute01.ogg"], 44100),
        "strings": ([f"{lm}/stringsnpads/strings01.ogg"], 44100),
        "guitar": ([f"{lm}/instruments/steel_guitar01.ogg"], 44100),
    }
    out = []
    for name, (files, rate) in sources.items():
        path = os.path.join(sig, name + ".wav")
        sox(*files, "-r", str(rate), "-b", "16", "-c", "1", path)
        out.append((name, path))
    e1, e2 = os.path.join(sig, "es1.wav"), os.path.join(sig, "es2.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", e1,
                    "The quick brown fox jumps over the lazy dog. Noise reduction should leave "
                    "the voice as it was, and take away only the hiss."], check=True)
    subprocess.run(["espeak-ng", "-v", "de", "-s", "140", "-w", e2,
                    "Guten Morgen. Heute ist das Wetter schön, und wir gehen spazieren."],
                   check=True)
    path = os.path.join(sig, "voice_espeak.wav")
    sox(e1, e2, "-r", "22050", "-b", "16", "-c", "1", path)
    out.append(("voice_espeak", path))
    return sorted(out)


def noise(kind, rate, seconds, path):
    d = f"{seconds:.3f}"
    base = ["-n", "-r", str(rate), "-c", "1", "-b", "32", "-e", "float"]
    if kind == "white":
        sox(*base, path, "synth", d, "whitenoise", "vol", "0.25")
    elif kind == "pink":
        sox(*base, path, "synth", d, "pinknoise", "vol", "0.25")
    elif kind == "hum":
        parts = []
        for i, (freq, amp) in enumerate([(50, 1.0), (100, 0.4), (150, 0.6), (250, 0.3), (350, 0.15)]):
            p = f"{path}.{i}.wav"
            sox(*base, p, "synth", d, "sine", str(freq), "vol", str(amp * 0.2))
            parts.append(p)
        p = path + ".h.wav"
        sox(*base, p, "synth", d, "whitenoise", "vol", "0.006")
        parts.append(p)
        sox("-m", *parts, path)
        for q in parts:
            os.remove(q)
    elif kind == "fan":
        p1, p2, p3 = path + ".1.wav", path + ".2.wav", path + ".3.wav"
        sox(*base, p1, "synth", d, "brownnoise", "vol", "0.2", "lowpass", "300")
        sox(*base, p2, "synth", d, "pinknoise", "vol", "0.2", "bandpass", "400", "2q")
        sox(*base, p3, "synth", d, "sine", "87", "vol", "0.01")
        sox("-m", p1, p2, p3, path)
        for q in (p1, p2, p3):
            os.remove(q)
    raw = subprocess.run(["sox", path, "-t", "f64", "-"], check=True, capture_output=True).stdout
    os.remove(path)
    return np.frombuffer(raw, dtype="<f8")


def main():
    work = sys.argv[1]
    for d in ("mixes", "clean"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    names = []
    for name, path in signals(work):
        s, rate = read_wav(path)
        s = s * min(1.0, 0.6 * 32768 / np.max(np.abs(s)))  # room for the noise on top
        s = np.concatenate([np.zeros(int(PAD * rate)), s])
        ps = np.mean(s[int(PAD * rate):] ** 2)
        for kind in NOISES:
            n = noise(kind, rate, len(s) / rate + 0.01, os.path.join(work, "noise.wav"))[: len(s)]
            n = n - np.mean(n)
            pn = np.mean(n ** 2)
            for snr in SNRS:
                mix = f"{name}-{kind}-{snr}"
                write_wav(os.path.join(work, "mixes", mix + ".wav"),
                          s + np.sqrt(ps / pn / 10 ** (snr / 10)) * n, rate)
                np.save(os.path.join(work, "clean", mix + ".npy"), s)
                names.append(mix)
    with open(os.path.join(work, "mixes.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


if __name__ == "__main__":
    main()
