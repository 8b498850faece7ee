#!/usr/bin/python3
"""Crest and level of a bright (harmonic-rich) tone where it starts: at the clip's first frame,
and after 0.5 s of silence at several sub-hop offsets, through one or two pliventa-render builds.

The tone: f0 Hz (default 200), H equal partials in sine phase (default 15), peak 0.4, 2 s.
Per render, over the first 300 ms from the tone's stretched place, in 10 ms windows:
  crest  worst window peak over the steady peak (median window peak over the middle of the tone), dB
  rms    worst window rms over the steady rms (same windows), dB
  peak   the steady peak itself, against the input's 0.4 (dB): how much of the input's waveform,
         that is of its partials' phase relation, the steady output keeps
A crest well above the rms is a change of waveform, not of level.

Usage: bench/stretch/bright-start.py BIN [BIN2] [--cells 1.5x1.26,1x0.5] [--offsets 0,100,...]
       [--modes off,on] [--f0 200] [--partials 15]
"""
import argparse, os, subprocess, sys, tempfile
import numpy as np
from scipy.io import wavfile

R = 44100


def tone(f0, h, seconds):
    t = np.arange(int(seconds * R)) / R
    x = sum(np.sin(2 * np.pi * f0 * k * t) for k in range(1, h + 1))
    return 0.4 * x / np.abs(x).max()


def render(binary, x, s, p, mode, tmp, tag):
    src, dst = os.path.join(tmp, tag + "-in.wav"), os.path.join(tmp, tag + "-out.wav")
    wavfile.write(src, R, x.astype(np.float32))
    lib = os.path.join(os.path.dirname(binary), "..", "plugin", "processor", "pliventaAAX.so")
    cmd = [binary, "--quiet", "--stretch", str(s), "--pitch", str(p), "--formants", mode]
    if os.path.exists(lib):
        cmd += ["--plugin", lib]
    subprocess.run(cmd + [src, dst], check=True, capture_output=True)
    return wavfile.read(dst)[1].astype(np.float64)


def measure(y, place, length):
    n = int(0.01 * R)
    mid = [a for a in range(place + length // 5, place + 4 * length // 5 - n, n)]
    peak = np.median([np.abs(y[a:a + n]).max() for a in mid])
    rms = np.median([np.sqrt(np.mean(y[a:a + n] ** 2)) for a in mid])
    first = range(place, place + int(0.3 * R) - n, n)
    crest = max(np.abs(y[a:a + n]).max() for a in first) / peak
    level = max(np.sqrt(np.mean(y[a:a + n] ** 2)) for a in first) / rms
    db = lambda v: 20 * np.log10(max(v, 1e-12))
    return db(crest), db(level), db(peak / 0.4)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bins", nargs="+")
    ap.add_argument("--cells", default="1.5x1.26,1x0.5,2x1,0.5x4,4x1")
    ap.add_argument("--offsets", default="start,0,97,211,333,517")
    ap.add_argument("--modes", default="off,on")
    ap.add_argument("--f0", type=float, default=200.0)
    ap.add_argument("--partials", type=int, default=15)
    a = ap.parse_args()
    x0 = tone(a.f0, a.partials, 2.0)
    print(f"{'mode':4} {'cell':9} {'start':>6} " + "  ".join(f"{'crest/rms/peak bin' + str(i):>24}" for i in range(len(a.bins))))
    with tempfile.TemporaryDirectory() as tmp:
        for mode in a.modes.split(","):
            for cell in a.cells.split(","):
                s, p = (float(v) for v in cell.split("x"))
                for off in a.offsets.split(","):
                    lead = 0 if off == "start" else int(0.5 * R) + int(off)
                    x = np.concatenate([np.zeros(lead), x0])
                    cols = []
                    for i, b in enumerate(a.bins):
                        y = render(os.path.abspath(b), x, s, p, mode, tmp, f"b{i}")
                        c, l, pk = measure(y, int(round(lead * s)), int(len(x0) * s))
                        cols.append(f"{c:+7.2f} {l:+7.2f} {pk:+7.2f}")
                    print(f"{mode:4} {cell:9} {off:>6}   " + "   ".join(cols), flush=True)


if __name__ == "__main__":
    main()
