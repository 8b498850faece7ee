#!/usr/bin/python3
"""The onset grid of regression.py (its signals and its accent / dip / time measures) for an
engine mode that pliventa-render does not reach, through the test tree's stretch-engine-render.

  bench/stretch/engine-onset.py [--mode 2] [--bin PATH] [--grid full|quick] [-j N]
                                [--fades 0,10,20,40] [--tones 440,2500] [--worse 1.0]

Prints one row per cell (stretch pitch fade tone: accent dB, dip dB, time ms) and marks with
'*' an accent above or a dip below +-worse dB; the last lines give the worst of each. Mode 2
is the Mobile engine (see EngineMode). --bin defaults to build/long's tool.
"""
import argparse, os, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import regression as rg  # noqa: E402

FULL = (0.25, 0.5, 0.8, 1.0, 1.26, 1.5, 2.0, 3.0, 4.0)
QUICK = (0.25, 0.5, 1.0, 2.0, 3.0, 4.0)

def render(tool, mode, s, p, x, tmp):
    src = os.path.join(tmp, f"in-{os.getpid()}-{id(x)}.f32")
    dst = os.path.join(tmp, f"out-{mode}-{s}-{p}-{id(x)}.f32")
    if not os.path.exists(src): x.astype(np.float32).tofile(src)
    subprocess.run([tool, str(mode), str(s), str(p), "0", src, dst], check=True)
    return np.fromfile(dst, dtype=np.float32).astype(np.float64)

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", type=int, default=2)
    ap.add_argument("--bin", default=os.path.join(rg.ROOT, "build/long/tests/engine/stretch/stretch-engine-render"))
    ap.add_argument("--grid", choices=("full", "quick"), default="full")
    ap.add_argument("-j", type=int, default=3)
    ap.add_argument("--fades", default="0,10,20,40")
    ap.add_argument("--tones", default="440,2500")
    ap.add_argument("--worse", type=float, default=1.0)
    a = ap.parse_args()
    factors = FULL if a.grid == "full" else QUICK
    fades = [int(f) for f in a.fades.split(",")]
    tones = [int(t) for t in a.tones.split(",")]
    with tempfile.TemporaryDirectory() as tmp:
        signals = {(f, hz): rg.onset_signal(f, hz) for f in fades for hz in tones}
        for x in signals.values():
            x.astype(np.float32).tofile(os.path.join(tmp, f"in-{os.getpid()}-{id(x)}.f32"))
        cells = [(s, p, f, hz) for f in fades for hz in tones for s in factors for p in factors]

        def one(c):
            s, p, f, hz = c
            y = render(a.bin, a.mode, s, p, signals[(f, hz)], tmp)
            return c, rg.measure_onset(y, s, p, f, hz)

        with ThreadPoolExecutor(a.j) as ex:
            rows = list(ex.map(one, cells))
    worst_a = max(rows, key=lambda r: r[1]["accent dB"])
    worst_d = min(rows, key=lambda r: r[1]["dip dB"])
    print(f"{'stretch':>7} {'pitch':>5} {'fade':>4} {'tone':>4} {'accent':>7} {'dip':>7} {'time':>7}")
    for (s, p, f, hz), m in rows:
        bad = m["accent dB"] > a.worse or m["dip dB"] < -a.worse
        print(f"{s:7.2f} {p:5.2f} {f:4d} {hz:4d} {m['accent dB']:7.2f} {m['dip dB']:7.2f} {m['time ms']:7.2f}"
              + ("  *" if bad else ""))
    out = sum(1 for _, m in rows if m["accent dB"] > a.worse or m["dip dB"] < -a.worse)
    print(f"worst accent {worst_a[1]['accent dB']:+.2f} dB at {worst_a[0]}; worst dip {worst_d[1]['dip dB']:+.2f} dB"
          f" at {worst_d[0]}; {out} of {len(rows)} cells beyond +-{a.worse} dB")

if __name__ == "__main__":
    main()
