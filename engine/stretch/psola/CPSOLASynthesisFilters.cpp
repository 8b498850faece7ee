#include "engine/stretch/psola/CPSOLASynthesisPrivate.h"

#include <algorithm>
#include <cmath>

namespace PSOLASynthForPliventaProV3
{
namespace
{
// The filter for a kept or lowered pitch: a steep stop (beta 9) above 231/256 of the band.
constexpr double keepKaiserBeta = 9.0, keepCutoff = 0.90234375;
// The raised-pitch filter: a gentler window over its ten zero crossings, cut lower so that it
// stops before the band's edge divided by the pitch (raiseZeroCrossings).
constexpr double raiseKaiserBeta = 7.0, raiseCutoff = 0.78;
constexpr double pi = 3.14159265358979323846;
// The fractional read's eight taps: a moderate window, flat over most of the band.
constexpr double fractionKaiserBeta = 5.0;
// The Bessel series stops where a term no longer changes a double's sum, or after this many.
constexpr int besselTerms = 500;
constexpr double besselPrecision = 1e-21;

double besselI0 (double y)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < besselTerms; ++k)
    {
        const double f = (y * 0.5) / k;
        term *= f * f;
        sum += term;
        if (term < besselPrecision * sum)
            break;
    }
    return sum;
}

// One wing of a Kaiser-windowed sinc, filterOversampling entries per zero crossing, and the
// differences between neighbouring entries for linear interpolation.
void buildSincTable (float* table, float* difference, int length, double beta, double cutoff)
{
    const double i0Beta = besselI0 (beta);
    table[0] = static_cast<float> (cutoff);
    for (int i = 1; i < length; ++i)
    {
        const double x = static_cast<double> (i) / filterOversampling;
        const double r = static_cast<double> (i) / (length - 1);
        const double kaiser = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        table[i] = static_cast<float> (kaiser * std::sin (pi * x * cutoff) / (pi * x));
    }
    for (int i = 0; i < length - 1; ++i)
        difference[i] = table[i + 1] - table[i];
    difference[length - 1] = 0.0f;
}
} // namespace

void CPSOLASynthesis::buildTables()
{
    buildSincTable (filterTable, filterDifference, filterLength, keepKaiserBeta, keepCutoff);

    const double i0Fraction = besselI0 (fractionKaiserBeta);
    const int before = fractionTapCount / 2 - 1;
    for (int q = 0; q <= fractionSteps; ++q)
    {
        const double phase = static_cast<double> (q) / fractionSteps;
        double taps[fractionTapCount], sum = 0.0;
        for (int t = 0; t < fractionTapCount; ++t)
        {
            const double d = (t - before) - phase;
            const double r = d / (fractionTapCount / 2);
            const double kaiser = besselI0 (fractionKaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Fraction;
            taps[t] = (d == 0.0 ? 1.0 : std::sin (pi * d) / (pi * d)) * kaiser;
            sum += taps[t];
        }
        for (int t = 0; t < fractionTapCount; ++t)
            fractionTable[q * fractionTapCount + t] = static_cast<float> (taps[t] / sum);
    }

    for (int i = 0; i < windowLength; ++i)
    {
        const double s = std::sin (i * (pi / 2.0) / (windowLength - 1));
        window[i] = static_cast<float> (s * s * s);
    }
}

void CPSOLASynthesis::buildRaiseTable()
{
    if (raiseTableBuilt || raiseTable == nullptr)
        return;
    buildSincTable (raiseTable, raiseDifference, raiseLength, raiseKaiserBeta, raiseCutoff);
    raiseTableBuilt = true;
}

// Rebuilt only when the pitch's filter step changes: the render sets the factors before every
// block, mostly to the values they have.
void CPSOLASynthesis::buildPhaseRows()
{
    const bool raising = pitch > 1.0f;
    if (phaseRows == nullptr || (rowsPitchStep == pitchStep && rowsRaising == raising))
        return;
    rowsPitchStep = pitchStep;
    rowsRaising = raising;
    const float* table = raising ? raiseTable : filterTable;
    const float* difference = raising ? raiseDifference : filterDifference;
    const long length = raising ? raiseLength : filterLength;
    const double step = pitchStep;  // filter-table entries per source frame, in 128ths
    const double leftLimit = length * 128.0, rightLimit = (length - 1) * 128.0;
    // Beyond pitch 4, outside the factors the plug-in offers, the farthest taps are left out.
    constexpr int wing = maxInterpolationTaps / 2;
    rowLeft = std::min (wing, static_cast<int> (std::ceil (leftLimit / step)) + 1);
    const int right = std::min (wing, static_cast<int> (std::ceil (rightLimit / step)) + 1);
    rowLength = rowLeft + right;
    for (int r = 0; r <= phaseRowCount; ++r)
    {
        const double phase = static_cast<double> (r) / phaseRowCount;
        float* row = phaseRows + r * maxInterpolationTaps;
        for (int k = 0; k < rowLength; ++k)
        {
            const int m = k - rowLeft + 1;  // source frame m after floor(t)
            const double q = (m <= 0 ? phase - m : m - phase) * step;
            if (q >= (m <= 0 ? leftLimit : rightLimit))
            {
                row[k] = 0.0f;
                continue;
            }
            const long e = static_cast<long> (q / 128.0);
            row[k] = table[e] + static_cast<float> ((q - e * 128.0) / 128.0) * difference[e];
        }
    }
    for (int r = 0; r < phaseRowCount; ++r)
        for (int k = 0; k < rowLength; ++k)
            phaseRowSteps[r * maxInterpolationTaps + k]
                = phaseRows[(r + 1) * maxInterpolationTaps + k] - phaseRows[r * maxInterpolationTaps + k];
}

} // namespace PSOLASynthForPliventaProV3
