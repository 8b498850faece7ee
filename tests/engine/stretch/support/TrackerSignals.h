#pragma once
// Synthetic voiced signals for the pitch-tracker tests and measurements: harmonic tones with
// white noise at a given signal-to-noise ratio, and tones whose odd harmonics are weakened
// (an octave trap for harmonic estimators).

#include <cmath>
#include <random>
#include <vector>

namespace trackersignals
{

/// 0.3 x sum of harmonics k f0 below 0.45 x rate with amplitudes 1/k (odd harmonics scaled
/// by `oddGain`), plus Gaussian noise at `snrDb` (no noise when snrDb is above 200).
inline std::vector<float> voicedTone (double f0, int frames, double rate, double snrDb, unsigned seed = 1,
                                      double oddGain = 1.0)
{
    const double pi = 3.14159265358979323846;
    std::vector<float> x (static_cast<size_t> (frames));
    double power = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 40 && k * f0 < 0.45 * rate; ++k)
            s += (k % 2 == 1 ? oddGain : 1.0) * std::sin (2.0 * pi * k * f0 * i / rate) / k;
        x[static_cast<size_t> (i)] = static_cast<float> (0.3 * s);
        power += 0.09 * s * s;
    }
    if (snrDb <= 200.0)
    {
        power /= std::max (1, frames);
        std::mt19937 rng (seed);
        std::normal_distribution<double> noise (0.0, std::sqrt (power / std::pow (10.0, snrDb / 10.0)));
        for (auto& v : x)
            v += static_cast<float> (noise (rng));
    }
    return x;
}

/// Gaussian noise of the given RMS.
inline std::vector<float> whiteNoise (int frames, double rms, unsigned seed = 2)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, rms);
    std::vector<float> x (static_cast<size_t> (frames));
    for (auto& v : x)
        v = static_cast<float> (noise (rng));
    return x;
}

} // namespace trackersignals
