#!/usr/bin/env python3
"""Fingerprints of a fixed set of renders, to show that a change leaves every render byte-identical.

The set: 2 clips (notes with onsets over a noise bed, a voiced speech-like line with pauses)
x 11 factor pairs x 3 modes (formants off, formants on, dialogue), then unlike stereo
channels, 48 kHz material and 8 channels. Each render is written as 32-bit float and its
samples hashed. When the build tree beside the render tool holds the tests' engine renderer
(tests/engine/stretch/stretch-engine-render), the engines the plug-in does not reach (the
mobile and efficient cores, modes 1 to 3) are rendered from both clips as well.

  render-identity.py --bin build/x/host/pliventa-render --out before.txt
  render-identity.py --bin build/y/host/pliventa-render --compare before.txt

With --compare the script lists every render whose bytes differ and exits with 1 if any do.
"""
import argparse, hashlib, os, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor
import warnings
import numpy as np
warnings.simplefilter("ignore")
from scipy.io import wavfile
from scipy.signal import lfilter

MODES = {"off": ["--formants", "off"], "on": ["--formants", "on"], "dlg": ["--mode", "dialogue"]}
PAIRS = [(1, 1), (0.25, 1), (0.5, 1), (1.5, 1), (4, 1), (1, 0.25), (1, 0.5), (1, 1.26),
         (1, 4), (2, 0.8), (4, 4)]
SECONDS = 3.0


def notes_clip(rate, seed=1):
    """Harmonic notes that start and stop, over a quiet noise bed, with two clicks."""
    rng = np.random.default_rng(seed)
    n = int(SECONDS * rate)
    t = np.arange(n) / rate
    y = 0.01 * rng.standard_normal(n)
    for start, length, f0 in [(0.2, 0.7, 220.0), (1.0, 0.5, 330.0), (1.6, 1.2, 147.0)]:
        s, e = int(start * rate), int((start + length) * rate)
        env = np.minimum(1, np.minimum(np.arange(e - s) / (0.005 * rate), np.arange(e - s)[::-1] / (0.03 * rate)))
        for k in range(1, 13):
            if f0 * k < rate / 2:
                y[s:e] += 0.3 / np.sqrt(k) * env * np.sin(2 * np.pi * f0 * k * t[s:e] + rng.uniform(0, 2 * np.pi))
    for c in (0.9, 2.2):
        i = int(c * rate)
        y[i:i + 64] += 0.6 * np.exp(-np.arange(64) / 8.0) * rng.standard_normal(64)
    return y


def speech_clip(rate):
    """A pulse train with a gliding fundamental through two formant resonators, with pauses."""
    n = int(SECONDS * rate)
    t = np.arange(n) / rate
    f0 = 120 + 30 * np.sin(2 * np.pi * 0.7 * t)
    phase = np.cumsum(f0 / rate)
    pulses = np.diff(np.floor(phase), prepend=0.0)
    y = pulses.copy()
    for fc, bw in [(700.0, 80.0), (1200.0, 120.0)]:
        r = np.exp(-np.pi * bw / rate)
        y = lfilter([1 - r], [1, -2 * r * np.cos(2 * np.pi * fc / rate), r * r], y)
    voiced = ((t % 1.0) < 0.7).astype(float)
    y *= lfilter([0.002], [1, -0.998], voiced)
    return 0.5 * y / np.max(np.abs(y))


def renders():
    """(name, clip builder, rate, stretch, pitch, mode)"""
    out = []
    for clip in ("notes", "speech"):
        for s, p in PAIRS:
            for m in MODES:
                out.append((f"{clip}-{s}x{p}-{m}", clip, 44100, s, p, m))
    for s, p in [(1.5, 1), (1, 0.8)]:
        for m in MODES:
            out.append((f"stereo-{s}x{p}-{m}", "stereo", 44100, s, p, m))
            out.append((f"eight-{s}x{p}-{m}", "eight", 44100, s, p, m))
    for s, p in [(1, 1), (2, 1), (1, 1.5)]:
        for m in MODES:
            out.append((f"notes48k-{s}x{p}-{m}", "notes", 48000, s, p, m))
    return out


ENGINE_MODES = [1, 2, 3]
ENGINE_PAIRS = [(1, 1), (0.5, 1), (1.5, 1.26), (4, 2), (1, 0.5)]


def engine_renders():
    """(name, clip, mode, stretch, pitch) through the tests' engine renderer, 44.1 kHz mono."""
    return [(f"engine{m}-{clip}-{s}x{p}", clip, m, s, p)
            for m in ENGINE_MODES for clip in ("notes", "speech") for s, p in ENGINE_PAIRS]


def clip_data(kind, rate):
    if kind == "notes": return notes_clip(rate)
    if kind == "speech": return speech_clip(rate)
    if kind == "stereo":
        n = int(SECONDS * rate)
        right = np.zeros(n)
        rng = np.random.default_rng(7)
        for i in range(0, n, rate // 2):
            right[i:i + rate // 200] = 0.5 * rng.standard_normal(len(right[i:i + rate // 200]))
        left = 0.3 * np.sin(2 * np.pi * 220 * np.arange(n) / rate)
        return np.stack([left, right], axis=1)
    if kind == "eight":
        chans = [notes_clip(rate, seed=c) if c % 2 == 0 else speech_clip(rate) * (0.5 + 0.1 * c) for c in range(8)]
        return np.stack(chans, axis=1)
    raise ValueError(kind)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", required=True, help="pliventa-render to use")
    ap.add_argument("--out", help="write the fingerprints here")
    ap.add_argument("--compare", help="fingerprints to compare with")
    ap.add_argument("-j", type=int, default=os.cpu_count())
    a = ap.parse_args()
    binary = os.path.abspath(a.bin)
    tmp = tempfile.mkdtemp(prefix="render-identity-")
    clips = {}
    for _, kind, rate, *_ in renders():
        if (kind, rate) not in clips:
            path = os.path.join(tmp, f"{kind}-{rate}.wav")
            wavfile.write(path, rate, clip_data(kind, rate).astype(np.float32))
            clips[(kind, rate)] = path

    def render(job):
        name, kind, rate, s, p, m = job
        out = os.path.join(tmp, name + ".wav")
        cmd = [binary, "--float", "--stretch", str(s), "--pitch", str(p), *MODES[m], clips[(kind, rate)], out]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            return name, "failed:" + r.stderr.strip().replace("\n", " ")[:200]
        # The samples only: the file's PEAK chunk carries the time of writing.
        got_rate, y = wavfile.read(out)
        digest = hashlib.sha256(f"{got_rate} {y.dtype} {y.shape}".encode() + y.tobytes()).hexdigest()
        os.remove(out)
        return name, digest

    engine_bin = os.path.join(os.path.dirname(binary), "..", "tests", "engine", "stretch", "stretch-engine-render")

    def render_engine(job):
        name, clip, mode, s, p = job
        src = os.path.join(tmp, f"{clip}.f32")
        out = os.path.join(tmp, name + ".f32")
        r = subprocess.run([engine_bin, str(mode), str(s), str(p), "0", src, out], capture_output=True, text=True)
        if r.returncode != 0:
            return name, "failed:" + r.stderr.strip()[:200]
        with open(out, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        os.remove(out)
        return name, digest

    jobs = [(render, j) for j in renders()]
    if os.path.exists(engine_bin):
        for clip in ("notes", "speech"):
            clip_data(clip, 44100).astype(np.float32).tofile(os.path.join(tmp, f"{clip}.f32"))
        jobs += [(render_engine, j) for j in engine_renders()]
    else:
        print(f"no {engine_bin}: modes 1 to 3 left out", file=sys.stderr)
    with ThreadPoolExecutor(a.j) as pool:
        got = dict(pool.map(lambda fj: fj[0](fj[1]), jobs))
    lines = [f"{k} {v}" for k, v in got.items()]
    if a.out:
        with open(a.out, "w") as f:
            f.write("\n".join(lines) + "\n")
    failed = [k for k, v in got.items() if v.startswith("failed")]
    for k in failed:
        print(f"{k}: {got[k]}", file=sys.stderr)
    if a.compare:
        want = dict(l.split(" ", 1) for l in open(a.compare).read().splitlines() if l)
        differ = [k for k in got if want.get(k) != got[k]]
        missing = [k for k in want if k not in got]
        if missing:
            print(f"not rendered here: {len(missing)} of the compared set ({missing[0]} ...)", file=sys.stderr)
        for k in differ:
            print(f"differs: {k}")
        print(f"{len(got) - len(differ)} of {len(got)} renders byte-identical")
        return 1 if differ or failed else 0
    print(f"{len(got)} renders fingerprinted")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
