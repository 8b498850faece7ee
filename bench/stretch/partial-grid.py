#!/usr/bin/python3
"""Pitch and level of every partial, around and above the general mode's 1500 Hz split, rendered
by pliventa-render over the pitch x stretch grid, formants off and on. Signals (4 s, 0.5
amplitude, 44.1 kHz): sines at 1000.5, 1400, 1500, 1600, 1700, 2500, 3000, 5000 and 8000 Hz,
and a 220 Hz tone of 20 equal partials (0.5 in all). Each partial whose target lies between 50 Hz
and 10 kHz is measured over the middle 60 % of the output (Blackman window, interpolated FFT
peak as in pitch-grid.py): its frequency against the target in cents, and its level against the
input's in dB. Prints, per table, the worst |cents| and the worst |dB| of each cell, with the
partial that gave them; a last table gives the worst over all signals.

Usage: bench/stretch/partial-grid.py [BUILD_DIR] [--formants off|on|both] [--signals a,b,...]
       [--pitches ...] [--stretches ...] [--detail]
"""
import argparse
import os
import subprocess
import tempfile
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.io import wavfile

from spectrum_peak import peak, transform

RATE = 44100
SECONDS = 4.0
SINES = [1000.5, 1400.0, 1500.0, 1600.0, 1700.0, 2500.0, 3000.0, 5000.0, 8000.0]
TONE_F0 = 220.0
TONE_PARTIALS = 20
PITCHES = [0.25, 0.5, 0.7, 1.0, 1.26, 2.0, 4.0]
STRETCHES = [0.5, 1.0, 2.0]


def sources():
    i = np.arange(int(SECONDS * RATE))
    out = {}
    for hz in SINES:
        out[f"sine{hz:g}"] = ([hz], 0.5, 0.5 * np.sin(2 * np.pi * hz * i / RATE))
    a = 0.5 / TONE_PARTIALS
    tone = sum(a * np.sin(2 * np.pi * k * TONE_F0 * i / RATE + 0.3 * k) for k in range(1, TONE_PARTIALS + 1))
    out["tone220"] = ([k * TONE_F0 for k in range(1, TONE_PARTIALS + 1)], a, tone)
    return out


def measure(y, freqs, amplitude, pitch):
    """(partial frequency, cents, dB) of each partial whose target lies in 50 Hz .. 10 kHz."""
    length = int(len(y) * 0.6)
    start = (len(y) - length) // 2
    window = np.blackman(length)
    w = y[start:start + length].astype(np.float64) * window
    spacing = freqs[1] - freqs[0] if len(freqs) > 1 else None
    rows = []
    for f in freqs:
        target = f * pitch
        if target < 50.0 or target > 10000.0:
            continue
        reach = 0.3 * spacing * pitch if spacing else 0.03 * target
        found = peak(w, target - reach, target + reach)
        level = 20 * np.log10(2 * abs(transform(w, found)) / window.sum() / amplitude + 1e-30)
        rows.append((f, 1200 * np.log2(found / target), level))
    return rows


def render(build, folder, name, pitch, stretch, formants):
    out = os.path.join(folder, f"{name}-{pitch}-{stretch}-{formants}.wav")
    subprocess.run([os.path.join(build, "host", "pliventa-render"), "--quiet",
                    "--plugin", os.path.join(build, "plugin", "processor", "pliventaAAX.so"),
                    "--stretch", str(stretch), "--pitch", str(pitch), "--mode", "general", "--formants", formants,
                    os.path.join(folder, name + ".wav"), out], check=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        _, y = wavfile.read(out)
    os.remove(out)
    return y


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(root, "build", "long"))
    parser.add_argument("--formants", default="both")
    parser.add_argument("--signals", default="")
    parser.add_argument("--pitches", default="")
    parser.add_argument("--stretches", default="")
    parser.add_argument("--detail", action="store_true")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    signals = sources()
    names = args.signals.split(",") if args.signals else list(signals)
    pitches = [float(p) for p in args.pitches.split(",")] if args.pitches else PITCHES
    stretches = [float(s) for s in args.stretches.split(",")] if args.stretches else STRETCHES
    formant_settings = ["off", "on"] if args.formants == "both" else [args.formants]

    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            wavfile.write(os.path.join(folder, name + ".wav"), RATE, signals[name][2].astype(np.float32))
        cases = [(n, p, s, fm) for fm in formant_settings for n in names for s in stretches for p in pitches]

        def run(case):
            name, p, s, fm = case
            freqs, amplitude, _ = signals[name]
            return measure(render(args.build, folder, name, p, s, fm), freqs, amplitude, p)

        with ThreadPoolExecutor(args.jobs) as pool:
            results = dict(zip(cases, pool.map(run, cases)))

    def worst(rows):
        c = max(rows, key=lambda r: abs(r[1]))
        d = max(rows, key=lambda r: abs(r[2]))
        return c, d

    for fm in formant_settings:
        for name in names + ["all"]:
            print(f"\n{name}, formants {fm}: worst cents / worst dB (partial Hz)")
            print("| stretch \\ pitch | " + " | ".join(f"{p:g}" for p in pitches) + " |")
            print("|---" * (len(pitches) + 1) + "|")
            for s in stretches:
                cells = []
                for p in pitches:
                    rows = [r for n in (names if name == "all" else [name]) for r in results[(n, p, s, fm)]]
                    if not rows:
                        cells.append("-")
                        continue
                    c, d = worst(rows)
                    cells.append(f"{c[1]:+.3f} ({c[0]:g}) / {d[2]:+.2f} ({d[0]:g})")
                print(f"| {s:g} | " + " | ".join(cells) + " |")
            if args.detail and name != "all":
                for s in stretches:
                    for p in pitches:
                        print(f"  s {s:g} p {p:g}: " + ", ".join(f"{f:g}:{c:+.3f}c/{d:+.2f}dB" for f, c, d in results[(name, p, s, fm)]))


if __name__ == "__main__":
    main()
