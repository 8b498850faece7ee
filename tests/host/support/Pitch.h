/*
 * Estimates the pitch of a stretch of samples and makes harmonic tones of known pitch. The
 * estimate correlates the stretch with later copies of itself, picks the first strong peak among
 * the lags and refines it between samples. A result of 0 means that no pitch could be measured.
 */
#pragma once
// Measuring rendered signals: fundamental frequency by normalised autocorrelation.

#include <cmath>
#include <vector>

namespace plv_test
{

/// The fundamental (Hz) of `frames` samples from `start`, searched between lo and hi Hz.
inline double estimateF0 (const std::vector<float>& x, std::size_t start, std::size_t frames, double rate, double lo = 60.0,
                          double hi = 1000.0)
{
    // At 48000 Hz the default limits give lags 48 to 800. The rate must be at least hi, or minLag
    // becomes 0 and the loop below starts at a negative index.
    const int minLag = static_cast<int> (rate / hi), maxLag = static_cast<int> (rate / lo);
    if (start + frames + static_cast<std::size_t> (maxLag) > x.size())
        return 0.0;
    std::vector<double> r (static_cast<std::size_t> (maxLag + 2), 0.0);
    double energy = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        energy += static_cast<double> (x[start + i]) * x[start + i];
    if (energy <= 0.0)
        return 0.0;
    // One lag beyond each limit is computed, because the peak test and the interpolation read both
    // neighbours.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0, lagged = 0.0;
        for (std::size_t i = 0; i < frames; ++i)
        {
            sum += static_cast<double> (x[start + i]) * x[start + i + static_cast<std::size_t> (lag)];
            lagged += static_cast<double> (x[start + i + static_cast<std::size_t> (lag)]) * x[start + i + static_cast<std::size_t> (lag)];
        }
        // Dividing by the energy of both windows makes the value independent of level; the tiny
        // term avoids 0 / 0 when the later window is silent.
        r[static_cast<std::size_t> (lag)] = sum / std::sqrt (energy * lagged + 1e-30);
    }
    // The first lag whose correlation comes close to the best is the period (not a multiple).
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, r[static_cast<std::size_t> (lag)]);
    int chosen = minLag;
    // A 200 Hz tone at 48000 Hz peaks at lags 240, 480 and 720 alike; taking 240 avoids reporting
    // 100 Hz. Without a match, minLag stays.
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[static_cast<std::size_t> (lag)] >= 0.9 * best && r[static_cast<std::size_t> (lag)] >= r[static_cast<std::size_t> (lag - 1)]
            && r[static_cast<std::size_t> (lag)] >= r[static_cast<std::size_t> (lag + 1)])
        {
            chosen = lag;
            break;
        }
    const double a = r[static_cast<std::size_t> (chosen - 1)], b = r[static_cast<std::size_t> (chosen)], c = r[static_cast<std::size_t> (chosen + 1)];
    const double denominator = a - 2.0 * b + c;
    // The vertex of a parabola through the three points: 0.8, 1.0, 0.9 gives a shift of about 0.17
    // towards the higher neighbour.
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return rate / (chosen + shift);
}

/// A harmonic tone: `harmonics` partials of 1/k amplitude.
inline std::vector<float> harmonicTone (double f0, double rate, std::size_t frames, int harmonics = 6, double amplitude = 0.3)
{
    std::vector<float> x (frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        double s = 0.0;
        // Keep f0 * harmonics below half the rate, or the upper partials alias.
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin (2.0 * 3.14159265358979323846 * f0 * k * static_cast<double> (i) / rate) / k;
        x[i] = static_cast<float> (amplitude * s);
    }
    return x;
}

} // namespace plv_test
