#!/usr/bin/python3
"""Prints the second-order Butterworth sections (bilinear transform with pre-warping) that
the equaliser's low-pass and high-pass must reproduce, as rows of the table in
EqualiserTest.cpp: { type, sample rate, cut-off, b0, b1, b2, a1, a2 }."""
from scipy.signal import butter

cases = [(11025, 4000.0), (11025, 1000.0), (11025, 300.0), (44100, 100.0), (48000, 12000.0), (96000, 2500.0)]
for kind, code in (("low", 3), ("high", 4)):
    for fs, fc in cases:
        b, a = butter(2, fc, btype=kind, fs=fs)
        values = ", ".join("%.12e" % v for v in (*b, a[1], a[2]))
        print("    { %d, %d, %.1f, %s }," % (code, fs, fc, values))
