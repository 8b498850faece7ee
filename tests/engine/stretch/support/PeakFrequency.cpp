/*
 * Measures tone frequencies by evaluating the spectrum at freely chosen frequencies instead of
 * fixed FFT bins. A block is windowed once, then peakOf calls power again and again while it
 * narrows in on the maximum. harmonicFundamental repeats that search around each partial and fits
 * one fundamental through the results.
 */
#include "engine/stretch/support/PeakFrequency.h"

#include <algorithm>
#include <cmath>

namespace protest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

struct Windowed
{
    std::vector<double> x;
};

Windowed blackman (const float* signal, int length)
{
    Windowed w;
    w.x.resize (static_cast<size_t> (length));
    // Dividing by length - 1 makes the window symmetric; the lower bound avoids a division by zero
    // for a single sample.
    const double d = std::max (1, length - 1);
    for (int i = 0; i < length; ++i)
    {
        const double t = 2.0 * pi * i / d;
        w.x[i] = signal[i] * (0.42 - 0.5 * std::cos (t) + 0.08 * std::cos (2.0 * t));
    }
    return w;
}

// |X(f)|^2 of the windowed block by a rotating phasor (the DTFT at one frequency).
double power (const Windowed& w, double hz, double sampleRate)
{
    // The phasor is advanced by one complex multiplication per sample, which saves a sine and
    // cosine call each time.
    const double step = 2.0 * pi * hz / sampleRate;
    const double cs = std::cos (step), sn = std::sin (step);
    double c = 1.0, s = 0.0, re = 0.0, im = 0.0;
    for (size_t i = 0; i < w.x.size(); ++i)
    {
        re += w.x[i] * c;
        im -= w.x[i] * s;
        const double nc = c * cs - s * sn;
        s = s * cs + c * sn;
        c = nc;
        // Rounding slowly changes the phasor's length, so it is brought back to 1 every 1024
        // samples.
        if ((i & 1023) == 1023)
        {
            const double m = std::sqrt (c * c + s * s);
            c /= m;
            s /= m;
        }
    }
    return re * re + im * im;
}

double peakOf (const Windowed& w, double sampleRate, double lowHz, double highHz)
{
    // A coarse grid of a quarter bin finds the main lobe; parabolas on the log power then
    // close in with shrinking spacing.
    const double bin = sampleRate / static_cast<double> (w.x.size());
    // Any real power beats -1, so the first grid point is always taken.
    double best = lowHz, bestPower = -1.0;
    for (double f = lowHz; f <= highHz; f += 0.25 * bin)
    {
        const double p = power (w, f, sampleRate);
        if (p > bestPower)
        {
            bestPower = p;
            best = f;
        }
    }
    double delta = 0.25 * bin;
    // The spacing shrinks fourfold each round. Starting from 2.5 Hz near 440 Hz, it falls below
    // the limit of 0.000044 Hz after 8 rounds.
    for (int round = 0; round < 12 && delta > 1e-7 * best; ++round)
    {
        const double a = std::log (power (w, best - delta, sampleRate) + 1e-300);
        const double b = std::log (power (w, best, sampleRate) + 1e-300);
        const double c = std::log (power (w, best + delta, sampleRate) + 1e-300);
        const double curve = a - 2.0 * b + c;
        // Only a negative curvature means a maximum; otherwise the centre stays and just the
        // spacing shrinks. The move is limited to one spacing so that a nearly flat parabola can't
        // throw the estimate far away.
        const double offset = curve < 0.0 ? 0.5 * (a - c) / curve : 0.0;
        best += std::max (-1.0, std::min (1.0, offset)) * delta;
        delta *= 0.25;
    }
    return best;
}
} // namespace

double peakFrequency (const float* signal, int start, int length, double sampleRate, double lowHz, double highHz)
{
    return peakOf (blackman (signal + start, length), sampleRate, lowHz, highHz);
}

double harmonicFundamental (const float* signal, int start, int length, double sampleRate, double expectedF0, int partials)
{
    // Each partial counts by its power: partials that formant warping pushed down to the noise
    // floor carry no reliable frequency.
    const Windowed w = blackman (signal + start, length);
    double kf = 0.0, kk = 0.0;
    // The half-partial margin keeps the whole search band, which reaches k + 0.2, below half the
    // sample rate.
    for (int k = 1; k <= partials && (k + 0.5) * expectedF0 < 0.5 * sampleRate; ++k)
    {
        const double f = peakOf (w, sampleRate, (k - 0.2) * expectedF0, (k + 0.2) * expectedF0);
        const double weight = power (w, f, sampleRate);
        // Minimising the weighted squares of f - k f0 gives f0 = sum (w k f) / sum (w k k). Equal
        // weights with 220.5 and 440 Hz give (220.5 + 880) / 5 = 220.1 Hz.
        kf += weight * k * f;
        kk += weight * k * k;
    }
    return kk > 0.0 ? kf / kk : 0.0;
}

Span middleSpan (int frames, double fraction)
{
    Span s;
    s.length = static_cast<int> (frames * fraction);
    s.start = (frames - s.length) / 2;
    return s;
}

} // namespace protest
