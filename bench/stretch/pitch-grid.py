#!/usr/bin/python3
"""Pitch accuracy of rendered files: a 1000.5 Hz sine and a 150 Hz harmonic tone (20 partials)
rendered by pliventa-render over a pitch x stretch grid, in general mode with formant
preservation off and on and (harmonic tone) in dialogue mode. Prints the error of the
fundamental against the factor, in cents, and flags lengths other than round(input x stretch).

The fundamental is measured over the middle 60 % of the output: Blackman window, the lobe found
on an 8x zero-padded FFT, then parabolas on the log power of the exact transform at shrinking
spacings (far below a hundredth of a cent on these tones). For the harmonic tone, the
least-squares fundamental through its first eight partials, weighted by their power.

Usage: bench/stretch/pitch-grid.py [BUILD_DIR] [SECONDS]   (a tree with pliventa-render and
the plug-in library built; numpy and scipy needed)
"""
import os
import subprocess
import sys
import tempfile
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.io import wavfile

from spectrum_peak import peak, power

RATE = 44100
SINE_HZ = 1000.5
TONE_F0 = 150.0
PITCHES = [0.6, 0.7, 0.8, 0.9, 0.95, 1.05, 1.1, 1.26, 3.0]
STRETCHES = [0.7, 1.0, 1.5]
TABLES = [("sine", "general", "off"), ("tone", "general", "off"), ("sine", "general", "on"),
          ("tone", "general", "on"), ("tone", "dialogue", "off")]


def write_sources(folder, seconds):
    n = int(seconds * RATE)
    i = np.arange(n)
    sine = 0.5 * np.sin(2 * np.pi * SINE_HZ * i / RATE)
    tone = sum(np.sin(2 * np.pi * k * TONE_F0 * i / RATE + 0.3 * k) / k for k in range(1, 21))
    tone *= 0.5 / np.max(np.abs(tone))
    wavfile.write(os.path.join(folder, "sine.wav"), RATE, sine.astype(np.float32))
    wavfile.write(os.path.join(folder, "tone.wav"), RATE, tone.astype(np.float32))
    return n


def fundamental(y, harmonic, target):
    length = int(len(y) * 0.6)
    start = (len(y) - length) // 2
    w = y[start:start + length].astype(np.float64) * np.blackman(length)
    if not harmonic:
        return peak(w, 0.97 * target, 1.03 * target)
    kf = kk = 0.0
    for k in range(1, 9):
        if (k + 0.5) * target >= RATE / 2:
            break
        f = peak(w, (k - 0.2) * target, (k + 0.2) * target)
        p = power(w, f)
        kf += p * k * f
        kk += p * k * k
    return kf / kk


def render(build, folder, case):
    signal, mode, formants, pitch, stretch = case
    out = os.path.join(folder, "-".join(map(str, case)) + ".wav")
    subprocess.run([os.path.join(build, "host", "pliventa-render"), "--quiet",
                    "--plugin", os.path.join(build, "plugin", "processor", "pliventaAAX.so"),
                    "--stretch", str(stretch), "--pitch", str(pitch), "--mode", mode, "--formants", formants,
                    os.path.join(folder, signal + ".wav"), out], check=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        _, y = wavfile.read(out)
    os.remove(out)
    target = (TONE_F0 if signal == "tone" else SINE_HZ) * pitch
    return 1200 * np.log2(fundamental(y, signal == "tone", target) / target), len(y)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
    with tempfile.TemporaryDirectory() as folder:
        frames = write_sources(folder, seconds)
        cases = [t + (p, s) for t in TABLES for s in STRETCHES for p in PITCHES]
        with ThreadPoolExecutor(3) as pool:
            results = dict(zip(cases, pool.map(lambda c: render(build, folder, c), cases)))
    for signal, mode, formants in TABLES:
        print(f"\n{signal}, {mode} mode, formants {formants}: error in cents")
        print("| stretch \\ pitch | " + " | ".join(f"{p:g}" for p in PITCHES) + " |")
        print("|---" * (len(PITCHES) + 1) + "|")
        for s in STRETCHES:
            cells = []
            for p in PITCHES:
                cents, length = results[(signal, mode, formants, p, s)]
                expected = int(np.floor(frames * s + 0.5))
                cells.append(f"{cents:+.3f}" + ("" if length == expected else f" (length {length}, not {expected})"))
            print(f"| {s:g} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
