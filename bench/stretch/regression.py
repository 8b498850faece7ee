#!/usr/bin/python3
"""Before/after regression check of two pliventa-render builds on material that moves.

Every signal is short, 44.1 kHz mono 32-bit float WAV, rendered through pliventa-render in
general mode (formants off), general mode with formants on, and dialogue mode. Measures:

  vibrato   0.3 sin(440 phi) + 0.3 sin(3520 phi), one shared 5.5 Hz vibrato of +-60 cents.
            lag: each partial band-passed +-20 % (zero phase), instantaneous frequency of the
            analytic signal, the high partial's contour cross-correlated against the low one's
            over the middle 60 %, ms (positive: the high partial is late; input: 0). nan where a
            band lies 40 dB under its partial's level (formants on at extreme pitches).
            cents: 90th percentile over the middle 60 % and both partials of the |error| of the
            instantaneous frequency against the intended contour (input contour at t / stretch,
            times pitch), cents.
  phases    220 Hz, 20 partials at 0.04 with random phases (numpy default_rng(3) and (11)).
            level: worst partial (up to 10 kHz) level against 0.04, dB; cents: worst partial
            frequency error, cents. Middle 60 %, Blackman-Harris window, frequency refined on
            the windowed spectrum.
  onset     0.5 s of silence, then a sine at 0.5 for 2 s, stepped or with a linear fade-in of
            10, 20 or 40 ms; 440 Hz (variant "10ms"), and 2500 Hz (variant "10ms@2500"), where
            a frame holds many more cycles of the rise; and 440 Hz up to 20 ms fades with the
            note 30 or 40 ms later (variant "10ms+40"), where it starts elsewhere between the
            vocoder's frames; and 220 Hz stepped or with a 3 ms fade (variant "3ms@220"), a
            low tone whose rise widens its lobe over neighbouring bins. accent: worst 10 ms
            window peak (windows from the stretched place on, 300 ms) over the steady peak, dB; dip: lowest such window once
            the stretched fade is over, dB; time: where the envelope (demodulated at the shifted
            frequency) first reaches half the steady level, minus where it should (stretched
            place + half the stretched fade), ms.
  largeonset the onset signal with a 5 or a 40 ms fade (440 Hz) at large factors (stretch 1.5 to 4
            with pitch 1 to 4), where a grain or a frame spans more output than at small
            ones and may reach ahead of its place. accent, dip, time: as for onset.
  clipstart a sine at 440 Hz and 0.4 for 2 s from the clip's first sample (no silence before it),
            stepped or with a linear fade-in of 10, 20 or 40 ms from that sample: the frames
            before the clip are the engine's own, and the note must come in there as it does
            after silence. accent, dip, time: as for onset, with the stretched place at 0.
  clipend   bright tone (300 Hz, 10 equal partials, peak 0.4; 4 s, and 3.1 s so that the clip
            ends elsewhere in a hop) and white noise (rms 0.1, 4 s), running to the clip's end. worst: worst 20 ms window over the steady level
            anywhere in the render, dB (tone: window peak over the median window peak; noise:
            window rms over the median window rms); end: the same over the last 100 ms only.
  bursts    twelve 5 ms noise bursts (peak about 1.5) every 0.5 s in silence. loss: energy
            within +-30 ms of each burst's stretched place against the input burst's energy,
            the worst (lowest) over the twelve, dB; gain: the highest, dB. band: the worst of
            the same energy against the part of each burst below half the sample rate over the
            pitch, what a perfect band limit keeps of it (raising white noise by p must drop
            about 10 log10 p dB; a short burst's share varies from burst to burst), dB.
  clicks    twelve single-sample clicks (0.8) over a 0.3 220 Hz sine, placed off any frame
            grid. The output is high-passed at 3 kHz (zero phase); a click starts where its
            envelope first reaches 10 % of its local peak. err: worst start error against the
            stretched place, ms (the same measure on the input is subtracted).
  dlgfade   dialogue mode only: a sine at 0.5 after 0.5 s of silence (as onset) at 100, 220, 587
            and 1000 Hz with linear fades of 3, 10 and 40 ms ("10ms@587"). accent, dip, time: as
            for onset; pre: the loudest 10 ms window peak in the 50 ms before the stretched place
            over the steady peak, dB (a grain that brings the note in early).
  dlgend    dialogue mode only: sounds running to the clip's end: a 440 Hz sine after 0.5 s of
            silence with a 10 ms fade (2.5 s; "sine"), a 587 Hz sine from the first sample
            (3.1 s; "sine3"), the bright tones and the noise of clipend. worst, end: as for clipend.
  stereo    unlike channels: left a 0.3 220 Hz sine, right eleven 5 ms noise bursts (peak 0.8) every
            0.5 s. hf: the left channel high-passed at 3 kHz (zero phase), its largest sample within
            +-20 ms of each burst's stretched place, the worst, dBFS (a tone broken by the grains
            that keep the other channel's bursts). loss: the right channel's energy within +-30 ms
            of each burst against the burst's, the worst (lowest), dB.
  largeclicks the clicks signal at the large factors of largeonset. err, median: as for clicks.
  harmonic  0.5 s of silence, then a note of 12 partials of 220 Hz at amplitudes 1/sqrt(k) with
            random phases (numpy default_rng(1); variant ""), or partial k at 2 pi frac(0.618 k^2)
            (variant "quadratic", each cycle's energy spread otherwise), peak 0.5, for 2 s: a sine
            passes the formant stage unchanged, this note does not. pre: loudest 5 ms RMS in the 40 ms before the
            stretched place over the steady RMS, dB; low: the 5 ms RMS window farthest from the
            steady RMS over the 100 ms from 10 ms after that place, dB.
  pairs     two partials at 0.3 sharing the vibrato measure's vibrato: 330 + 2640, 440 + 3520 and
            262 + 5000 Hz (variant "330+2640" ...). lag: as vibrato's, ms; nan where the weaker
            partial lies more than 20 dB under the stronger one.
  slowfade  the onset signal with slow linear fades of 100 and 200 ms at 220, 440 and 1000 Hz
            ("100ms@440"). ramp: the note's envelope (demodulated at the shifted frequency,
            averaged over one of its cycles), its mean over each 5 ms window against the
            stretched ramp at the window's centre wherever the ramp stands within 20 dB of the
            steady level, the deviation farthest from 0, dB (the early part of a swell dropped,
            or brought in early).
  fadeclick a 440 Hz tone at 0.3 fading in linearly over 300 ms or 1 s after 0.5 s of silence, with a
            5 ms uniform noise burst (0.5 peak, numpy default_rng(1)) 150 or 400 ms into the fade
            ("300ms+150", "1000ms+400"). start: where the high band (3 kHz high-pass, Hilbert
            envelope) first reaches a tenth of its peak within 60 ms of the burst's stretched
            place, against that place, ms; pre: its loudest from 60 to 3 ms before the place
            against that peak, dB (a click inside a swell smeared ahead of itself).
  speech    glottal-like pulse train (harmonics 1/k, equal phases) with f0 gliding 95..165 Hz,
            through two formant resonances (700 and 1200 Hz). cents: 90th percentile of the
            |error| of the fundamental's frequency (demodulated along the intended contour)
            over the middle 60 %.

Usage:
  bench/stretch/regression.py [--before COMMIT | --before-bin PATH] [--after COMMIT | --after-bin PATH]
                              [--quick | --full] [-j N] [--only MEASURE[,MEASURE]] [--no-fail]
--before defaults to main. A commit is built (Release, pliventa-render and the plug-in only)
from `git archive` into build/regression/<sha>/ and kept there for later runs. --after
defaults to this tree's build/long (built for the two targets first). pliventa-render loads
the plug-in from <its folder>/../plugin/processor/pliventaAAX.so unless told otherwise with
--plugin; a --before-bin / --after-bin is passed its sibling library in that place
explicitly. Exits 1 when any measure is worse after than before by more than its tolerance
(column "tol"), unless --no-fail.
"""
import argparse, atexit, os, shutil, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor
import warnings
import numpy as np
warnings.simplefilter("ignore")
from scipy.io import wavfile
from scipy.signal import butter, correlate, sosfiltfilt, hilbert, lfilter
from scipy.signal.windows import blackmanharris

R = 44100
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MODES = {"off": ["--formants", "off"], "on": ["--formants", "on"], "dlg": ["--mode", "dialogue"]}

# ------------------------------------------------------------------------------------ builds

def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout.strip()

def build_tree(src, build, tests_off):
    env = dict(os.environ, CCACHE_SLOPPINESS="time_macros", CCACHE_NOHASHDIR="1", CCACHE_BASEDIR=src)
    env.setdefault("CCACHE_MAXSIZE", "5G")
    if not os.path.exists(os.path.join(build, "build.ninja")):
        cfg = ["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DPLV_SANITIZE=OFF"]
        if tests_off: cfg.append("-DPLV_BUILD_TESTS=OFF")
        subprocess.run(cfg, check=True, env=env, stdout=subprocess.DEVNULL)
    jobs = os.environ.get("PLV_JOBS", "4")
    subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", "pliventa-render", "pliventaAAX"],
                   check=True, env=env, stdout=subprocess.DEVNULL)

def commit_build(rev):
    sha = sh(["git", "-C", ROOT, "rev-parse", "--short=10", rev + "^{commit}"])
    base = os.path.join(ROOT, "build", "regression", sha)
    src, build = os.path.join(base, "src"), os.path.join(base, "build")
    binary = os.path.join(build, "host", "pliventa-render")
    if not os.path.exists(binary):
        if not os.path.isdir(src):
            os.makedirs(src + ".tmp", exist_ok=True)
            arch = subprocess.Popen(["git", "-C", ROOT, "archive", sha], stdout=subprocess.PIPE)
            subprocess.run(["tar", "-x", "-C", src + ".tmp"], stdin=arch.stdout, check=True)
            arch.wait(); os.rename(src + ".tmp", src)
        print(f"building {rev} ({sha}) in {build} ...", file=sys.stderr)
        build_tree(src, build, True)
    return binary, f"{rev} ({sha})"

def resolve(rev, binary, default_tree):
    if binary: return os.path.abspath(binary), binary
    if rev: return commit_build(rev)
    build = os.path.join(ROOT, default_tree)
    build_tree(ROOT, build, False)
    dirty = sh(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"])
    head = sh(["git", "-C", ROOT, "rev-parse", "--short=10", "HEAD"])
    return os.path.join(build, "host", "pliventa-render"), f"{default_tree} ({head}{' + changes' if dirty else ''})"

# ------------------------------------------------------------------------------------ signals

def write(path, x):
    wavfile.write(path, R, np.asarray(x, np.float32))

def vib_ratio(t):
    return 1 + (2 ** (60 / 1200) - 1) * np.sin(2 * np.pi * 5.5 * t)

def vibrato_signal():
    t = np.arange(4 * R) / R
    phi = 2 * np.pi * np.cumsum(vib_ratio(t)) / R
    return 0.3 * np.sin(440 * phi) + 0.3 * np.sin(3520 * phi)

PHASE_SEEDS = (3, 11)
def phases_signal(seed):
    ph = np.random.default_rng(seed).uniform(0, 2 * np.pi, 20)
    t = np.arange(4 * R) / R
    return sum(0.04 * np.sin(2 * np.pi * 220 * k * t + ph[k - 1]) for k in range(1, 21))

FADES = (0, 10, 20, 40)
ONSET_TONES = (440, 2500)
# The note 30 and 40 ms after the half second as well (440 Hz, fades up to 20 ms): where its
# start falls between the vocoder's frames decides how a rise is placed and lifted, and a note
# at exactly 0.5 s came in within 0.3 dB while one 40 ms later came in 2.2 dB loud.
ONSET_SHIFTS_MS = (30, 40)
# A low tone that comes in at once or within a few ms (220 Hz, between bins 20 and 21 of the
# frame): a rise read within a frame widens its lobe over neighbouring bins, each a peak of its
# own at such low bins, and a 440 Hz or 2500 Hz tone never shows how those peaks run on.
ONSET_LOW_HZ = 220
ONSET_LOW_FADES = (0, 3)
LARGE_FADES = (5, 40)
LARGE_FACTORS = [(2.0, 1.26), (4.0, 1.26), (4.0, 1.0), (4.0, 2.0), (2.0, 2.0), (1.5, 4.0), (2.0, 4.0), (3.0, 3.0), (4.0, 4.0)]
def onset_variant(fade_ms, hz, shift_ms=0):
    return (f"{fade_ms}ms" if hz == 440 else f"{fade_ms}ms@{hz}") + (f"+{shift_ms}" if shift_ms else "")
def onset_of_variant(v):
    """(fade ms, tone Hz, shift ms) of a variant name such as "10ms", "10ms@2500" or "10ms+40"."""
    v, _, shift = v.partition("+")
    fade, _, hz = v.partition("ms")
    return int(fade), int(hz[1:]) if hz else 440, int(shift) if shift else 0
def onset_variants():
    return [onset_variant(f, hz) for hz in ONSET_TONES for f in FADES] + \
           [onset_variant(f, 440, d) for d in ONSET_SHIFTS_MS for f in FADES if f <= 20] + \
           [onset_variant(f, ONSET_LOW_HZ) for f in ONSET_LOW_FADES]

def faded_sine(fade_ms, hz, level, frames):
    """A sine of `frames` frames that fades in linearly over fade_ms (0: a step)."""
    n = np.arange(frames)
    env = np.minimum(1.0, n / (fade_ms * R / 1000)) if fade_ms else np.ones(len(n))
    return level * env * np.sin(2 * np.pi * hz * n / R)

def onset_signal(fade_ms, hz, shift_ms=0):
    x = np.zeros(int(2.5 * R)); s = int((0.5 + shift_ms / 1000) * R)
    x[s:] = faded_sine(fade_ms, hz, 0.5, len(x) - s)
    return x

CLIPSTART_HZ = 440
def clipstart_signal(fade_ms): return faded_sine(fade_ms, CLIPSTART_HZ, 0.4, 2 * R)

def bright_signal(seconds):
    t = np.arange(int(seconds * R)) / R
    x = sum(np.sin(2 * np.pi * 300 * k * t) for k in range(1, 11))
    return 0.4 * x / np.abs(x).max()

def noise_signal():
    return 0.1 * np.random.default_rng(7).standard_normal(4 * R)

BURST_T = 0.5 * np.arange(1, 13)
BURST_N = int(0.005 * R)
def bursts_signal():
    x = np.zeros(int(6.5 * R)); g = np.random.default_rng(5)
    for t in BURST_T:
        b = g.standard_normal(BURST_N); x[int(t * R):int(t * R) + BURST_N] = 1.5 * b / np.abs(b).max()
    return x

CLICK_AT = (0.5 * np.arange(1, 13) * R + 37 + 113 * np.arange(12)).astype(int)  # off any power-of-two grid
def clicks_signal():
    x = 0.3 * np.sin(2 * np.pi * 220 * np.arange(int(6.5 * R)) / R)
    x[CLICK_AT] += 0.8
    return x

HARMONIC_PARTIALS = 12
HARMONIC_VARIANTS = ("", "quadratic")
def harmonic_key(v): return "harmonic-" + v if v else "harmonic"
def harmonic_signal(variant=""):
    k = np.arange(1, HARMONIC_PARTIALS + 1)
    ph = 2 * np.pi * np.mod(0.618 * k ** 2, 1) if variant == "quadratic" else \
         np.random.default_rng(1).uniform(0, 2 * np.pi, HARMONIC_PARTIALS)
    n = np.arange(2 * R); x = np.zeros(int(2.5 * R))
    x[int(0.5 * R):] = sum(np.sin(2 * np.pi * 220 * k * n / R + ph[k - 1]) / np.sqrt(k) for k in range(1, HARMONIC_PARTIALS + 1))
    return 0.5 * x / np.abs(x).max()

PAIRS = ((330, 2640), (440, 3520), (262, 5000))
def pair_variant(lo, hi): return f"{lo}+{hi}"
def pair_of_variant(v): return tuple(int(f) for f in v.split("+"))
def pair_signal(lo, hi):
    t = np.arange(4 * R) / R
    phi = 2 * np.pi * np.cumsum(vib_ratio(t)) / R
    return 0.3 * np.sin(lo * phi) + 0.3 * np.sin(hi * phi)

def speech_f0(t):
    return 130 * 2 ** ((4 * np.sin(2 * np.pi * 0.9 * t) + 1.5 * np.sin(2 * np.pi * 2.3 * t + 1)) / 12)

def speech_signal():
    t = np.arange(3 * R) / R
    phi = 2 * np.pi * np.cumsum(speech_f0(t)) / R
    src = sum(np.cos(k * phi) / k * (k * speech_f0(t) < 8000) for k in range(1, 60))
    y = src.copy()
    for fc, bw, g in ((700, 90, 4.0), (1200, 110, 3.0)):
        r = np.exp(-np.pi * bw / R); th = 2 * np.pi * fc / R
        y += g * lfilter([1 - r, 0, -(1 - r)], [1, -2 * r * np.cos(th), r * r], src)
    return 0.5 * y / np.abs(y).max()

STEREO_T = 0.5 * np.arange(1, 12) + 0.0123   # off any power-of-two grid
def stereo_signal():
    n = int(6.2 * R); left = 0.3 * np.sin(2 * np.pi * 220 * np.arange(n) / R)
    right = np.zeros(n); g = np.random.default_rng(13)
    for t in STEREO_T:
        b = g.standard_normal(BURST_N); right[int(t * R):int(t * R) + BURST_N] = 0.8 * b / np.abs(b).max()
    return np.stack([left, right], axis=1)

def measure_stereo(y, s, p, x):
    hf = sosfiltfilt(HP, y[:, 0]); w = int(0.02 * R); h = int(0.03 * R); worst, loss = -300.0, 300.0
    for t in STEREO_T:
        c = int(round((t + 0.0025) * R * s)); k = int(t * R)
        worst = max(worst, db(np.abs(hf[max(0, c - w):c + w]).max()))
        e_in = np.sum(x[k:k + BURST_N, 1] ** 2)
        loss = min(loss, 10 * np.log10(max(np.sum(y[max(0, c - h):c + h, 1] ** 2), 1e-30) / e_in))
    return {"hf dBFS": worst, "loss dB": loss}

def stereo_grid(level):
    if level == "quick": return [(1.0, 2.0), (1.5, 1.0), (2.0, 4.0), (0.5, 2.0), (3.0, 1.26)]
    return [(s, p) for s in (0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0) for p in (0.25, 0.5, 0.8, 1.0, 1.26, 2.0, 4.0)]

# ------------------------------------------------------------------------------------ analysis

def db(x): return 20 * np.log10(np.maximum(x, 1e-12))

def middle(n, frac=0.6):
    m = int(n * frac); s = (n - m) // 2; return slice(s, s + m)

def band(y, f):
    lo, hi = 0.8 * f, min(1.2 * f, 0.95 * R / 2)
    return sosfiltfilt(butter(4, [lo, hi], btype="bandpass", fs=R, output="sos"), y)

def inst_freq(x):
    fr = np.diff(np.unwrap(np.angle(hilbert(x)))) * R / (2 * np.pi)
    return np.append(fr, fr[-1])

def smooth(x, n):
    k = np.ones(n) / n; return np.convolve(x, k, mode="same")

def measure_vibrato(y, s, p):
    n = len(y); t = np.arange(n) / R
    want = vib_ratio(t / s) * p
    mid = middle(n); lag_n = int(0.45 / 5.5 * s * R)
    sm = int(0.002 * R)
    bl, bh = band(y, 440 * p), band(y, 3520 * p)
    # With formants preserved a partial moved far from the envelope's peaks can fade out: a
    # band 40 dB under its partial's level has no contour worth reading.
    if min(np.sqrt(np.mean(bl[middle(n)] ** 2)), np.sqrt(np.mean(bh[middle(n)] ** 2))) < 0.003:
        return {"lag ms": float("nan"), "cents p90": float("nan")}
    lo = smooth(inst_freq(bl), sm); hi = smooth(inst_freq(bh), sm)
    cents = []
    for c, f in ((lo, 440), (hi, 3520)):
        cents.append(np.abs(1200 * np.log2(np.maximum(c[mid], 1) / (f * smooth(want, sm)[mid]))))
    a = lo[mid] / 440 - np.mean(lo[mid] / 440); b = hi[mid] / 3520 - np.mean(hi[mid] / 3520)
    return {"lag ms": contour_lag_ms(a, b, lag_n), "cents p90": float(np.percentile(np.concatenate(cents), 90))}

def contour_lag_ms(ref, x, lag_n):
    """How late contour x runs against ref, ms, within lag_n frames either way."""
    # ref's inner part slid along x: every lag sums the same frames.
    m = len(ref); L = min(lag_n, m // 4)
    xc = correlate(x, ref[L:m - L], mode="valid", method="fft")
    k = int(np.argmax(xc[1:-1])) + 1
    ym, y0, yp = xc[k - 1], xc[k], xc[k + 1]
    frac = 0.5 * (ym - yp) / (ym - 2 * y0 + yp) if ym - 2 * y0 + yp != 0 else 0
    return (k - L + frac) / R * 1000

def partial(yw, w, f):
    """Amplitude and frequency of the strongest component near f in the windowed yw."""
    n = len(yw); idx = np.arange(n)
    def amp(fr): return 2 * np.abs(np.dot(yw, np.exp(-2j * np.pi * fr / R * idx))) / w.sum()
    spec = np.abs(np.fft.rfft(yw, 4 * n)); hz = np.arange(len(spec)) * R / (4 * n)
    band = (hz > f * 0.99) & (hz < f * 1.01)
    if not band.any(): return 0.0, f
    k = np.flatnonzero(band)[np.argmax(spec[band])]
    a, b, c = np.log(spec[k - 1:k + 2] + 1e-30); d = 0.5 * (a - c) / (a - 2 * b + c)
    fr = hz[k] + d * R / (4 * n)
    step = R / (4 * n) / 4
    for _ in range(3):   # refine by a parabola on the exact DTFT
        a, b, c = np.log([amp(fr - step), amp(fr), amp(fr + step)])
        den = a - 2 * b + c; fr += (0.5 * (a - c) / den * step) if den < 0 else 0; step /= 4
    return amp(fr), fr

def measure_phases(y, s, p):
    mid = middle(len(y)); seg = y[mid]
    if len(seg) > 4 * R: seg = seg[(len(seg) - 4 * R) // 2:][:4 * R]
    w = blackmanharris(len(seg)); yw = seg * w
    lv, ct = [], []
    for k in range(1, 21):
        f = 220 * k * p
        if f > 10000: break
        a, fr = partial(yw, w, f)
        lv.append(db(a / 0.04)); ct.append(1200 * np.log2(fr / f))
    lv, ct = np.array(lv), np.array(ct)
    return {"level dB": lv[np.argmax(np.abs(lv))], "cents": ct[np.argmax(np.abs(ct))]}

def window_peaks(x, n, start=0):
    m = (len(x) - start) // n
    return np.abs(x[start:start + m * n]).reshape(m, n).max(axis=1)

def measure_onset(y, s, p, fade_ms, hz, lead=0.5):
    """lead: the seconds of silence before the note in the input."""
    place = int(round(lead * R * s)); fade = fade_ms / 1000 * s
    steady = np.median(window_peaks(y[place + int(0.5 * R * s):len(y) - int(0.2 * R * s)], int(0.01 * R)))
    pk = window_peaks(y[place:place + int(0.3 * R)], int(0.01 * R))
    accent = db(pk.max() / steady)
    after = int(np.ceil(fade / 0.01))
    dip = db(pk[after:].min() / steady)
    # The envelope by demodulating at the tone's frequency (zero-phase low-pass below twice it),
    # so that the edges of the span and components elsewhere do not count.
    # A note at the clip's start has silence before it on the timeline: the envelope is read
    # with 0.1 s of it laid before the render, so that the filter's edge does not count either.
    pad = 0 if place >= int(0.1 * R) else int(0.1 * R)
    seg = np.concatenate([np.zeros(pad), y[:place + int(0.4 * R)]]); f = hz * p
    bb = seg * np.exp(-2j * np.pi * f * np.arange(len(seg)) / R)
    sos = butter(4, min(1000.0, 0.8 * f), fs=R, output="sos")
    env = 2 * np.abs(sosfiltfilt(sos, bb.real) + 1j * sosfiltfilt(sos, bb.imag))
    k = int(np.argmax(env >= 0.5 * steady)) - pad
    return {"accent dB": accent, "dip dB": dip, "time ms": (k - place) / R * 1000 - fade / 2 * 1000}

def measure_harmonic(y, s):
    place = int(round(0.5 * R * s)); w = int(0.005 * R)
    rms = lambda a: np.sqrt(np.mean(y[a:a + w] ** 2))
    steady = np.sqrt(np.mean(y[place + int(0.5 * R * s):place + int(1.5 * R * s)] ** 2))
    pre = max(rms(a) for a in range(max(0, place - int(0.04 * R)), place - w + 1, w // 5))
    held = [db(rms(a) / steady) for a in range(place + int(0.01 * R), place + int(0.11 * R) - w + 1, w)]
    return {"pre dB": db(pre / steady), "low dB": held[int(np.argmax(np.abs(held)))]}

def measure_pair(y, s, p, lo_hz, hi_hz):
    n = len(y); mid = middle(n); lag_n = int(0.45 / 5.5 * s * R); sm = int(0.002 * R)
    bl, bh = band(y, lo_hz * p), band(y, hi_hz * p)
    ll, lh = np.sqrt(np.mean(bl[mid] ** 2)), np.sqrt(np.mean(bh[mid] ** 2))
    if abs(db(lh / max(ll, 1e-12))) > 20:
        return {"lag ms": float("nan")}
    lo = smooth(inst_freq(bl), sm); hi = smooth(inst_freq(bh), sm)
    a = lo[mid] / lo_hz - np.mean(lo[mid] / lo_hz); b = hi[mid] / hi_hz - np.mean(hi[mid] / hi_hz)
    return {"lag ms": contour_lag_ms(a, b, lag_n)}

def measure_clipend(y, kind):
    n = int(0.02 * R); last = int(0.1 * R)
    starts = list(range(0, len(y) - n + 1, n)) + [len(y) - n - i for i in range(0, last - n + 1, n // 4)]
    if kind == "tone": lv = np.array([np.abs(y[a:a + n]).max() for a in starts])
    else: lv = np.array([np.sqrt(np.mean(y[a:a + n] ** 2)) for a in starts])
    mids = np.array(starts); mid = (mids > 0.2 * len(y)) & (mids < 0.8 * len(y))
    ref = np.median(lv[mid]); tail = mids >= len(y) - last
    return {"worst dB": db(lv.max() / ref), "end dB": db(lv[tail].max() / ref)}

def band_share(b, p):
    if p <= 1: return 1.0
    n = 1 << 16; e = np.abs(np.fft.rfft(b, n)) ** 2
    return np.sum(e[:int(len(e) / p) + 1]) / np.sum(e)

def measure_bursts(y, s, p, x):
    h = int(0.03 * R); out = []; band = []
    for t in BURST_T:
        k = int(t * R); e_in = np.sum(x[k:k + BURST_N] ** 2)
        c = int(round((t + 0.0025) * R * s)); e = np.sum(y[max(0, c - h):c + h] ** 2)
        out.append(10 * np.log10(max(e, 1e-30) / e_in))
        band.append(out[-1] - 10 * np.log10(band_share(x[k:k + BURST_N], p)))
    return {"loss dB": min(out), "gain dB": max(out), "band dB": min(band)}

HP = butter(8, 3000, btype="highpass", fs=R, output="sos")
def click_starts(y, s):
    env = np.abs(hilbert(sosfiltfilt(HP, y))); h = int(0.06 * R); out = []
    for k in CLICK_AT:
        c = int(round(k * s)); lo = max(0, c - h); seg = env[lo:c + h]
        out.append((lo + np.argmax(seg >= 0.1 * seg.max()) - k * s) / R * 1000)
    return np.array(out)

def measure_clicks(y, s, p, bias):
    e = click_starts(y, s) - bias
    return {"err ms": e[np.argmax(np.abs(e))], "median ms": float(np.median(e))}

def measure_speech(y, s, p):
    n = len(y); t = np.arange(n) / R
    f = speech_f0(t / s) * p
    phi = 2 * np.pi * np.cumsum(f) / R
    bb = y * np.exp(-1j * phi)
    cut = min(25.0, 0.3 * 95 * p)
    sos = butter(4, cut, fs=R, output="sos")
    z = sosfiltfilt(sos, bb.real) + 1j * sosfiltfilt(sos, bb.imag)
    err = np.diff(np.unwrap(np.angle(z))) * R / (2 * np.pi)
    mid = middle(n - 1)
    c = np.abs(1200 * np.log2(1 + err[mid] / f[:-1][mid]))
    return {"cents p90": float(np.percentile(c, 90))}

# ------------------------------------------------------------------------------------ extra measures
# A measure registered here brings its own inputs, variants, grid and measurement:
# EXTRA[name] = (inputs() -> {input name: signal}, variants, input name of a variant,
#                measure(y, s, p, variant, inputs) -> {quantity: value}, grids {level: [(s, p)]}),
# and QUANT[name] its modes and quantities.
EXTRA = {}

DLGFADE_HZ = (100, 220, 587, 1000)
DLGFADE_MS = (3, 10, 40)
def dlgfade_of_variant(v):
    fade, _, hz = v.partition("ms@")
    return int(fade), int(hz)
def dlgfade_inputs():
    return {f"dlgfade-{f}ms@{hz}": onset_signal(f, hz) for hz in DLGFADE_HZ for f in DLGFADE_MS}
def measure_dlgfade(y, s, p, v, inputs):
    fade, hz = dlgfade_of_variant(v)
    out = measure_onset(y, s, p, fade, hz)
    place = int(round(0.5 * R * s)); steady = np.median(window_peaks(y[place + int(0.5 * R * s):len(y) - int(0.2 * R * s)], int(0.01 * R)))
    out["pre dB"] = db(np.abs(y[max(0, place - int(0.05 * R)):place]).max(initial=0.0) / steady)
    return out
DLGFADE_GRID = [(s, p) for s in (0.25, 0.5, 1.0, 2.0, 4.0) for p in (0.25, 0.5, 0.8, 2.0, 4.0)]
EXTRA["dlgfade"] = (dlgfade_inputs, [f"{f}ms@{hz}" for hz in DLGFADE_HZ for f in DLGFADE_MS], lambda v: f"dlgfade-{v}",
                    measure_dlgfade, {"quick": [(1.0, 0.8), (4.0, 0.5), (0.25, 0.25), (1.0, 2.0)], "default": DLGFADE_GRID})

def dlgend_inputs():
    sine = np.zeros(int(2.5 * R)); sine[int(0.5 * R):] = faded_sine(10, 440, 0.5, int(2.0 * R))
    return {"dlgend-sine": sine, "dlgend-sine3": faded_sine(0, 587, 0.5, int(3.1 * R)), "dlgend-tone": bright_signal(4),
            "dlgend-tone3": bright_signal(3.1), "dlgend-noise": noise_signal()}
def measure_dlgend(y, s, p, v, inputs):
    return measure_clipend(y, "noise" if v == "noise" else "tone")
EXTRA["dlgend"] = (dlgend_inputs, ["sine", "sine3", "tone", "tone3", "noise"], lambda v: f"dlgend-{v}", measure_dlgend,
                   {"quick": [(1.0, 0.5), (0.5, 0.8), (2.0, 0.25), (0.25, 2.0)],
                    "default": [(s, p) for s in (0.25, 0.5, 1.0, 2.0, 4.0) for p in (0.25, 0.5, 0.8, 2.0, 4.0)]})

SLOWFADE_HZ = (220, 440, 1000)
SLOWFADE_MS = (100, 200)
def slowfade_inputs():
    return {f"slowfade-{f}ms@{hz}": onset_signal(f, hz) for hz in SLOWFADE_HZ for f in SLOWFADE_MS}
def measure_slowfade(y, s, p, v, inputs):
    """The note's envelope (demodulated at its shifted frequency, averaged over one of its cycles),
    its mean over each 5 ms window against the stretched linear ramp at the window's centre,
    wherever the ramp stands within 20 dB of the steady level: the deviation farthest from 0, dB.
    A window, not a point: dialogue mode's grains ripple the envelope within a few ms."""
    fade, hz = dlgfade_of_variant(v)
    f = hz * p; place = int(round(0.5 * R * s)); length = fade / 1000 * R * s
    cycle = max(1, int(round(R / f)))
    sums = np.concatenate([[0], np.cumsum(y * np.exp(-2j * np.pi * f * np.arange(len(y)) / R))])
    env = np.zeros(len(y)); half = cycle // 2
    env[half:len(y) - cycle + half + 1] = 2 * np.abs(sums[cycle:] - sums[:-cycle]) / cycle
    steady = np.median(env[place + int(length) + int(0.3 * R * s):len(y) - int(0.2 * R * s)])
    worst = 0.0; w = int(0.005 * R)
    for at in np.arange(w / 2, length, w):
        ramp = at / length
        if db(ramp) < -20: continue
        a = place + int(round(at)) - w // 2
        d = db(np.mean(env[a:a + w]) / steady / ramp)
        worst = d if abs(d) > abs(worst) else worst
    return {"ramp dB": worst}
EXTRA["slowfade"] = (slowfade_inputs, [f"{f}ms@{hz}" for hz in SLOWFADE_HZ for f in SLOWFADE_MS], lambda v: f"slowfade-{v}",
                     measure_slowfade, {"quick": [(3.0, 1.0), (4.0, 1.0), (2.0, 2.0), (1.0, 2.0)],
                                        "default": [(s, p) for s in (1.5, 2.0, 3.0, 4.0) for p in (0.5, 1.0, 2.0, 4.0)] + [(0.5, 1.0), (1.0, 2.0)]})

FADECLICK_VARIANTS = ("300ms+150", "1000ms+400")
FADECLICK_N = int(0.005 * R)
def fadeclick_of_variant(v):
    fade, _, at = v.partition("ms+")
    return int(fade), int(at)
def fadeclick_place(v): return int(0.5 * R) + int(fadeclick_of_variant(v)[1] / 1000 * R)
def fadeclick_signal(v):
    fade, at = fadeclick_of_variant(v); n = int(0.5 * R) + int((at + 400) / 1000 * R)
    x = np.zeros(n); x[int(0.5 * R):] = faded_sine(fade, 440, 0.3, n - int(0.5 * R))
    k = fadeclick_place(v); x[k:k + FADECLICK_N] += 0.5 * np.random.default_rng(1).uniform(-1, 1, FADECLICK_N)
    return x
def fadeclick_inputs():
    return {f"fadeclick-{v}": fadeclick_signal(v) for v in FADECLICK_VARIANTS}
def measure_fadeclick(y, s, p, v, inputs):
    """The high band (3 kHz high-pass, Hilbert envelope) within 60 ms of the burst's stretched place:
    where it first reaches a tenth of its peak, against that place (ms), and its loudest from 60 ms
    to 3 ms before the place against that peak (dB)."""
    env = np.abs(hilbert(sosfiltfilt(HP, y))); c = int(round(fadeclick_place(v) * s)); h = int(0.06 * R)
    seg = env[c - h:c + h]
    return {"start ms": (np.argmax(seg >= 0.1 * seg.max()) - h) / R * 1000,
            "pre dB": db(env[c - h:c - int(0.003 * R)].max() / seg.max())}
EXTRA["fadeclick"] = (fadeclick_inputs, list(FADECLICK_VARIANTS), lambda v: f"fadeclick-{v}", measure_fadeclick,
                      {"quick": [(2.0, 1.0), (3.0, 1.0), (4.0, 1.0), (2.0, 2.0)],
                       "default": [(s, p) for s in (1.5, 2.0, 3.0, 4.0) for p in (0.5, 1.0, 2.0)]})

# ------------------------------------------------------------------------------------ plan

S_FULL = (0.25, 0.5, 0.8, 1.0, 1.5, 2.0, 3.0, 4.0)
P_FULL = (0.25, 0.5, 0.8, 1.0, 1.26, 2.0, 3.0, 4.0)

def grids(level):
    g = base_grids(level)
    for m, (_, _, _, _, by_level) in EXTRA.items():
        g[m] = [(s, p) for s in S_FULL for p in P_FULL] if level == "full" else by_level.get(level, by_level["default"])
    return g

def base_grids(level):
    if level == "quick":
        g = [(1.5, 1.0), (2.0, 1.0), (1.0, 1.26), (1.0, 0.8), (1.5, 1.26), (0.5, 1.0), (4.0, 2.0)]
        return {"vibrato": g, "phases": [(2.0, 4.0), (2.0, 2.0), (1.0, 4.0), (1.5, 1.26)],
                "onset": [(0.5, 1.0), (1.0, 0.7), (0.8, 0.8), (1.0, 0.25), (4.0, 1.0), (1.0, 2.0)],
                "clipstart": [(0.5, 1.0), (1.0, 0.5), (0.5, 0.5), (4.0, 1.0), (2.0, 2.0), (0.25, 4.0)],
                "clipend": [(1.0, 0.5), (1.0, 0.25), (0.5, 0.5), (2.0, 1.0)],
                "bursts": [(1.0, 0.25), (0.5, 0.5), (0.25, 1.0), (1.5, 1.0)],
                "clicks": [(2.0, 4.0), (4.0, 2.0), (1.5, 1.0), (1.0, 1.0)],
                "speech": [(1.0, 1.26), (1.5, 1.0), (0.8, 0.8), (2.0, 2.0)],
                "largeonset": [(4.0, 1.26), (4.0, 4.0)], "largeclicks": [(3.0, 3.0), (4.0, 4.0)],
                "harmonic": [(4.0, 4.0), (4.0, 2.0), (2.0, 4.0), (1.0, 0.5)],
                "pairs": [(1.5, 2.0), (1.0, 4.0), (2.0, 2.0), (0.5, 0.5)]}
    if level == "full":
        g = [(s, p) for s in S_FULL for p in P_FULL]
        return {k: g for k in ("vibrato", "phases", "onset", "clipstart", "clipend", "bursts", "clicks", "speech", "harmonic", "pairs")} | \
               {"largeonset": LARGE_FACTORS, "largeclicks": LARGE_FACTORS}
    S, P = (0.5, 1.0, 1.5, 2.0, 4.0), (0.5, 1.0, 1.26, 2.0)
    g = [(s, p) for s in S for p in P]
    return {"vibrato": g + [(1.0, 0.8), (1.0, 0.25), (1.0, 4.0), (0.25, 1.0)],
            "phases": [(s, p) for s in (0.5, 1.0, 2.0) for p in (0.5, 1.26, 2.0, 4.0)],
            "onset": [(s, p) for s in (0.5, 1.0, 2.0, 4.0) for p in (0.25, 0.7, 1.0, 2.0)] + [(0.8, 0.8), (4.0, 4.0)],
            "clipstart": [(s, p) for s in (0.25, 0.5, 1.0, 2.0, 4.0) for p in (0.25, 0.5, 1.0, 2.0, 4.0)],
            "clipend": [(s, p) for s in (0.5, 1.0, 2.0) for p in (0.25, 0.5, 1.0)],
            "bursts": [(s, p) for s in (0.25, 0.5, 1.0, 2.0, 4.0) for p in (0.25, 0.5, 1.0, 2.0, 4.0)],
            "clicks": [(s, p) for s in (0.5, 1.0, 2.0, 4.0) for p in (0.5, 1.0, 2.0, 4.0)],
            "speech": [(s, p) for s in (0.5, 1.0, 1.5, 2.0) for p in (0.5, 0.8, 1.26, 2.0)],
            "largeonset": LARGE_FACTORS, "largeclicks": LARGE_FACTORS,
            "harmonic": [(s, p) for s in (0.5, 1.0, 2.0, 4.0) for p in (0.25, 0.5, 1.26, 2.0, 4.0)],
            "pairs": [(s, p) for s in (0.25, 0.5, 1.0, 1.5, 2.0, 4.0) for p in (0.5, 1.26, 2.0, 4.0)]}

ONSET_QUANTITIES = {"accent dB": (0.5, "low"), "dip dB": (0.5, "high"), "time ms": (0.5, "abs")}
# measure -> modes, and per quantity: (tolerance, sense) with sense "abs" (closer to 0 is better),
# "low" (lower is better) or "high" (higher is better)
QUANT = {
    "vibrato": (("off", "on", "dlg"), {"lag ms": (0.5, "abs"), "cents p90": (0.5, "low")}),
    "phases": (("off", "on"), {"level dB": (0.1, "abs"), "cents": (0.02, "abs")}),
    "onset": (("off", "on", "dlg"), ONSET_QUANTITIES),
    "clipstart": (("off", "on", "dlg"), ONSET_QUANTITIES),
    "clipend": (("off", "on"), {"worst dB": (0.5, "low"), "end dB": (0.5, "low")}),
    "bursts": (("off", "on", "dlg"), {"loss dB": (1.0, "high"), "gain dB": (1.0, "abs"), "band dB": (1.0, "high")}),
    "clicks": (("off", "on", "dlg"), {"err ms": (0.5, "abs"), "median ms": (0.5, "abs")}),
    "largeonset": (("off", "on", "dlg"), ONSET_QUANTITIES),
    "largeclicks": (("off", "on", "dlg"), {"err ms": (0.5, "abs"), "median ms": (0.5, "abs")}),
    "speech": (("off", "on", "dlg"), {"cents p90": (0.5, "low")}),
    "dlgfade": (("dlg",), dict(ONSET_QUANTITIES, **{"pre dB": (0.5, "low")})),
    "dlgend": (("dlg",), {"worst dB": (0.5, "low"), "end dB": (0.5, "abs")}),
    "slowfade": (("off", "on", "dlg"), {"ramp dB": (0.5, "abs")}),
    "fadeclick": (("off", "on", "dlg"), {"start ms": (1.0, "abs"), "pre dB": (2.0, "low")}),
    "harmonic": (("off", "on"), {"pre dB": (1.0, "low"), "low dB": (0.5, "abs")}),
    "pairs": (("off", "on"), {"lag ms": (0.3, "abs")}),
}
QUANT["stereo"] = (("off", "on", "dlg"), {"hf dBFS": (3.0, "low"), "loss dB": (1.0, "high")})

def worse(before, after, tol, sense):
    if sense == "abs": return abs(after) - abs(before) > tol
    if sense == "low": return after - before > tol
    return before - after > tol

# ------------------------------------------------------------------------------------ main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--before"); ap.add_argument("--before-bin")
    ap.add_argument("--after"); ap.add_argument("--after-bin")
    lv = ap.add_mutually_exclusive_group()
    lv.add_argument("--quick", action="store_true"); lv.add_argument("--full", action="store_true")
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--only", help="comma-separated measures: " + ",".join(QUANT))
    ap.add_argument("--modes", help="comma-separated modes to run: off,on,dlg")
    ap.add_argument("--no-fail", action="store_true")
    a = ap.parse_args()
    if a.before is None and a.before_bin is None: a.before = "main"
    bins = {"before": resolve(a.before, a.before_bin, None), "after": resolve(a.after, a.after_bin, "build/long")}
    for k, (b, name) in bins.items():
        if not os.path.exists(b): sys.exit(f"no pliventa-render at {b}")
        print(f"{k}: {name}")

    work = tempfile.mkdtemp(prefix="plv-regression-"); atexit.register(shutil.rmtree, work, True)
    inputs = {"vibrato": vibrato_signal(), "clipend-tone": bright_signal(4), "clipend-tone3": bright_signal(3.1),
              "clipend-noise": noise_signal(),
              "bursts": bursts_signal(), "clicks": clicks_signal(), "speech": speech_signal()}
    for seed in PHASE_SEEDS: inputs[f"phases-{seed}"] = phases_signal(seed)
    for v in onset_variants(): inputs["onset-" + v] = onset_signal(*onset_of_variant(v))
    for f in FADES: inputs[f"clipstart-{f}ms"] = clipstart_signal(f)
    for m, (make_inputs, *_rest) in EXTRA.items():
        if not a.only or m in a.only.split(","): inputs.update(make_inputs())
    inputs["stereo"] = stereo_signal()
    for f in LARGE_FADES: inputs[f"onset-{f}ms"] = onset_signal(f, 440)
    for v in HARMONIC_VARIANTS: inputs[harmonic_key(v)] = harmonic_signal(v)
    for lo, hi in PAIRS: inputs["pairs-" + pair_variant(lo, hi)] = pair_signal(lo, hi)
    paths = {}
    for k, x in inputs.items():
        paths[k] = os.path.join(work, k + ".wav"); write(paths[k], x)
    click_bias = click_starts(inputs["clicks"], 1.0)

    which = a.only.split(",") if a.only else list(QUANT)
    modes_on = a.modes.split(",") if a.modes else list(MODES)
    grid = grids("quick" if a.quick else "full" if a.full else "default")
    grid["stereo"] = stereo_grid("quick" if a.quick else "default")
    jobs = []   # (measure, variant, mode, s, p)
    variants = {"vibrato": [""], "phases": [f"rng{s}" for s in PHASE_SEEDS], "onset": onset_variants(),
                "clipstart": [f"{f}ms" for f in FADES],
                "clipend": ["tone", "tone3", "noise"], "bursts": [""], "clicks": [""], "speech": [""],
                "largeonset": [f"{f}ms" for f in LARGE_FADES], "largeclicks": [""],
                "harmonic": list(HARMONIC_VARIANTS), "pairs": [pair_variant(lo, hi) for lo, hi in PAIRS]}
    variants.update({m: e[1] for m, e in EXTRA.items()})
    variants["stereo"] = [""]
    for m in which:
        for mode in QUANT[m][0]:
            if mode not in modes_on: continue
            for v in variants[m]:
                for s, p in grid[m]: jobs.append((m, v, mode, s, p))

    def render(side, m, v, mode, s, p):
        binary = bins[side][0]
        key = EXTRA[m][2](v) if m in EXTRA else \
              {"phases": f"phases-{v[3:]}", "onset": f"onset-{v}", "largeonset": f"onset-{v}", "clipstart": f"clipstart-{v}",
               "clipend": f"clipend-{v}", "largeclicks": "clicks", "pairs": f"pairs-{v}",
               "harmonic": harmonic_key(v)}.get(m, m)
        out = os.path.join(work, f"{side}-{m}-{v}-{mode}-{s}-{p}.wav")
        plugin = os.path.join(os.path.dirname(binary), "..", "plugin", "processor", "pliventaAAX.so")
        cmd = [binary, "--quiet", "--stretch", str(s), "--pitch", str(p)] + MODES[mode]
        if os.path.exists(plugin): cmd += ["--plugin", plugin]
        r = subprocess.run(cmd + [paths[key], out], capture_output=True, text=True)
        if r.returncode != 0 or not os.path.exists(out):
            return None
        y = wavfile.read(out)[1].astype(np.float64); os.remove(out)
        if m == "stereo": return measure_stereo(y, s, p, inputs["stereo"])
        if y.ndim > 1: y = y[:, 0]
        if m in EXTRA: return EXTRA[m][3](y, s, p, v, inputs)
        if m == "vibrato": return measure_vibrato(y, s, p)
        if m == "phases": return measure_phases(y, s, p)
        if m in ("onset", "largeonset"):
            fade, hz, shift = onset_of_variant(v)
            return measure_onset(y, s, p, fade, hz, lead=0.5 + shift / 1000)
        if m == "clipstart": return measure_onset(y, s, p, onset_of_variant(v)[0], CLIPSTART_HZ, lead=0.0)
        if m == "clipend": return measure_clipend(y, v[:4])
        if m == "bursts": return measure_bursts(y, s, p, inputs["bursts"])
        if m in ("clicks", "largeclicks"): return measure_clicks(y, s, p, click_bias)
        if m == "harmonic": return measure_harmonic(y, s)
        if m == "pairs": return measure_pair(y, s, p, *pair_of_variant(v))
        return measure_speech(y, s, p)

    tasks = [(side,) + j for j in jobs for side in ("before", "after")]
    with ThreadPoolExecutor(a.j) as ex:
        res = list(ex.map(lambda t: render(*t), tasks))
    results = {t: r for t, r in zip(tasks, res)}

    flagged = 0; failed = 0
    for m in which:
        print(f"\n== {m}")
        print(f"{'mode':4} {'variant':7} {'stretch':>7} {'pitch':>5} {'quantity':10} {'before':>9} {'after':>9} {'delta':>8}  tol")
        for (mm, v, mode, s, p) in jobs:
            if mm != m: continue
            b, af = results[("before", m, v, mode, s, p)], results[("after", m, v, mode, s, p)]
            for q, (tol, sense) in QUANT[m][1].items():
                if b is None or af is None:
                    failed += 1
                    print(f"{mode:4} {v:7} {s:7g} {p:5g} {q:10} {'render failed' if b is None else ''}{'' if af is not None else ' after render failed'}")
                    continue
                bv, av = b[q], af[q]; bad = bool(worse(bv, av, tol, sense)) or (np.isnan(av) and not np.isnan(bv))
                flagged += bad
                print(f"{mode:4} {v:7} {s:7g} {p:5g} {q:10} {bv:9.2f} {av:9.2f} {av - bv:+8.2f}  {tol:g}{'  WORSE' if bad else ''}")
    print(f"\n{flagged} worse than before beyond tolerance, {failed} failed renders")
    if (flagged or failed) and not a.no_fail: sys.exit(1)

if __name__ == "__main__":
    main()
