#!/usr/bin/python3
"""How late a tremolo's level comes out against the stretched envelope, per factor pair.

The input is a 440 Hz tone at 0.3 (1 + 0.5 sin(2 pi 5.5 t)), 3 s. Each render's level is read
by demodulating at the shifted frequency (zero-phase low-pass at 60 Hz), its mean taken off, and
cross-correlated against the intended level (the input's at t / stretch) over the middle 60 %:

  out ms    how late the level runs, ms of output (positive: late)
  in smp    the same in input samples (out ms x rate / stretch)
  depth     the level's swing against the intended one (least squares, 1: kept)

With --fade the input is instead 0.5 s of silence and a 440 Hz sine at 0.5 faded in linearly
over 40 ms, and "out ms" is where its level first reaches half the steady level minus where
the stretched fade does (its place plus half the stretched fade).

Usage: bench/stretch/tremolo-lag.py BIN [--cells 4x2,3x3,4x4,1.5x1] [--modes off,on] [-j 2] [--fade]
BIN is a pliventa-render; it loads the plug-in from <its folder>/../plugin/processor.
"""
import argparse, os, shutil, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor
import numpy as np
from scipy.io import wavfile
from scipy.signal import butter, sosfiltfilt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import importlib
rg = importlib.import_module("regression")
R = rg.R
RATE_HZ, DEPTH = 5.5, 0.5

def tremolo_level(t): return 0.3 * (1 + DEPTH * np.sin(2 * np.pi * RATE_HZ * t))

def tremolo():
    t = np.arange(3 * R) / R
    return tremolo_level(t) * np.sin(2 * np.pi * 440 * t)

def level(y, f, cutoff=60.0):
    bb = y * np.exp(-2j * np.pi * f * np.arange(len(y)) / R)
    sos = butter(4, cutoff, fs=R, output="sos")
    return 2 * np.abs(sosfiltfilt(sos, bb.real) + 1j * sosfiltfilt(sos, bb.imag))

def measure_tremolo(y, s, p):
    n = len(y); mid = rg.middle(n)
    env = level(y, 440 * p)[mid]
    want = tremolo_level(np.arange(n) / R / s)[mid]
    a = want - want.mean(); b = env - env.mean()
    lag = rg.contour_lag_ms(a, b, int(0.25 / RATE_HZ * s * R))
    return {"out ms": lag, "in smp": lag * R / 1000 / s, "depth": float(np.dot(a, b) / np.dot(a, a))}

def measure_fade(y, s, p):
    r = rg.measure_onset(y, s, p, 40, 440)
    return {"out ms": r["time ms"], "in smp": r["time ms"] * R / 1000 / s, "depth": float("nan")}

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("bin")
    ap.add_argument("--cells", default="4x2,2x4,3x3,4x4,4x1,1.5x1")
    ap.add_argument("--modes", default="off,on")
    ap.add_argument("--fade", action="store_true")
    ap.add_argument("-j", type=int, default=2)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="plv-tremolo-")
    try:
        src = os.path.join(work, "in.wav")
        rg.write(src, rg.onset_signal(40, 440) if a.fade else tremolo())
        plugin = os.path.join(os.path.dirname(os.path.abspath(a.bin)), "..", "plugin", "processor", "pliventaAAX.so")
        cells = [tuple(float(v) for v in c.split("x")) for c in a.cells.split(",")]
        jobs = [(m, s, p) for m in a.modes.split(",") for s, p in cells]

        def run(job):
            m, s, p = job
            out = os.path.join(work, f"{m}-{s}-{p}.wav")
            cmd = [a.bin, "--quiet", "--stretch", str(s), "--pitch", str(p)] + rg.MODES[m] + ["--plugin", plugin, src, out]
            subprocess.run(cmd, check=True, capture_output=True)
            y = wavfile.read(out)[1].astype(np.float64)
            y = y[:, 0] if y.ndim > 1 else y
            return (measure_fade if a.fade else measure_tremolo)(y, s, p)

        with ThreadPoolExecutor(a.j) as ex:
            res = list(ex.map(run, jobs))
        print(f"{'mode':4} {'stretch':>7} {'pitch':>5} {'out ms':>7} {'in smp':>7} {'depth':>6}")
        for (m, s, p), r in zip(jobs, res):
            print(f"{m:4} {s:7g} {p:5g} {r['out ms']:7.2f} {r['in smp']:7.1f} {r['depth']:6.3f}")
    finally:
        shutil.rmtree(work, True)

if __name__ == "__main__":
    main()
