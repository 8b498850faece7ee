#!/usr/bin/python3
"""What a clip's start comes out as, against pliventa-render builds (formants off).

  fades  a sine at 440 Hz and 0.4 for 2 s from the clip's first sample, faded in linearly over
         each of --fades ms, over the stretch x pitch grid {0.25, 0.5, 1, 2, 4}^2. accent / dip /
         time as regression.py's clipstart; a cell fails where accent or dip leaves +-1 dB.
  cuts   a clip cut inside material that goes on before it (the speech-like pulse train of
         regression.py, two equal partials at 220 and 277.2 Hz beating), at cut points whose
         first frames lie quiet (12 dB under the first 2048 frames' level, slope counted) but
         that are no rise out of quiet. Each is rendered from the cut and from 0.3 s earlier;
         the earlier render, trimmed at the cut's stretched place, is what the cut's start
         should be. 10 / 50 ms: the rms of the first 10 / 50 ms against the trimmed render's, dB
         (the beating pair's partials come out in another phase from each render, so its 10 ms
         figure swings either way; over 50 ms, several beats, much less); rise: where the 2.5 ms
         rms envelope first reaches half the trimmed render's median, ms.

Usage: bench/stretch/clip-start-grid.py BIN[=NAME] [BIN[=NAME] ...] [--only fades|cuts]
                                        [--fades 1,2,3] [-j N]
"""
import argparse, os, shutil, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor
import numpy as np
from scipy.io import wavfile
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import regression as rg

R = 44100
FACTORS = (0.25, 0.5, 1.0, 2.0, 4.0)
CUT_FACTORS = ((1.0, 1.0), (2.0, 1.0), (4.0, 0.5), (0.5, 1.0), (1.0, 2.0), (2.0, 2.0))
EARLIER = int(0.3 * R)

def quiet_start(clip, n=2048, q=16, share=1 / 16):
    c = clip[:n].astype(np.float64); s = 0.5 * (c[2:] - c[:-2]); v = c[1:-1]
    e = v * v + s * s * (v * v).sum() / (s * s).sum()
    return e[:q].mean() < share * 2 * (v * v).sum() / (n - 2)

def cut_material():
    t = np.arange(4 * R) / R
    sp = np.tile(rg.speech_signal(), 2)[:len(t)]
    beat = 0.25 * (np.sin(2 * np.pi * 220 * t) + np.sin(2 * np.pi * 277.2 * t))
    out = []
    for name, x in (("speech", sp), ("beat", beat)):
        rng = np.random.default_rng(7); picked = []
        for c in rng.integers(EARLIER + R // 2, len(x) - R, size=4000):
            if quiet_start(x[c:]) and not quiet_start(x[c:], share=1 / 256) and not quiet_start(x[c - EARLIER:]):
                picked.append(int(c))
            if len(picked) == 4: break
        out += [(name, c, x) for c in picked]
    return out

def render(binary, x, s, p, work):
    fd, src = tempfile.mkstemp(suffix=".wav", dir=work); os.close(fd)
    dst = src[:-4] + "-out.wav"
    wavfile.write(src, R, x.astype(np.float32))
    plugin = os.path.join(os.path.dirname(binary), "..", "plugin", "processor", "pliventaAAX.so")
    cmd = [binary, "--quiet", "--stretch", str(s), "--pitch", str(p), "--formants", "off", "--plugin", plugin, src, dst]
    subprocess.run(cmd, check=True, capture_output=True)
    y = wavfile.read(dst)[1].astype(np.float64); os.remove(src); os.remove(dst)
    return y[:, 0] if y.ndim > 1 else y

def rms_env(y, n=int(0.01 * R), hop=int(0.001 * R)):
    return np.array([np.sqrt(np.mean(y[a:a + n] ** 2)) for a in range(0, len(y) - n + 1, hop)])

def compare_cut(y, ref):
    """(first 10 ms power, first 50 ms power against the trimmed render's, dB; where the 2.5 ms
    rms envelope first reaches half the trimmed render's median over its first 50 ms, ms)."""
    p10, p50 = int(0.01 * R), int(0.05 * R)
    pw = lambda z, n: np.mean(z[:n] ** 2)
    e, er = rms_env(y[:p50], int(0.0025 * R), int(0.0005 * R)), rms_env(ref[:p50], int(0.0025 * R), int(0.0005 * R))
    rise = int(np.argmax(e >= 0.5 * np.median(er))) * 0.5
    return rg.db(np.sqrt(pw(y, p10) / pw(ref, p10))), rg.db(np.sqrt(pw(y, p50) / pw(ref, p50))), rise

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bins", nargs="+"); ap.add_argument("--only"); ap.add_argument("-j", type=int, default=2)
    ap.add_argument("--fades", default="1,2,3,4,5,6,7")
    a = ap.parse_args()
    bins = [(b.split("=")[0], b.split("=")[1] if "=" in b else b) for b in a.bins]
    work = tempfile.mkdtemp(prefix="plv-clipstart-")
    try:
        with ThreadPoolExecutor(a.j) as ex:
            if a.only in (None, "fades"):
                fades = [float(f) for f in a.fades.split(",")]
                jobs = [(b, f, s, p) for b, _ in bins for f in fades for s in FACTORS for p in FACTORS]
                def one(j):
                    b, f, s, p = j
                    y = render(b, rg.faded_sine(f, rg.CLIPSTART_HZ, 0.4, 2 * R), s, p, work)
                    return rg.measure_onset(y, s, p, f, rg.CLIPSTART_HZ, lead=0.0)
                res = dict(zip(jobs, ex.map(one, jobs)))
                print("== fades: failing cells (accent or dip beyond +-1 dB) / worst accent / worst dip")
                print(f"{'fade ms':>7} " + " ".join(f"{n:>28}" for _, n in bins))
                for f in fades:
                    row = []
                    for b, _ in bins:
                        r = [res[(b, f, s, p)] for s in FACTORS for p in FACTORS]
                        fail = sum(abs(q["accent dB"]) > 1 or abs(q["dip dB"]) > 1 for q in r)
                        row.append(f"{fail:2d} {max(q['accent dB'] for q in r):+6.2f} {min(q['dip dB'] for q in r):+6.2f}")
                    print(f"{f:7g} " + " ".join(f"{c:>28}" for c in row))
                for b, n in bins:
                    bad = [(f, s, p, res[(b, f, s, p)]) for f in fades for s in FACTORS for p in FACTORS
                           if abs(res[(b, f, s, p)]["accent dB"]) > 1 or abs(res[(b, f, s, p)]["dip dB"]) > 1]
                    print(f"{n}: " + ", ".join(f"{f:g}ms {s:g}x{p:g} {q['accent dB']:+.1f}/{q['dip dB']:+.1f}" for f, s, p, q in bad))
            if a.only in (None, "cuts"):
                cuts = cut_material()
                jobs = [(b, name, c, s, p) for b, _ in bins for name, c, _ in cuts for s, p in CUT_FACTORS]
                xs = {(name, c): x for name, c, x in cuts}
                def one(j):
                    b, name, c, s, p = j
                    x = xs[(name, c)]
                    y = render(b, x[c:c + R // 2], s, p, work)
                    ref = render(b, x[c - EARLIER:c + R // 2], s, p, work)[int(round(EARLIER * s)):]
                    return compare_cut(y, ref)
                res = dict(zip(jobs, ex.map(one, jobs)))
                print("\n== cuts: first 10 ms / first 50 ms level against the earlier cut's, dB; rise ms")
                print(f"{'material':8} {'cut':>7} {'s x p':>8} " + " ".join(f"{n:>22}" for _, n in bins))
                for name, c, _ in cuts:
                    for s, p in CUT_FACTORS:
                        print(f"{name:8} {c:7d} {s:g}x{p:g}".ljust(26) + " ".join(
                            "{:+7.2f} {:+7.2f} {:5.1f}".format(*res[(b, name, c, s, p)]).rjust(22) for b, _ in bins))
                for b, n in bins:
                    r = [res[(b, name, c, s, p)] for name, c, _ in cuts for s, p in CUT_FACTORS]
                    print(f"{n}: worst |10 ms| {max(abs(q[0]) for q in r):.2f} dB, |50 ms| {max(abs(q[1]) for q in r):.2f} dB, "
                          f"10 ms beyond 1 dB {sum(abs(q[0]) > 1 for q in r)}/{len(r)}, 50 ms beyond 1 dB {sum(abs(q[1]) > 1 for q in r)}/{len(r)}, "
                          f"latest rise {max(q[2] for q in r):.1f} ms")
    finally:
        shutil.rmtree(work, True)

if __name__ == "__main__":
    main()
