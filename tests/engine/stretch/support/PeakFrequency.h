#pragma once
// Precise frequency measurement of steady tones: the peak of the Blackman-windowed spectrum,
// found on the continuous frequency axis (the limit of an infinitely zero-padded FFT).

#include <vector>

namespace protest
{

/// Frequency (Hz) of the largest spectral peak of signal[start, start + length) within
/// [lowHz, highHz], Blackman-windowed, located to a small fraction of a cent.
double peakFrequency (const float* signal, int start, int length, double sampleRate, double lowHz, double highHz);

/// Fundamental of a harmonic tone from its first `partials` partials near multiples of
/// `expectedF0`: the least-squares f0 through the measured partial frequencies, each partial
/// weighted by its power.
double harmonicFundamental (const float* signal, int start, int length, double sampleRate, double expectedF0, int partials);

/// The middle `fraction` of a signal of `frames` frames: first frame and length.
struct Span
{
    int start = 0;
    int length = 0;
};
Span middleSpan (int frames, double fraction);

} // namespace protest
