#include "engine/stretch/psola/CPSOLAAnalysisPrivate.h"
#include "engine/stretch/psola/PSOLASpans.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Two frames a period apart whose cross spectrum holds less than this share of their energies
// (a normalised likeness) are no repeat of one waveform (noise, an onset, a glide).
constexpr double frameMatch = 0.9;
// Partials this far below the loudest (-80 dB) carry too little of the phase to weigh in.
constexpr float partialFloor = 1e-4f;
// The whole period is the nearest whole frame count: the fraction it falls short lies within a frame.
constexpr double largestResidual = 1.0;
// The one shift must explain this share of the partials' weight, not only their mean phase.
constexpr double phaseFit = 0.9;

// The per-bin sums of the fractional period, over the bins `begin` to `end` - 1 of a cross
// spectrum. Bin begin + i adds to lane i % 4 and the lanes add up in one order, with the
// vector extension (four bins a step) as without it.
constexpr int sumLanes = 4;
#if defined(__GNUC__)
typedef float FourFloats __attribute__ ((vector_size (16)));
typedef int FourInts __attribute__ ((vector_size (16)));
#endif

double laneTotal (const float* lanes)
{
    return static_cast<double> ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
}

// The sum and the largest of the weights `begin` to `end` - 1.
void sumAndLargest (const float* weights, int begin, int end, double& sum, float& largest)
{
    float sums[sumLanes] = {}, most[sumLanes] = {};
    int k = begin;
#if defined(__GNUC__)
    FourFloats s = {}, m = {};
    for (; k + sumLanes <= end; k += sumLanes)
    {
        FourFloats v;
        std::memcpy (&v, weights + k, sizeof v);
        s += v;
        const FourInts larger = v > m;
        m = (FourFloats) (((FourInts) v & larger) | ((FourInts) m & ~larger));
    }
    std::memcpy (sums, &s, sizeof s);
    std::memcpy (most, &m, sizeof m);
#endif
    for (; k < end; ++k)
    {
        const int lane = (k - begin) % sumLanes;
        sums[lane] += weights[k];
        most[lane] = weights[k] > most[lane] ? weights[k] : most[lane];
    }
    sum = laneTotal (sums);
    largest = std::max (std::max (most[0], most[1]), std::max (most[2], most[3]));
}

// Narrows [first, last] to the bins of `weights` above `floor`, four bins at a step while the
// four are all below it. False when none is above it.
bool loudBinRange (const float* weights, float floor, int& first, int& last)
{
    const auto quiet = [weights, floor] (int k)
    { return ! (std::max (std::max (weights[k], weights[k + 1]), std::max (weights[k + 2], weights[k + 3])) > floor); };
    while (first + 3 <= last && quiet (first))
        first += 4;
    while (first <= last && ! (weights[first] > floor))
        ++first;
    while (last - 3 > first && quiet (last - 3))
        last -= 4;
    while (last > first && ! (weights[last] > floor))
        --last;
    return first <= last;
}

struct KeptWeights
{
    double phase = 0.0, bins = 0.0, weight = 0.0;
};

// Weights at or below the floor become zero; the rest add up, times their phase and times
// their bin number.
KeptWeights keepWeightsAbove (float* weights, const float* angle, int begin, int end, float floor)
{
    float phase[sumLanes] = {}, bins[sumLanes] = {}, weight[sumLanes] = {};
    int k = begin;
#if defined(__GNUC__)
    FourFloats p = {}, f = {}, w = {};
    FourFloats bin = { static_cast<float> (begin), static_cast<float> (begin + 1), static_cast<float> (begin + 2),
                       static_cast<float> (begin + 3) };
    const FourFloats lowest = { floor, floor, floor, floor }, four = { 4.0f, 4.0f, 4.0f, 4.0f };
    for (; k + sumLanes <= end; k += sumLanes)
    {
        FourFloats v, phi;
        std::memcpy (&v, weights + k, sizeof v);
        std::memcpy (&phi, angle + k, sizeof phi);
        v = (FourFloats) ((FourInts) v & (v > lowest));
        std::memcpy (weights + k, &v, sizeof v);
        p += v * phi;
        f += v * bin;
        w += v;
        bin += four;
    }
    std::memcpy (phase, &p, sizeof p);
    std::memcpy (bins, &f, sizeof f);
    std::memcpy (weight, &w, sizeof w);
#endif
    for (; k < end; ++k)
    {
        const int lane = (k - begin) % sumLanes;
        const float v = weights[k] > floor ? weights[k] : 0.0f;
        weights[k] = v;
        phase[lane] += v * angle[k];
        bins[lane] += v * static_cast<float> (k);
        weight[lane] += v;
    }
    KeptWeights sums;
    sums.phase = laneTotal (phase);
    sums.bins = laneTotal (bins);
    sums.weight = laneTotal (weight);
    return sums;
}

// The real part of the cross spectrum's bins (pairs from bin 0) of nonzero weight, each
// turned by its bin number times `turn`: the turns of four bins in a row step on by four
// times it at once.
double turnedFit (const float* cross, const float* weights, int begin, int end, double turn)
{
    float turnRe[sumLanes], turnIm[sumLanes], fit[sumLanes] = {};
    const double re1 = std::cos (turn), im1 = std::sin (turn);
    double laneRe = std::cos (begin * turn), laneIm = std::sin (begin * turn);
    for (int lane = 0; lane < sumLanes; ++lane)
    {
        turnRe[lane] = static_cast<float> (laneRe);
        turnIm[lane] = static_cast<float> (laneIm);
        const double nextRe = laneRe * re1 - laneIm * im1;
        laneIm = laneRe * im1 + laneIm * re1;
        laneRe = nextRe;
    }
    const double re2 = re1 * re1 - im1 * im1, im2 = 2.0 * re1 * im1;
    const float stepRe = static_cast<float> (re2 * re2 - im2 * im2), stepIm = static_cast<float> (2.0 * re2 * im2);
    int k = begin;
#if defined(__GNUC__)
    FourFloats tRe, tIm, sum = {};
    std::memcpy (&tRe, turnRe, sizeof tRe);
    std::memcpy (&tIm, turnIm, sizeof tIm);
    const FourFloats zero = {};
    for (; k + sumLanes <= end; k += sumLanes)
    {
        const float* x = cross + 2 * k;
        const FourFloats re = { x[0], x[2], x[4], x[6] }, im = { x[1], x[3], x[5], x[7] };
        FourFloats v;
        std::memcpy (&v, weights + k, sizeof v);
        sum += (FourFloats) ((FourInts) (re * tRe - im * tIm) & (v > zero));
        const FourFloats nextRe = tRe * stepRe - tIm * stepIm;
        tIm = tRe * stepIm + tIm * stepRe;
        tRe = nextRe;
    }
    std::memcpy (fit, &sum, sizeof sum);
    std::memcpy (turnRe, &tRe, sizeof tRe);
    std::memcpy (turnIm, &tIm, sizeof tIm);
#endif
    for (; k < end; ++k)
    {
        const int lane = (k - begin) % sumLanes;
        if (weights[k] > 0.0f)
            fit[lane] += cross[2 * k] * turnRe[lane] - cross[2 * k + 1] * turnIm[lane];
        const float nextRe = turnRe[lane] * stepRe - turnIm[lane] * stepIm;
        turnIm[lane] = turnRe[lane] * stepIm + turnIm[lane] * stepRe;
        turnRe[lane] = nextRe;
    }
    return laneTotal (fit);
}
} // namespace

void CPSOLAAnalysis::allocatePhaseRows()
{
    const int n = defaults.frame;
    phaseSpectra = VectorKernelTable::get().allocZeroed (5 * n);
    float* signs = phaseSpectra + 2 * n;
    for (int i = 0; i < n; ++i)
        signs[i] = i > 1 && i % 2 == 1 ? -1.0f : 1.0f;
}

// The spectrum of the frame `offset` frames into mono (before it: the frames kept in front of
// the last mark), and its energy over bins 1 to n/2 - 1. The frame a mark's measurement ends on
// is the one the next mark's starts from whenever the mark lands on that whole period, and a
// period that jumped is measured again from the same frame: the spectra of the two frames
// used last are kept by input position.
const float* CPSOLAAnalysis::transformAt (int offset, float& energy)
{
    const int n = defaults.frame;
    const long at = monoStart + offset;
    int slot = transformed[0] == at ? 0 : transformed[1] == at ? 1 : -1;
    if (slot < 0)
    {
        slot = lastTransformed == 0 ? 1 : 0;
        transformed[slot] = at;
        phaseFft->forward (phaseSpectra + (3 + slot) * n, mono + offset);
        VectorKernelTable::get().dotProduct (phaseSpectra + (3 + slot) * n + 2, phaseSpectra + (3 + slot) * n + 2,
                                             &transformedEnergy[slot], n - 2);
    }
    lastTransformed = slot;
    energy = transformedEnergy[slot];
    return phaseSpectra + (3 + slot) * n;
}

// How far the period found in whole frames falls short of the waveform's own period: the
// phase by which each partial of the frame `wholePeriod` after `start` (frames from the last
// mark) lags that of the frame at `start`, over its frequency (weighted by the partials'
// levels). NaN when the two frames do not match well enough (noise, an onset, a glide) to
// tell a fraction of a frame.
double CPSOLAAnalysis::fractionalPeriodResidual (int start, int wholePeriod)
{
    const int n = defaults.frame;
    if (phaseFft == nullptr || wholePeriod < 1 || start < -monoKept() || start + wholePeriod + n > monoFill)
        return std::nan ("");
    float* a = phaseSpectra;
    float* b = phaseSpectra + n;
    float energyA = 0.0f, energyB = 0.0f;
    std::copy_n (transformAt (start, energyA), n, a);
    const float* spectrumB = transformAt (start + wholePeriod, energyB);

    // The cross spectrum conj(A) x B goes into a, its magnitude (bin k at b[k]) weighs each
    // bin; all by the vector kernels, as most measurements end at the first test below.
    const auto& vk = VectorKernelTable::get();
    const float* signs = phaseSpectra + 2 * n;
    double weight = 0.0;
    float loudest = 0.0f;
    vk.multiplyInPlace (a, signs, n);
    vk.multiplyPackedInPlace (a, spectrumB, n / 2);
    vk.magnitude (b, a, n / 2);
    sumAndLargest (b, 1, n / 2, weight, loudest);
    if (! (weight > frameMatch * std::sqrt (static_cast<double> (energyA) * energyB)))
        return std::nan ("");

    // Bins far below the loudest carry too little to matter: their weights become zero, and
    // nothing is taken of the bins below the first and above the last loud enough one (a tone
    // leaves most of them out). The phases of the cross spectrum come from the vector kernel
    // (bin k at angle[k], in the half of b the magnitudes leave free): a call of atan2 per bin
    // would cost several per cent of a render. The sums over the bins take four at a time, as a
    // measurement at every mark would otherwise spend more on them than on the transforms.
    const float floor = partialFloor * loudest;
    int first = 1, last = n / 2 - 1;
    if (! loudBinRange (b, floor, first, last))
        return std::nan ("");
    // The kernel's first element is pi: it starts a bin below the first one read.
    float* angle = b + n / 2;
    const int below = std::max (1, first - 1);
    vk.phase (angle + below, a + 2 * below, last + 1 - below);
    const double binToRadians = 2.0 * 3.14159265358979323846 / n;
    const KeptWeights kept = keepWeightsAbove (b, angle, first, last + 1, floor);
    const double weightedFrequency = kept.bins * binToRadians;
    if (! (weightedFrequency > 0.0))
        return std::nan ("");
    const double residual = -kept.phase / weightedFrequency;
    if (! (std::fabs (residual) <= largestResidual))
        return std::nan ("");

    // The shift must explain the phase of every strong partial, not just on average.
    const double fit = turnedFit (a, b, first, last + 1, residual * binToRadians);
    return fit > phaseFit * kept.weight ? residual : std::nan ("");
}

// The correlation finds the period in whole frames, so marks placed a whole period apart walk
// against a waveform whose period is fractional: a grain repeated or skipped by the synthesis
// then lands off the waveform, and the pitch of a stretched periodic sound moves by up to
// several cents. The mark keeps its fraction of a frame from the waveform instead and takes
// the whole frame nearest to it.
//
// Marks are placed by adding up periods, so each interval must take the period about its own
// middle: one taken off it by some frames moves every later mark by that many frames' change
// of the period, and on a vibrato the marks' phase on the waveform moves with the pitch, which
// the synthesis keeps as a lag in its own frames, before the pitch is changed. So each mark
// measures the period about the middle of the interval after the one it places, for the next
// mark to take (unless none was measured: the first mark, or the first after an onset, takes
// its own). A measure taken from the mark on would lie half a frame less a period past the
// middle of the interval it places, and the marks' phase would lag the pitch by as much, a lag
// the synthesis keeps where it skips marks and the pitch change stretches.
int CPSOLAAnalysis::periodOnWaveform (int wholePeriod)
{
    if (phaseFft == nullptr || wholePeriod < 1 || wholePeriod + defaults.frame > monoFill)
    {
        markOffset = 0.0;
        return wholePeriod;
    }
    const double period = std::isnan (heldPeriod) ? periodAbout (0, wholePeriod) : heldPeriod;
    const int whole = std::isnan (period) ? wholePeriod : static_cast<int> (std::floor (markOffset + period + 0.5));
    // Where nothing repeats here (noise), the next mark measures its own interval again.
    double next = std::isnan (period) ? period : periodAbout (whole, wholePeriod);
    if (! std::isnan (heldPeriod) && ! PSOLASpans::alike (next, heldPeriod, PSOLASpans::sameSound))
    {
        // A lone partial is alike at every multiple of its cycle, and the correlation's choice
        // among them swings from mark to mark on a vibrato. A period that still holds at the
        // last mark's multiple keeps it. That multiple moves by a few frames per period on a
        // fast vibrato, while one measurement reads a frame either side of the whole period
        // it is given. Else the period has jumped (another sound): the next interval takes
        // what it measures.
        const int heldWhole = static_cast<int> (std::floor (heldPeriod + 0.5));
        for (const int step : { 0, -1, 1, -2, 2 })
        {
            const double same = periodAbout (whole, heldWhole + step);
            // A multiple that cannot be measured (NaN) holds nothing.
            if (! std::isnan (same) && PSOLASpans::alike (same, heldPeriod, PSOLASpans::sameSound))
            {
                next = same;
                break;
            }
        }
    }
    heldPeriod = next;
    if (std::isnan (period))
    {
        markOffset = 0.0;
        return wholePeriod;
    }
    const double exact = markOffset + period;
    markOffset = exact - whole;
    return whole;
}

// The waveform's period (whole frames and fraction) about the middle of the interval from
// `intervalStart` frames after the last mark on, near `wholePeriod`: measured between the frame
// centred at that interval's start and the one a period after it. NaN where it cannot be told.
// At a stream's start (too few frames kept before the mark) or near the end of the frames at
// hand, the frames lie as near that middle as they can.
double CPSOLAAnalysis::periodAbout (int intervalStart, int wholePeriod)
{
    const int n = defaults.frame;
    const int latest = monoFill - wholePeriod - n;
    const int start = std::min (latest, std::max (-monoKept(), intervalStart - n / 2));
    return wholePeriod + fractionalPeriodResidual (start, wholePeriod);
}
