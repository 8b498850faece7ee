#!/usr/bin/python3
"""Quality of general mode through pliventa-render, for comparing two build trees:
spurious components beside a stretched or shifted sine, and a click train's pre-echo,
transient spread and onset timing.

  spurious  strongest component more than 60 Hz (or 4 % of the target) away from the target
            sine, dB against the target; middle 60 % of the output, Blackman-Harris window
  pre-echo  peak in the 12 ms to 2 ms before each rendered click's attack (where it first
            reaches half its peak), dB against the click's peak (median over the clicks)
  spread    span over which the output stays above 10 % of the click's peak, within 80 ms of
            its expected place, ms (median)
  onset     where the output first reaches 30 % of its local peak, minus input time x
            stretch, ms (median)

Usage: bench/stretch/general-quality.py BUILD_DIR   (a tree with pliventa-render and the plug-in
library built, e.g. build/long; numpy and scipy needed; JOBS=n renders n at a time, default 3)
Run it on two trees and compare the tables line by line.
"""
import atexit, os, shutil, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor
import warnings
import numpy as np
warnings.simplefilter("ignore")
from scipy.io import wavfile
from scipy.signal.windows import blackmanharris

R = 44100
build = sys.argv[1]
render = os.path.join(build, "host/pliventa-render")
plugin = os.path.join(build, "plugin/processor/pliventaAAX.so")
work = tempfile.mkdtemp()
atexit.register(shutil.rmtree, work, True)

def run(inp, out, stretch, pitch, formants):
    subprocess.run([render, "--plugin", plugin, "--quiet", "--stretch", str(stretch), "--pitch", str(pitch),
                    "--formants", formants, inp, out], check=True, capture_output=True)
    y = wavfile.read(out)[1].astype(np.float64); os.remove(out); return y

def spurious(y, target):
    n = int(len(y) * 0.6); s = (len(y) - n) // 2
    w = y[s:s+n] * blackmanharris(n)
    p = np.abs(np.fft.rfft(w)) ** 2; hz = np.arange(len(p)) * R / n
    guard = max(60.0, 0.04 * target)
    near = np.abs(hz - target) <= guard
    far = ~near & (hz > 20)
    k = np.argmax(np.where(far, p, 0))
    return 10 * np.log10((p[k] + 1e-30) / p[near].max()), hz[k]

def clicks(y, stretch):
    pre, spread, onset = [], [], []
    for t in np.arange(0.5, 5.6, 0.5):
        e = int(round(t * R * stretch)); lo, hi = e - int(0.08 * R), e + int(0.08 * R)
        if lo < 0 or hi > len(y): continue
        seg = np.abs(y[lo:hi]); peak = seg.max()
        first = np.argmax(seg >= 0.3 * peak)
        onset.append((lo + first - e) / R * 1000)
        above = np.where(seg >= 0.1 * peak)[0]
        spread.append((above[-1] - above[0]) / R * 1000)
        a = lo + np.argmax(seg >= 0.5 * peak)   # the attack as rendered
        b = np.abs(y[a - int(0.012 * R): a - int(0.002 * R)]).max()
        pre.append(20 * np.log10(b / peak + 1e-12))
    return np.median(pre), np.median(spread), np.median(onset)

i = np.arange(4 * R)
sines = {f: os.path.join(work, f"s{f}.wav") for f in (220.0, 1000.5, 3000.0)}
for f, p in sines.items():
    wavfile.write(p, R, (0.5 * np.sin(2 * np.pi * f * i / R)).astype(np.float32))
c = np.zeros(6 * R, np.float32); h = np.hanning(22)[1:-1]
for t in np.arange(0.5, 5.6, 0.5):
    k = int(t * R); c[k:k+20] = 0.8 * h
cp = os.path.join(work, "clicks.wav"); wavfile.write(cp, R, c)

grid = [(s, p) for s in (0.5, 1.5, 2.0, 4.0) for p in (1.0, 0.7, 1.26, 2.0)]
def job(args):
    s, p, fm = args
    sp = [spurious(run(sines[f], os.path.join(work, f"o{f}{s}{p}{fm}.wav"), s, p, fm), f * p) for f in sines]
    pre, spr, ons = clicks(run(cp, os.path.join(work, f"c{s}{p}{fm}.wav"), s, p, fm), s)
    return s, p, fm, sp, pre, spr, ons
jobs = [(s, p, "off") for s, p in grid] + [(s, p, "on") for s, p in grid if p != 1.0]
print("stretch pitch formants | spurious dB 220 / 1000.5 / 3000 Hz | pre-echo dB | spread ms | onset ms")
with ThreadPoolExecutor(int(os.environ.get("JOBS", "3"))) as ex:
    for s, p, fm, sp, pre, spr, ons in ex.map(job, jobs):
        sps = " ".join(f"{d:6.1f}@{int(h):5d}" for d, h in sp)
        print(f"{s:4} {p:5} {fm:3} | {sps} | {pre:7.1f} | {spr:6.2f} | {ons:+6.2f}")
