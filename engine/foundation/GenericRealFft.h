#pragma once

/// Portable single-precision real FFT of n = 2^k points (n >= 4), in place, with the
/// packed layout: a[0] = bin 0, a[1] = bin n/2, then the real and imaginary parts of bins
/// 1 to n/2-1. The forward transform is X[k] = sum of x[j] e^(-2 pi i j k / n), unscaled
/// (sign 1). The inverse (sign -1) takes a packed spectrum and yields n/2 times the signal.
///
/// `bitReversal` (realFftBitReversalInts(n) ints) records in its first two elements the
/// sizes of the tables built so far; set element 0 to 0 before the first call. The tables
/// in `cosSinTable` (realFftTableFloats(n) floats) are built on the first call for a size
/// and reused afterwards, so a transform allocates nothing and computes no sine.
/// Other sizes leave `a` unchanged.
void realFFT (int n, int sign, float* a, int* bitReversal, float* cosSinTable);

int realFftBitReversalInts (int n);
int realFftTableFloats (int n);

/// The number of bits needed for n, minus 1 when n is a power of two (log2 of a power of
/// two); 0 for n < 2.
int log2Ceil (int n);
/// n when n is a power of two, else the next larger one; 1 for n < 1, 0 when the result
/// would not fit an int.
int nextPowerOfTwo (int n);
