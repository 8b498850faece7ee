"""The interpolated spectral peak the pitch scripts beside this file share: a lobe found on an
8x zero-padded FFT, then parabolas on the log power of the exact transform at shrinking
spacings (far below a hundredth of a cent on steady tones)."""
import numpy as np

RATE = 44100


def transform(w, hz):
    """The exact transform of w at hz (rate RATE)."""
    return np.dot(w, np.exp(-2j * np.pi * hz * np.arange(len(w)) / RATE))


def power(w, hz):
    return abs(transform(w, hz)) ** 2


def peak(w, low, high):
    """The frequency of w's strongest component between low and high Hz."""
    padded = 1 << int(np.ceil(np.log2(len(w) * 8)))
    spectrum = np.abs(np.fft.rfft(w, padded)) ** 2
    hz = np.arange(len(spectrum)) * RATE / padded
    inside = np.where((hz >= low) & (hz <= high))[0]
    best = hz[inside[np.argmax(spectrum[inside])]]
    delta = RATE / padded / 2
    for _ in range(12):
        a, b, c = (np.log(power(w, best + o) + 1e-300) for o in (-delta, 0.0, delta))
        curve = a - 2 * b + c
        if curve < 0:
            best += max(-1.0, min(1.0, 0.5 * (a - c) / curve)) * delta
        delta *= 0.3
    return best
