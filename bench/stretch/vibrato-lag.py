#!/usr/bin/python3
"""How far the upper band's vibrato lag depends on where the clip starts, and which band moves.

regression.py's vibrato measure reads one render per factor pair: the high partial's contour
cross-correlated against the low one's. Above the split the grains are spaced by their marks'
periods, and a lone partial there gets long ones (some 250 frames for 3520 Hz); where the walk
steps a whole number of marks per grain it keeps one phase against the marks for the whole
clip, and that phase follows from where the clip starts. One render is then one draw of the
lag. This renders the same tone started at several offsets into its own time line (the input
contour moves with it, so nothing else changes) and prints, per factor pair and mode:

  hi-lo     the lag regression.py reads (high partial against low one, ms, positive: high late)
            at offset 0, and its mean, lowest and highest over the offsets
  lo-in     the low partial's contour against the intended one (input contour at t / stretch),
  hi-in     the high partial's the same way: which band moves (mean over the offsets, ms)
  lo-gain   the low partial's vibrato depth against the intended one (least squares over the
            middle 60 %): near 0 where the vocoder cannot follow the compressed vibrato, so
            that hi-lo correlates against noise

  lo-f1     the low partial's lag read from its contour's part at the vibrato rate alone (least
  hi-f1     squares against the intended contour's sine and cosine, ms, mean over the offsets):
            what a band that runs late shifts; a contour bent into another shape (a tone that
            reads flat wherever its vibrato sweeps fastest) leaves it, yet moves the lags above
  hi-bend   the high partial's contour at twice and three times the vibrato rate against its
            part at the rate (%, root of the sum of squares): how bent that contour is
  hi-rest   the rest of that contour (root mean square) against its part at the rate (%): how
            much of it is ripple that no lag or bend explains, and that a cross-correlation
            reads as a draw of its own

With --rate the vibrato runs at another rate (Hz, 5.5 by default, the rate regression.py
uses). A band that only ran late would read the same lag at every rate; one whose contour is
bent by how it follows the vibrato reads a lag that changes with the rate, and moving the other
band by that much lines the two up at one rate only.

With --floor D the tone lies over white noise D dB (a negative number) under each partial's
level (one noise for every start). The tone alone is exactly clean, which real material never
is; a floor far under the partials tells a band that is on time only on an exact tone.

Usage: bench/stretch/vibrato-lag.py BIN [--cells 0.5x0.25,2x0.25 | --cells issue] [--modes off,on] [-j 3]
       [--offsets 0,31,62,93,124,155,186,217] [--rate 5.5] [--floor -60]
BIN is a pliventa-render; it loads the plug-in from <its folder>/../plugin/processor.
"""
import argparse, os, shutil, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor
import warnings
import numpy as np
warnings.simplefilter("ignore")
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import importlib
rg = importlib.import_module("regression")
R = rg.R

def tone(offset, floor_db=None):
    t = (np.arange(4 * R) + offset) / R
    phi = 2 * np.pi * np.cumsum(rg.vib_ratio(t)) / R
    x = 0.3 * np.sin(440 * phi) + 0.3 * np.sin(3520 * phi)
    if floor_db is not None:
        # One seed for every start: the starts differ in where the clip meets the frames only.
        x += np.random.default_rng(1).normal(0.0, 0.3 / np.sqrt(2) * 10 ** (floor_db / 20), len(x))
    return x

def harmonic_fit(x, phase):
    """x's parts at the vibrato's phase and at its 2nd and 3rd harmonics: the phase lag (rad) of
    the first, the 2nd and 3rd amplitudes against the first's, and the rest (root mean square)
    against the first's amplitude."""
    cols = [np.ones_like(phase)] + [f(h * phase) for h in (1, 2, 3) for f in (np.sin, np.cos)]
    c = np.linalg.lstsq(np.stack(cols, 1), x, rcond=None)[0]
    amp = [np.hypot(c[2 * h - 1], c[2 * h]) for h in (1, 2, 3)]
    rest = np.sqrt(2 * np.mean((x - np.stack(cols, 1) @ c) ** 2))
    return -np.arctan2(c[2], c[1]), np.hypot(amp[1], amp[2]) / amp[0], rest / amp[0]

def analyse(y, s, p, offset, rate):
    n = len(y); t = np.arange(n) / R
    mid = rg.middle(n); lag_n = int(0.45 / 5.5 * s * R); sm = int(0.002 * R)
    want = rg.smooth(rg.vib_ratio(t / s + offset / R), sm)
    lo = rg.smooth(rg.inst_freq(rg.band(y, 440 * p)), sm) / (440 * p)
    hi = rg.smooth(rg.inst_freq(rg.band(y, 3520 * p)), sm) / (3520 * p)
    a, b, w = (v[mid] - np.mean(v[mid]) for v in (lo, hi, want))
    phase = 2 * np.pi * rate * (t[mid] / s + offset / R)
    (lo_ph, _, _), (hi_ph, bend, rest) = harmonic_fit(a, phase), harmonic_fit(b, phase)
    f1_ms = lambda ph: float((ph + np.pi) % (2 * np.pi) - np.pi) / (2 * np.pi * rate / s) * 1000
    return {"hi-lo": rg.measure_vibrato(y, s, p)["lag ms"], "lo-in": rg.contour_lag_ms(w, a, lag_n),
            "hi-in": rg.contour_lag_ms(w, b, lag_n), "lo-gain": float(np.dot(a, w) / np.dot(w, w)),
            "lo-f1": f1_ms(lo_ph), "hi-f1": f1_ms(hi_ph), "hi-bend": 100 * float(bend), "hi-rest": 100 * float(rest)}

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("bin")
    ap.add_argument("--cells", default="0.5x0.25,0.25x0.5,0.25x0.25,2x0.25,1x0.25,1x0.5")
    ap.add_argument("--modes", default="off")
    ap.add_argument("--offsets", default="0,31,62,93,124,155,186,217")
    ap.add_argument("-j", type=int, default=3)
    ap.add_argument("--rate", type=float, default=5.5)
    ap.add_argument("--floor", type=float, default=None)
    a = ap.parse_args()
    if a.rate != 5.5:
        depth = 2 ** (60 / 1200) - 1
        rg.vib_ratio = lambda t: 1 + depth * np.sin(2 * np.pi * a.rate * t)
    binary = os.path.abspath(a.bin)
    plugin = os.path.join(os.path.dirname(binary), "..", "plugin", "processor", "pliventaAAX.so")
    offsets = [int(v) for v in a.offsets.split(",")]
    if a.cells == "issue":
        # Stretch {0.25, 0.5, 1, 1.5, 2, 4} x pitch {0.25, 0.5, 0.8, 1, 1.26, 2, 4}: the grid the two
        # bands must keep one time line over, within 1 ms.
        cells = [(s, p) for s in (0.25, 0.5, 1.0, 1.5, 2.0, 4.0) for p in (0.25, 0.5, 0.8, 1.0, 1.26, 2.0, 4.0)]
    else:
        cells = [tuple(float(v) for v in c.split("x")) for c in a.cells.split(",")]
    modes = a.modes.split(",")

    work = tempfile.mkdtemp(prefix="plv-viblag-")
    try:
        for k in offsets: rg.write(os.path.join(work, f"in{k}.wav"), tone(k, a.floor))
        def one(job):
            mode, (s, p), k = job
            out = os.path.join(work, f"out-{mode}-{s}-{p}-{k}.wav")
            cmd = [binary, "--quiet", "--stretch", str(s), "--pitch", str(p)] + rg.MODES[mode]
            if os.path.exists(plugin): cmd += ["--plugin", plugin]
            r = subprocess.run(cmd + [os.path.join(work, f"in{k}.wav"), out], capture_output=True)
            if r.returncode != 0 or not os.path.exists(out): return None
            y = wavfile.read(out)[1].astype(np.float64); os.remove(out)
            return analyse(y[:, 0] if y.ndim > 1 else y, s, p, k, a.rate)
        jobs = [(m, c, k) for m in modes for c in cells for k in offsets]
        with ThreadPoolExecutor(a.j) as ex: res = list(ex.map(one, jobs))
    finally:
        shutil.rmtree(work, True)

    floor = "" if a.floor is None else f", white noise {a.floor:g} dB under each partial"
    print(f"{binary}\noffsets (input frames): {offsets}, vibrato {a.rate} Hz{floor}")
    print(f"{'mode':4} {'stretch':>7} {'pitch':>5} | {'first':>7} {'mean':>6} {'low':>6} {'high':>6} | "
          f"{'lo-in':>6} {'hi-in':>6} | {'lo-gain':>7} | {'lo-f1':>6} {'hi-f1':>6} {'hi-bend':>7} {'hi-rest':>7}")
    measured = beyond = 0
    for i in range(0, len(jobs), len(offsets)):
        mode, (s, p), _ = jobs[i]
        r = [x for x in res[i:i + len(offsets)] if x is not None]
        if not r:
            print(f"{mode:4} {s:7} {p:5} | failed"); continue
        hl = np.array([x["hi-lo"] for x in r])
        if np.isnan(hl).any():
            # regression.py reads no lag where a band lies 40 dB under its partial's level.
            print(f"{mode:4} {s:7} {p:5} | no lag: a band 40 dB low at {int(np.isnan(hl).sum())} of {len(hl)} starts"); continue
        mean = lambda q: float(np.mean([x[q] for x in r]))
        measured += 1
        beyond += abs(np.mean(hl)) > 1.0
        print(f"{mode:4} {s:7} {p:5} | {hl[0]:+7.2f} {np.mean(hl):+6.2f} {hl.min():+6.2f} {hl.max():+6.2f} | "
              f"{mean('lo-in'):+6.2f} {mean('hi-in'):+6.2f} | {mean('lo-gain'):7.2f} | "
              f"{mean('lo-f1'):+6.2f} {mean('hi-f1'):+6.2f} {mean('hi-bend'):6.1f}% {mean('hi-rest'):6.1f}%")
    print(f"cells whose mean hi-lo lies beyond 1 ms: {beyond} of {measured} measured")

if __name__ == "__main__":
    main()
