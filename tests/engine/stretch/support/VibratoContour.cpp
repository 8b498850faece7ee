/*
 * Reads how a partial's pitch moves over time, measures how late one such contour runs against
 * another, and makes the vibrato tone to try it on. Contours from frequencyDeviation go in pairs
 * to contourLagMs; both should use the same averageFrames, since each point describes the signal
 * averageFrames after its nominal place and only equal delays cancel. The level functions work on
 * the signals themselves, over the same middle share.
 */
#include "engine/stretch/support/VibratoContour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace protest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// A fifth is dropped at each end: of 10 frames, 2 to 7 count. An empty signal gives 0.
double middleRms (const std::vector<float>& y)
{
    const size_t from = y.size() / 5, to = y.size() - y.size() / 5;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (y[i]) * y[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}
} // namespace

// Running sums give each moving average as one difference, whatever its length. A tone at 444.4 Hz
// read with hz 440 gives 0.01. Signals shorter than twice averageFrames give an empty contour.
std::vector<double> frequencyDeviation (const std::vector<float>& y, double sampleRate, double hz, int averageFrames)
{
    const int length = std::max (1, averageFrames);
    const int n = static_cast<int> (y.size());
    std::vector<std::complex<double>> sum (static_cast<size_t> (n + 1));
    for (int i = 0; i < n; ++i)
        sum[i + 1] = sum[i] + static_cast<double> (y[i]) * std::polar (1.0, -2.0 * pi * hz * i / sampleRate);
    // The running phase of the averaged signal, one step per frame.
    std::vector<double> phase (1, 0.0);
    // The angle between neighbouring averages is a small step, so adding the steps up needs no
    // phase unwrapping.
    for (int i = 0; i + length + 1 <= n; ++i)
        phase.push_back (phase.back() + std::arg ((sum[i + length + 1] - sum[i + 1]) * std::conj (sum[i + length] - sum[i])));
    std::vector<double> d;
    for (int i = 0; i + length < static_cast<int> (phase.size()); i += contourDecimation)
        d.push_back ((phase[i + length] - phase[i]) / length * sampleRate / (2.0 * pi * hz));
    return d;
}

double contourLagMs (const std::vector<double>& reference, const std::vector<double>& follower, double sampleRate,
                     double vibratoHz, float stretch)
{
    const int n = static_cast<int> (std::min (reference.size(), follower.size()));
    const int reach = static_cast<int> (0.45 / vibratoHz * stretch * sampleRate / contourDecimation);
    // The extra margin of reach keeps follower[i + k] within the middle part at every shift.
    const int start = n / 5 + reach, end = n - n / 5 - reach;
    if (reach < 1 || end <= start)
        return 1.0e9;
    std::vector<double> score (static_cast<size_t> (2 * reach + 1));
    for (int k = -reach; k <= reach; ++k)
    {
        double s = 0.0;
        for (int i = start; i < end; ++i)
            s += reference[i] * follower[i + k];
        score[k + reach] = s;
    }
    // The ends are left out so that the best score has a neighbour on both sides for the parabola.
    int best = 1;
    for (int j = 1; j < 2 * reach; ++j)
        if (score[j] > score[best])
            best = j;
    const double l = score[best - 1], m = score[best], r = score[best + 1];
    // Scores 2, 4, 3 put the peak 1/6 of a point later; without a true maximum the whole point
    // stands.
    const double fraction = l - 2.0 * m + r < 0.0 ? 0.5 * (l - r) / (l - 2.0 * m + r) : 0.0;
    return (best - reach + fraction) * contourDecimation / sampleRate * 1000.0;
}

double middleLevelDb (const std::vector<float>& y, const std::vector<float>& reference)
{
    // Keeps silence finite: a silent render against an RMS of 0.1 reads -220 dB.
    constexpr double floor = 1e-12;
    return 20.0 * std::log10 (std::max (middleRms (y), floor) / std::max (middleRms (reference), floor));
}

void expectMiddleLevelWithin (const std::vector<float>& y, const std::vector<float>& reference, double lowestDb,
                              double highestDb)
{
    const double db = middleLevelDb (y, reference);
    EXPECT_GE (db, lowestDb) << "level of the render's middle 60 % against the reference's (dB)";
    EXPECT_LE (db, highestDb) << "level of the render's middle 60 % against the reference's (dB)";
}

std::vector<float> twoPartialVibrato (int frames, double sampleRate, double vibratoHz)
{
    constexpr double twoPi = 6.283185307179586;
    const double depth = std::pow (2.0, 60.0 / 1200.0) - 1.0;
    std::vector<float> x (static_cast<size_t> (std::max (0, frames)));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = static_cast<float> (0.3 * std::sin (440.0 * phase) + 0.3 * std::sin (3520.0 * phase));
        // Both partials are multiples of one accumulated phase, so they share the same relative
        // deviation, about 3.5 % at its peak, and the waveform has no jumps.
        phase += twoPi * (1.0 + depth * std::sin (twoPi * vibratoHz * static_cast<double> (i) / sampleRate)) / sampleRate;
    }
    return x;
}

} // namespace protest
