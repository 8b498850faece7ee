#include "engine/stretch/psola/CPSOLAAnalysis.h"
#include "engine/stretch/psola/CKKF.h"
#include "engine/stretch/psola/PSOLASpans.h"
#include "engine/stretch/filters/CSimpleFilters.h"
#include "engine/stretch/psola/CPitchTrack.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/stretch/cores/SampleGuard.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
int rateBand (float sampleRate)
{
    if (sampleRate < 32000.0f) return 0;
    if (sampleRate < 64000.0f) return 1;
    if (sampleRate < 128000.0f) return 2;
    if (sampleRate < 256000.0f) return 3;
    return 4;
}

struct AnalysisSizes
{
    int frame, window, half, quarter, searchRange, minPeriod, advanceStep, padTarget, defaultCapacity;
    bool marksOnsets;
};

AnalysisSizes sizesFor (float sampleRate, int frameArgument, bool tracker)
{
    const int band = rateBand (sampleRate);
    const int base = 256 << band;
    AnalysisSizes s {};
    s.padTarget = 4096 << band;
    s.defaultCapacity = 16384 << band;
    if (frameArgument < 0)
    {
        s.frame = base;
        s.minPeriod = s.frame / 4;
        s.advanceStep = s.frame / 2;
        s.searchRange = s.frame / 2;
    }
    else if (frameArgument == 0)
    {
        s.frame = base + base / 2;
        s.minPeriod = s.frame;
        s.advanceStep = 512 << band;
        s.searchRange = s.frame / 2;
        s.marksOnsets = true;
    }
    else
    {
        static const int multiplier[] = { 1, 1, 2, 4, 8 };
        s.frame = frameArgument * multiplier[band];
        s.minPeriod = (tracker ? 16 : 64) << band;
        s.advanceStep = 512 << band;
    }
    s.window = s.frame;
    s.half = s.window / 2;
    s.quarter = s.window / 4;
    if (frameArgument > 0)
        s.searchRange = frameArgument < 512 ? s.quarter / 2 : frameArgument < 1024 ? s.quarter / 4 : s.quarter;
    return s;
}

// Onset strength of one period from the rise of a filtered peak level.
// A sound rising out of quiet: a frame this much louder than every frame since the period
// before began, and above this level.
constexpr float onsetRise = 10.0f;
constexpr float onsetFloor = 1e-3f;
// The mark goes these frames in front of that frame, so that the grain from it holds the attack.
constexpr int onsetLead = 4;
// An onset nearer than this to the last mark is marked by that mark.
constexpr int onsetGap = 8;
// A fade whose level in the last quarter of the frames at hand rises no more than this over
// its level before has settled.
constexpr float fadeSettled = 1.25f;
// A period after a mark holding less than this share of the energy of the one before is a sound
// stopping (or the clip ending), whose likeness says nothing of noise: the steady periods of
// noise a mark apart lie far closer in energy.
constexpr float stoppingShare = 0.5f;
// Over a sound, a second difference this much larger than every one since the period before
// began, and above this level, starts a new sound, when the sound then rises above what came
// before (where it stops, the second difference leaps as well).
constexpr float curveFloor = 1e-2f;

float onsetStrength (float peak, float previousPeak, float threshold, bool blocked)
{
    if (! (peak > previousPeak && peak > threshold) || blocked)
        return 0.0f;
    const double p = peak, q = previousPeak;
    return static_cast<float> (std::tanh ((((p + 1e-31) / (q + 1e-31)) * (p - q) + 1e-31) / (q + p + 1e-31)));
}

// One band's onset strength: the band's peak over the frames against the peak it showed the
// last time, which it then replaces.
template <class Filter>
float bandOnset (Filter& filter, const float* in, float* scratch, int n, float& previousPeak, float threshold,
                 bool blocked)
{
    filter.process (in, scratch, n);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::fabs (scratch[i]));
    const float strength = onsetStrength (peak, previousPeak, threshold, blocked);
    previousPeak = peak;
    return strength;
}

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

class CPSOLAAnalysis : public CPSOLAAnalysisIf, public CPSOLAAnalysisEnhIf
{
public:
    CPSOLAAnalysis (CPitchMarksIf* m, float rate, const AnalysisSizes& sizes, int ch, int cap, bool tracker)
        : marks (m), defaults (sizes), channels (ch), sampleRate (rate), trackerEnabled (tracker)
    {
        initVectorLibrary (-1);
        capacity = cap > 0 ? cap : defaults.defaultCapacity;
        restoreDefaults();
        if (marks->getCount() == 0)
            marks->push5 (0, 0.0f, 0.0f, 0.0f, 0.0f);
    }

    ~CPSOLAAnalysis() override
    {
        for (auto*& c : correlations)
            delete c;
        delete highPass;
        delete lowPass;
        if (tracker != nullptr)
            destroyPitchTrack (&tracker);
        VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&monoStore));
        VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&filterBuffer));
        VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&trackerBuffer));
        VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&phaseSpectra));
        if (phaseFft != nullptr)
            phaseFftTable->destroyFFT (&phaseFft);
    }

    /// OutOfMemory, or InvalidArgument when the pitch tracker refuses the rate.
    EngineStatus init (int trackerVariant)
    {
        if (trackerEnabled)
        {
            const EngineStatus s = createPitchTrack (&tracker, static_cast<int> (sampleRate), 1, trackerVariant);
            if (s == EngineStatus::OutOfMemory)
                throw std::bad_alloc();
            if (s != EngineStatus::Ok)
                return EngineStatus::InvalidArgument;
            trackerBuffer = VectorKernelTable::get().allocZeroed (capacity);
        }
        monoStore = VectorKernelTable::get().allocZeroed (monoHistory() + capacity);
        mono = monoStore + monoHistory();
        filterBuffer = VectorKernelTable::get().allocZeroed (4 * defaults.frame);
        // With the tracker the window follows the period: one correlation size per octave.
        const int sizes[5] = { defaults.frame / 4, defaults.frame / 2, defaults.frame, 2 * defaults.frame, 4 * defaults.frame };
        for (int i = 0; i < 5; ++i)
        {
            if (! trackerEnabled && i != 3)
                continue;
            if (createKKF (&correlations[i], sizes[i]) != EngineStatus::Ok)
                throw std::bad_alloc();
        }
        correlation = correlations[3];
        if (! trackerEnabled)
        {
            // The level that made the transform also releases it, should the level change since.
            phaseFftTable = &VectorKernelTable::get();
            const EngineStatus f = phaseFftTable->createFFT (&phaseFft, defaults.frame, 1, static_cast<int> (FftWindowType::Hann));
            if (f == EngineStatus::OutOfMemory)
                throw std::bad_alloc();
            if (f == EngineStatus::Ok)
                allocatePhaseRows();
        }
        if (createSimpleFIRFilter (&highPass, -0.5f) != EngineStatus::Ok
            || createSimpleIIRFilter (&lowPass, -0.9f) != EngineStatus::Ok)
            throw std::bad_alloc();
        return EngineStatus::Ok;
    }

    int reset() override
    {
        restoreDefaults();
        lastMark = candidate = monoFill = lag = expectedLag = period = 0;
        trackerFill = trackerRead = trackerPosition = 0;
        trackerPeriod = 0.0f;
        trackerResult = {};
        highPeak = lowPeak = quietPeak = quietCurve = before1 = before2 = scannedPeak = scannedCurve = 0.0f;
        scannedFrames = -1;
        pendingOnset = -1;
        transient = previousTransient = false;
        markOffset = 0.0;
        heldPeriod = std::nan ("");
        monoStart = 0;
        transformed[0] = transformed[1] = -1;
        lastTransformed = 0;
        highPass->reset();
        lowPass->reset();
        if (tracker != nullptr)
            tracker->reset();
        marks->keepLast (0);
        marks->push5 (0, 0.0f, 0.0f, 0.0f, 0.0f);
        return 0;
    }

    int analyse (float** in, int frames) override;
    int advance() override
    {
        lastMark += defaults.advanceStep;
        marks->push5 (lastMark, 0.0f, 0.0f, 0.0f, 0.0f);
        return 0;
    }
    int finish() override;
    int getLatency() override { return capacity - monoFill; }

protected:
    void restoreDefaults()
    {
        window = defaults.window;
        half = defaults.half;
        quarter = defaults.quarter;
        searchRange = defaults.searchRange;
        previousPeriod = half;
        correlation = correlations[3];
    }

    void appendMono (float** in, int frames);
    void appendTracker (int frames);
    void dropMono (int frames);
    int searchLag();
    float measureOnset (int frames);
    /// Runs the tracker up to the window ahead of the last mark and steers the window from
    /// its period. False when the tracker lacks input and more is expected.
    bool followTracker (bool moreInputExpected);
    void applyTrackerPeriod();
    void chooseCorrelation();
    int nearestPeriod() const { return static_cast<int> (std::floor (trackerPeriod + 0.5f)); }
    int refineLag (int lagFound) const;
    void allocatePhaseRows();
    const float* transformAt (int offset, float& energy);
    double fractionalPeriodResidual (int start, int wholePeriod);
    double periodAbout (int intervalStart, int wholePeriod);
    int periodOnWaveform (int wholePeriod);
    int onsetWithin (int frames, bool& gradual) const;
    void keepPeriodLevels();
    void scanLevels (int frames);
    float periodCoherence (float energyBefore) const;
    float curveAt (int i) const;
    float peakFrom (int i, int count, int limit) const;
    void markOnset();

    CPitchMarksIf* marks;
    const AnalysisSizes defaults;
    tvkSPAdapter::CKKF* correlations[5] = {};
    tvkSPAdapter::CKKF* correlation = nullptr;
    CSimpleIIRFilter* lowPass = nullptr;
    CSimpleFIRFilter* highPass = nullptr;

    int capacity = 0, window = 0, half = 0, quarter = 0, searchRange = 0;
    int channels;
    int lastMark = 0, candidate = 0, monoFill = 0, lag = 0, expectedLag = 0;
    int previousPeriod = 0, period = 0;
    int trackerFill = 0, trackerRead = 0, trackerPosition = 0, trackerHop = 0;
    // The mono sum from the last mark on, and in front of it (from monoStore) the frames the
    // last marks dropped: monoKept() of them, up to monoHistory().
    float* mono = nullptr;
    float* monoStore = nullptr;
    int monoHistory() const { return defaults.frame / 2; }
    int monoKept() const { return static_cast<int> (std::min<long> (monoHistory(), monoStart)); }
    float* filterBuffer = nullptr;
    float highPeak = 0.0f, lowPeak = 0.0f;
    // The largest sample of the period before the mark being placed.
    float quietPeak = 0.0f;
    // The largest second difference of that period, and its last two samples.
    float quietCurve = 0.0f, before1 = 0.0f, before2 = 0.0f;
    // The same of the period being placed, over its first scannedFrames frames.
    float scannedPeak = 0.0f, scannedCurve = 0.0f;
    int scannedFrames = -1;
    bool onsetMark = false, gradualMark = false;
    int pendingOnset = -1;
    float trackerPeriod = 0.0f;
    float sampleRate;
    float* trackerBuffer = nullptr;
    bool transient = false, previousTransient = false;
    bool trackerEnabled;
    CPitchTrack* tracker = nullptr;
    PitchTrackResult trackerResult {};
    // Where the waveform's own mark lies relative to the last whole-frame mark (-0.5 .. 0.5).
    double markOffset = 0.0;
    // The waveform's period (whole frames and fraction) about the middle of the interval after
    // the last mark, for the mark after it (NaN: none measured).
    double heldPeriod = std::nan ("");
    CtvkfFFT_If* phaseFft = nullptr;
    const VectorKernelTable* phaseFftTable = nullptr;
    // Two spectra of a frame each, a frame of signs that conjugates a packed spectrum, then
    // the spectra of the frames at the input positions kept in `transformed` (-1: none).
    float* phaseSpectra = nullptr;
    long transformed[2] = { -1, -1 };
    float transformedEnergy[2] = {};
    int lastTransformed = 0;
    // The input position of mono[0].
    long monoStart = 0;
};

void CPSOLAAnalysis::allocatePhaseRows()
{
    const int n = defaults.frame;
    phaseSpectra = VectorKernelTable::get().allocZeroed (5 * n);
    float* signs = phaseSpectra + 2 * n;
    for (int i = 0; i < n; ++i)
        signs[i] = i > 1 && i % 2 == 1 ? -1.0f : 1.0f;
}

void CPSOLAAnalysis::appendMono (float** in, int frames)
{
    // Guarded per channel before the sum: the marks, the lag search and the tracker all run
    // on this sum, and its filters keep their state.
    float* dst = mono + monoFill;
    SampleGuard::copyGuardedSamples (dst, in[0], frames);
    for (int c = 1; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            dst[i] += SampleGuard::guardedSample (in[c][i]);
    monoFill += frames;
}

void CPSOLAAnalysis::dropMono (int frames)
{
    frames = std::min (frames, monoFill);
    const int history = monoHistory();
    std::memmove (monoStore, mono + frames - history, sizeof (float) * static_cast<size_t> (monoFill - frames + history));
    monoFill -= frames;
    monoStart += frames;
}

int CPSOLAAnalysis::searchLag()
{
    float peak = 0.0f;
    for (int i = 0; i < window; ++i)
        peak = std::max (peak, std::fabs (mono[i]));
    if (peak < 1e-24f)
        return 0;

    const int size = correlation->size();
    const int w = std::min (window, size / 2);
    std::copy_n (mono, w, correlation->inputA());
    std::copy_n (mono + half, w, correlation->inputB());
    const float* r = correlation->correlate (w);

    int lo = expectedLag - searchRange, hi = expectedLag + searchRange;
    if (lo < -(half - 1))
    {
        lo = -half;
        hi = -half + 2 * searchRange;
    }
    else if (hi > half - 1)
    {
        lo = half - 2 - 2 * searchRange;
        hi = half - 2;
    }
    const int centre = size / 2;
    lo = std::max (lo, 1 - centre);
    hi = std::min (hi, size - 1 - centre);

    double best = 0.0;
    int bestLag = expectedLag;
    for (int L = lo; L <= hi; ++L)
    {
        const double q = std::floor (static_cast<double> (r[centre + L]) * 10000.0);
        if (q > best)
        {
            best = q;
            bestLag = L;
        }
    }
    return bestLag;
}

float CPSOLAAnalysis::measureOnset (int frames)
{
    const int n = std::min (frames, 4 * defaults.frame);
    const bool blocked = transient || previousTransient;

    const float g = bandOnset (*highPass, mono, filterBuffer, n, highPeak, 0.01f, blocked);
    const float l = bandOnset (*lowPass, mono, filterBuffer, n, lowPeak, 0.1f, blocked);
    return std::max (g, l);
}

void CPSOLAAnalysis::appendTracker (int frames)
{
    if (trackerRead + trackerFill + frames > capacity)
    {
        std::memmove (trackerBuffer, trackerBuffer + trackerRead, sizeof (float) * static_cast<size_t> (trackerFill));
        trackerRead = 0;
    }
    std::copy_n (mono + monoFill - frames, frames, trackerBuffer + trackerRead + trackerFill);
    trackerFill += frames;
}

void CPSOLAAnalysis::applyTrackerPeriod()
{
    if (std::floor (trackerPeriod + 0.5f) < 1.0f)
    {
        window = defaults.frame / 4;
        half = defaults.frame / 8;
        quarter = defaults.frame / 16;
        if (defaults.frame / 16 < searchRange)
            searchRange = defaults.frame / 32;
        return;
    }
    // The correlation slightly favours the lag that puts the mark at the expected period, so
    // that period is the nearest whole frame count (a truncated 293.97 would pull every
    // mark a frame early).
    const int u = nearestPeriod();
    window = std::max (std::min (2 * u, 2 * defaults.frame), 2 * defaults.minPeriod);
    half = window / 2;
    quarter = window / 4;
    const float share = trackerResult.voicing == 0.0f ? 0.125f : 0.0625f;
    searchRange = std::min (quarter, std::max (static_cast<int> (trackerPeriod * share), defaults.minPeriod / 4));
    expectedLag = half - std::min (std::max (u, -half), half);
}

bool CPSOLAAnalysis::followTracker (bool moreInputExpected)
{
    while (std::max (defaults.frame, window) + lastMark >= trackerPosition)
    {
        trackerHop = tracker->getResamplerFrames();
        if (defaults.frame + trackerHop >= trackerFill)
        {
            if (moreInputExpected)
                return false;
            break;
        }
        tracker->analyse (trackerBuffer + trackerRead, trackerHop, &trackerResult);
        trackerPeriod = trackerResult.f0 > 0.0f ? std::min (sampleRate / trackerResult.f0, 2.0f * defaults.frame) : -1.0f;
        trackerRead += trackerHop;
        trackerFill -= trackerHop;
        trackerPosition += trackerHop;
        applyTrackerPeriod();
    }
    const int u = nearestPeriod();
    if (u > 0 && u < 2 * defaults.minPeriod)
    {
        window = std::max (std::min (2 * u, 2 * defaults.frame), 2 * defaults.minPeriod);
        half = window / 2;
        quarter = window / 4;
        expectedLag = half - u;
        searchRange = std::min (quarter, std::max (static_cast<int> (trackerPeriod * 0.0625f), defaults.minPeriod / 4));
    }
    return true;
}

void CPSOLAAnalysis::chooseCorrelation()
{
    const int f = defaults.frame;
    if (window <= f / 8)
        correlation = correlations[0];
    else if (window <= f / 4)
        correlation = correlations[1];
    else if (window <= f / 2)
        correlation = correlations[2];
    else if (window <= f)
        correlation = correlations[3];
    else if (window <= 2 * f)
        correlation = correlations[4];
}

// Moves the mark onto a clearly larger sample (the period's excitation) when one lies within
// four frames of it. Marks farther from such a sample stay where the correlation put them:
// nudging them towards it a little every period fights the next correlation, which is
// centred on the unrefined lag, and lets the marks drift against the waveform for many
// periods (a wrong pitch and a level ramp in the output).
int CPSOLAAnalysis::refineLag (int found) const
{
    const int d = half - found;
    if (d <= 4 * defaults.minPeriod)
        return found;
    float best = mono[d] * mono[d] * 1.25f;
    int offset = 0;
    for (int i = -d / 2; i < d / 2; ++i)
    {
        const int index = std::min (std::max (1, d + i), monoFill - 1);
        const float v = mono[index] * mono[index];
        if (v > best)
        {
            best = v;
            offset = i;
        }
    }
    if (offset < -4 || offset > 4)
        return found;
    const int refined = half - std::max (half + offset - found, 1);
    return (refined > -half && refined < half) ? refined : found;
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
    if (! (weight > 0.9 * std::sqrt (static_cast<double> (energyA) * energyB)))
        return std::nan ("");

    // Bins far below the loudest carry too little to matter: their weights become zero, and
    // nothing is taken of the bins below the first and above the last loud enough one (a tone
    // leaves most of them out). The phases of the cross spectrum come from the vector kernel
    // (bin k at angle[k], in the half of b the magnitudes leave free): a call of atan2 per bin
    // cost several per cent of a render. The sums over the bins take four at a time, as a
    // measurement at every mark spent more on them than on the transforms.
    const float floor = 1e-4f * loudest;
    int first = 1, last = n / 2 - 1;
    const auto quiet = [b, floor] (int k)
    { return ! (std::max (std::max (b[k], b[k + 1]), std::max (b[k + 2], b[k + 3])) > floor); };
    while (first + 3 <= last && quiet (first))
        first += 4;
    while (first <= last && ! (b[first] > floor))
        ++first;
    while (last - 3 > first && quiet (last - 3))
        last -= 4;
    while (last > first && ! (b[last] > floor))
        --last;
    if (first > last)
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
    if (! (std::fabs (residual) <= 1.0))
        return std::nan ("");

    // The shift must explain the phase of every strong partial, not just on average.
    const double fit = turnedFit (a, b, first, last + 1, residual * binToRadians);
    return fit > 0.9 * kept.weight ? residual : std::nan ("");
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
// its own). Measured from the mark on, as they were, the measurements lay half a frame less a
// period past the middle of the interval they placed, and the marks' phase lagged the pitch by
// as much: 4 frames on a lone 3520 Hz partial (periods of some 250 frames), 57 on a 440 Hz
// tone's harmonics (periods of 200). Where it skips marks (compression) the synthesis keeps
// that lag, and the pitch change stretches it: at 0.8 x 0.25 the upper band's vibrato ran 0.4
// and 4 ms behind the vocoder's.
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

// Where a sound rises out of quiet within the next `frames` frames, less the lead; -1 when none
// does. A grain is centred on a mark and its rising half faded in, so a short sound between
// two marks would come out faint or, when the synthesis skips that period, not at all.
// A sound that comes in at once (a step, a click, a burst) is marked where it starts. One that
// fades in never leaps over what came before it: it is marked where it reaches half the level
// it rises to in the frames at hand (or nine tenths of it, should it still be rising at their
// end). A fade shorter than a grain then switches on where it is half way, not a grain late
// where its first quiet period would stand; one marked at its start came in late and dipped
// when a low pitch spreads that period over a long grain. `gradual` tells the second kind;
// its mark may lie beyond `frames`. Over a sound, one that comes in at once (a click, a
// consonant) shows in the second difference, which leaps far above the largest the period
// before had: a grain that held it a few frames after its mark would place it early by as
// many frames over the pitch, every time the synthesis repeats that period.
int CPSOLAAnalysis::onsetWithin (int frames, bool& gradual) const
{
    gradual = false;
    const bool overSound = quietPeak > onsetFloor;
    // Most periods hold no sample and no second difference that leaps over the period before:
    // they are told by their largest.
    if (! (scannedPeak > onsetFloor && scannedPeak > onsetRise * quietPeak)
        && ! (overSound && scannedCurve > curveFloor && scannedCurve > onsetRise * quietCurve))
        return -1;
    float quiet = quietPeak, curve = quietCurve;
    int riseStart = -1;
    for (int i = 0; i < frames; ++i)
    {
        const float v = std::fabs (mono[i]);
        if (v > onsetFloor && v > onsetRise * quiet)
            return std::max (0, i - onsetLead);
        if (overSound)
        {
            const float c = curveAt (i);
            if (c > curveFloor && c > onsetRise * curve && peakFrom (i, onsetLead, monoFill) > quiet)
                return std::max (0, i - onsetLead);
            curve = std::max (curve, c);
        }
        if (riseStart < 0 && v > onsetFloor && v > onsetRise * quietPeak)
            riseStart = i;
        quiet = std::max (quiet, v);
    }
    if (riseStart < 0)
        return -1;
    // Every placing sees two frames ahead of the last mark, however the input comes in.
    const int end = std::min (monoFill, 2 * defaults.frame);
    const int lastQuarter = end - std::max (1, (end - riseStart) / 4);
    float before = 0.0f, level = 0.0f;
    for (int i = riseStart; i < end; ++i)
    {
        level = std::max (level, std::fabs (mono[i]));
        if (i + 1 == lastQuarter)
            before = level;
    }
    const float share = level <= fadeSettled * before ? 0.5f : 0.9f;
    int j = riseStart;
    while (j < end && std::fabs (mono[j]) < share * level)
        ++j;
    gradual = true;
    return std::max (0, j - onsetLead);
}

float CPSOLAAnalysis::curveAt (int i) const
{
    const float a = i >= 2 ? mono[i - 2] : i == 1 ? before1 : before2;
    const float b = i >= 1 ? mono[i - 1] : before1;
    return std::fabs (mono[i] - 2.0f * b + a);
}

// How alike the period after the mark is to the one before it (normalised correlation, 0 when
// unlike or opposite): the synthesis cross-fades grains a period apart, which add in level when
// alike (a voice) but in power when not (noise, a hiss).
float CPSOLAAnalysis::periodCoherence (float energyBefore) const
{
    const int n = std::min (period, monoFill - period);
    if (n < period || ! (energyBefore > 1e-12f))
        return 1.0f;
    const auto& vk = VectorKernelTable::get();
    float cross = 0.0f, energyAfter = 0.0f;
    vk.dotProduct (mono, mono + period, &cross, period);
    vk.dotProduct (mono + period, mono + period, &energyAfter, period);
    if (! (energyAfter > 1e-12f) || energyAfter < stoppingShare * energyBefore)
        return 1.0f;
    return std::max (0.0f, std::min (1.0f, cross / std::sqrt (energyBefore * energyAfter)));
}

// The largest sample of mono[i, i + count), not reading past `limit`.
float CPSOLAAnalysis::peakFrom (int i, int count, int limit) const
{
    float peak = 0.0f;
    for (int j = i; j < std::min (i + count, limit); ++j)
        peak = std::max (peak, std::fabs (mono[j]));
    return peak;
}

// The largest sample and second difference of mono[0, frames), into scannedPeak and scannedCurve.
void CPSOLAAnalysis::scanLevels (int frames)
{
    float peak = 0.0f, curve = 0.0f;
    for (int i = 0; i < std::min (2, frames); ++i)
    {
        peak = std::max (peak, std::fabs (mono[i]));
        curve = std::max (curve, curveAt (i));
    }
    for (int i = 2; i < frames; ++i)
    {
        peak = std::max (peak, std::fabs (mono[i]));
        curve = std::max (curve, std::fabs (mono[i] - 2.0f * mono[i - 1] + mono[i - 2]));
    }
    scannedPeak = peak;
    scannedCurve = curve;
    scannedFrames = frames;
}

void CPSOLAAnalysis::keepPeriodLevels()
{
    if (scannedFrames != period)
        scanLevels (period);
    quietPeak = scannedPeak;
    quietCurve = scannedCurve;
    before2 = period >= 2 ? mono[period - 2] : before1;
    before1 = mono[period - 1];
    // The frames scanned leave with the period.
    scannedFrames = -1;
}

// Ends the period being placed where a sound rises out of quiet, so that a mark stands right
// in front of it; one that rises next to the last mark is marked by that mark. A fade's mark
// beyond this period waits: the periods before it keep their marks, so that its start is read.
void CPSOLAAnalysis::markOnset()
{
    onsetMark = false;
    scannedFrames = -1;
    bool gradual = true;
    int o = -1;
    if (pendingOnset >= 0)
    {
        if (pendingOnset - lastMark >= period)
            return;
        o = std::max (0, pendingOnset - lastMark);
        pendingOnset = -1;
    }
    else
    {
        scanLevels (period);
        o = onsetWithin (period, gradual);
    }
    if (o < 0)
        return;
    if (o >= period)
    {
        pendingOnset = lastMark + o;
        return;
    }
    if (o < onsetGap)
    {
        marks->setLastOnset (gradual);
        return;
    }
    period = o;
    candidate = lastMark + o;
    markOffset = 0.0;
    heldPeriod = std::nan ("");
    onsetMark = true;
    gradualMark = gradual;
}

int CPSOLAAnalysis::analyse (float** in, int frames)
{
    if (in != nullptr && frames > 0)
    {
        if (frames > capacity - monoFill || (trackerEnabled && frames > capacity - trackerFill))
            return toInt (EngineStatus::InvalidArgument);
        appendMono (in, frames);
        if (trackerEnabled)
            appendTracker (frames);
    }

    while (monoFill >= 2 * defaults.frame)
    {
        float voicing = 12.0f;
        if (trackerEnabled)
        {
            if (! followTracker (in != nullptr))
                return 0;
            voicing = trackerResult.voicing;
        }
        // Window B reads half + window frames.
        if (monoFill < window || monoFill < half + window)
            return 0;
        candidate = lastMark + half;
        if (trackerEnabled)
            chooseCorrelation();
        lag = searchLag();
        expectedLag = lag;
        if (trackerEnabled && voicing != 0.0f)
            lag = refineLag (lag);
        candidate -= lag;
        period = candidate - lastMark;

        if (candidate - marks->getLastPosition() < defaults.minPeriod / 4)
        {
            if (trackerEnabled)
            {
                // Too close to the last mark: move on without a mark.
                dropMono (period);
                lastMark = candidate;
                previousPeriod = period;
                continue;
            }
            candidate = lastMark + previousPeriod;
            period = previousPeriod;
            if (defaults.frame >= 1024)
            {
                window = defaults.frame;
                half = window / 2;
                quarter = window / 4;
                expectedLag = defaults.frame / 2 - previousPeriod;
                searchRange = defaults.frame / 2;
            }
        }
        if (! trackerEnabled)
        {
            period = periodOnWaveform (period);
            candidate = lastMark + period;
        }
        if (period < 1 || monoFill < period)
            return 0;
        if (defaults.marksOnsets)
            markOnset();

        const float strength = measureOnset (period);
        if (! trackerEnabled && lowPeak < 0.02f)
            voicing = 0.0f;

        float energy = 0.0f;
        VectorKernelTable::get().dotProduct (mono, mono, &energy, period);
        energy /= static_cast<float> (period);
        // A period cut short at an onset is no period of the sound: its likeness tells nothing.
        const float coherence = defaults.marksOnsets && ! onsetMark ? periodCoherence (energy * static_cast<float> (period)) : 1.0f;
        if (defaults.marksOnsets)
            keepPeriodLevels();
        dropMono (period);

        marks->push6 (candidate, voicing, energy, strength, trackerEnabled ? trackerResult.uncertainty : 0.0f,
                      static_cast<float> (half - expectedLag));
        marks->setLastSubframe (static_cast<float> (markOffset));
        // The next placing spaces the next mark by this measure unless the period jumps.
        marks->setLastSpanAhead (heldPeriod);
        marks->setLastCoherence (coherence);
        if (onsetMark)
            marks->setLastOnset (gradualMark);
        lastMark = candidate;
        previousPeriod = period;
        previousTransient = transient;
        transient = strength > 0.7f;
    }
    return 0;
}

int CPSOLAAnalysis::finish()
{
    const int end = lastMark + monoFill;
    const int padTarget = std::min (defaults.padTarget, capacity);
    while (marks->getLastPosition() < end)
    {
        if (monoFill >= padTarget)
            break;
        std::fill (mono + monoFill, mono + padTarget, 0.0f);
        monoFill = padTarget;
        const int before = marks->getCount();
        analyse (nullptr, 0);
        if (marks->getCount() == before)
            break;
    }
    while (marks->getCount() > 0 && marks->getLastPosition() >= end)
        marks->pop();
    marks->push6 (end, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return 0;
}

namespace
{
// Marks at the tracker's period without correlation: cheaper, and steady on clean voices.
class CPSOLAAnalysisRT final : public CPSOLAAnalysis
{
public:
    static constexpr int maxChannels = 48;

    CPSOLAAnalysisRT (CPitchMarksIf* m, float rate, const AnalysisSizes& sizes, int ch, int cap)
        : CPSOLAAnalysis (m, rate, sizes, ch, cap, true)
    {
    }

    int reset() override
    {
        CPSOLAAnalysis::reset();
        nextMark = 0.0;
        received = 0;
        markPeriod = 0.0f;
        return 0;
    }

    int analyse (float** in, int frames) override
    {
        if (in == nullptr || frames <= 0)
            return 0;
        float* chunkIn[maxChannels] = {};
        for (int done = 0; done < frames;)
        {
            const int n = std::min ({ frames - done, capacity, CPitchTrack::maxFramesPerCall });
            for (int c = 0; c < channels; ++c)
                chunkIn[c] = in[c] + done;
            monoFill = 0;
            appendMono (chunkIn, n);
            tracker->analyse (mono, n, &trackerResult);
            received += n;
            placeMarks();
            monoFill = 0;
            done += n;
        }
        return 0;
    }

private:
    void placeMarks()
    {
        float p = markPeriod > 0.0f ? markPeriod : static_cast<float> (defaults.minPeriod);
        if (trackerResult.f0 > 0.0f)
            p = std::min (sampleRate / trackerResult.f0, static_cast<float> (defaults.frame));
        markPeriod = p;
        while (nextMark + p < static_cast<double> (received))
        {
            nextMark += p;
            lastMark = static_cast<int> (nextMark);
            marks->push6 (lastMark, trackerResult.voicing, trackerResult.level, 0.0f, trackerResult.uncertainty, p);
        }
    }

    double nextMark = 0.0;
    long long received = 0;
    float markPeriod = 0.0f;
};

AnalysisSizes realTimeSizes (float sampleRate)
{
    const int band = sampleRate < 64000.0f ? 0 : sampleRate < 128000.0f ? 1 : sampleRate < 256000.0f ? 2 : 3;
    AnalysisSizes s = sizesFor (sampleRate, 1024, true);
    s.frame = 1024 << band;
    s.defaultCapacity = 8192 << band;
    s.minPeriod = 32 << band;
    s.window = s.frame;
    s.half = s.frame / 2;
    s.quarter = s.frame / 4;
    s.searchRange = s.quarter;
    return s;
}
} // namespace

EngineStatus createPSOLAAnalysis (CPSOLAAnalysisIf** out, CPitchMarksIf* marks, float sampleRate, int frame,
                                  int channels, bool tracker, int variant, int capacity)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (marks == nullptr || ! (sampleRate < 512000.0f) || ! (sampleRate > 0.0f) || channels < 1 || capacity < 0)
        return EngineStatus::InvalidArgument;
    CPSOLAAnalysis* a = nullptr;
    try
    {
        EngineStatus s;
        if (variant == 1)
        {
            a = new CPSOLAAnalysis (marks, sampleRate, sizesFor (sampleRate, frame, tracker), channels, capacity, tracker);
            s = a->init (1);
        }
        else
        {
            if (channels > CPSOLAAnalysisRT::maxChannels)
                return EngineStatus::InvalidArgument;
            a = new CPSOLAAnalysisRT (marks, sampleRate, realTimeSizes (sampleRate), channels, capacity);
            s = a->init (0);
        }
        if (s != EngineStatus::Ok)
        {
            delete a;
            return s;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete a;
        return EngineStatus::OutOfMemory;
    }
    *out = a;
    return EngineStatus::Ok;
}
