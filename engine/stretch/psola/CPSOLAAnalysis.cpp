#include "engine/stretch/psola/CPSOLAAnalysisPrivate.h"
#include "engine/stretch/cores/SampleGuard.h"
#include "engine/foundation/EngineAllocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Without a tracker a mark's voicing is this (any value above 0 counts as voiced) until the low
// band falls quiet.
constexpr float voicingUntracked = 12.0f;
// A low band whose peak stays below this carries no voice: the mark counts as unvoiced.
constexpr float unvoicedLowPeak = 0.02f;
// An onset stronger than this is a transient: the next two periods measure no onset.
constexpr float transientStrength = 0.7f;
// The onset detector's two bands: a gentle high pass hears clicks and consonants, a one-pole low
// pass a voice's body.
constexpr float highPassCoefficient = -0.5f, lowPassCoefficient = -0.9f;
// From this frame on, a candidate too close to the last mark searches the whole frame again
// (shorter frames keep their window); no reason is known for the size.
constexpr int wideSearchFrame = 1024;

// The sample rate's octave band (below 32 kHz, up to 64, 128, 256 kHz, above): every band up
// doubles the analysis's windows, so that they hold the same time.
int rateBand (float sampleRate)
{
    if (sampleRate < 32000.0f) return 0;
    if (sampleRate < 64000.0f) return 1;
    if (sampleRate < 128000.0f) return 2;
    if (sampleRate < 256000.0f) return 3;
    return 4;
}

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
} // namespace

CPSOLAAnalysis::CPSOLAAnalysis (CPitchMarksIf* m, float rate, const AnalysisSizes& sizes, int ch, int cap, bool tracker)
    : marks (m), defaults (sizes), channels (ch), sampleRate (rate), trackerEnabled (tracker)
{
    initVectorLibrary (-1);
    capacity = cap > 0 ? cap : defaults.defaultCapacity;
    restoreDefaults();
    if (marks->getCount() == 0)
        marks->push5 (0, 0.0f, 0.0f, 0.0f, 0.0f);
}

CPSOLAAnalysis::~CPSOLAAnalysis()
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

EngineStatus CPSOLAAnalysis::init (int trackerVariant)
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
    if (createSimpleFIRFilter (&highPass, highPassCoefficient) != EngineStatus::Ok
        || createSimpleIIRFilter (&lowPass, lowPassCoefficient) != EngineStatus::Ok)
        throw std::bad_alloc();
    return EngineStatus::Ok;
}

int CPSOLAAnalysis::reset()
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

int CPSOLAAnalysis::advance()
{
    lastMark += defaults.advanceStep;
    marks->push5 (lastMark, 0.0f, 0.0f, 0.0f, 0.0f);
    return 0;
}

void CPSOLAAnalysis::restoreDefaults()
{
    window = defaults.window;
    half = defaults.half;
    quarter = defaults.quarter;
    searchRange = defaults.searchRange;
    previousPeriod = half;
    correlation = correlations[3];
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
        if (placeNextMark (in != nullptr) == Placing::waitForInput)
            return 0;
    return 0;
}

// One step of the placing: the period after the last mark by correlation (steered by the
// tracker), its fraction of a frame on the waveform, an onset that ends it early, and the mark
// at its end with what the period holds.
CPSOLAAnalysis::Placing CPSOLAAnalysis::placeNextMark (bool moreInputExpected)
{
    float voicing = voicingUntracked;
    if (trackerEnabled)
    {
        if (! followTracker (moreInputExpected))
            return Placing::waitForInput;
        voicing = trackerResult.voicing;
    }
    // Window B reads half + window frames.
    if (monoFill < window || monoFill < half + window)
        return Placing::waitForInput;
    findPeriodByCorrelation (voicing);

    if (candidate - marks->getLastPosition() < defaults.minPeriod / 4)
    {
        if (trackerEnabled)
        {
            moveOnWithoutMark();
            return Placing::skipped;
        }
        keepPreviousPeriod();
    }
    if (! trackerEnabled)
    {
        period = periodOnWaveform (period);
        candidate = lastMark + period;
    }
    if (period < 1 || monoFill < period)
        return Placing::waitForInput;
    if (defaults.marksOnsets)
        markOnset();
    pushMark (voicing);
    return Placing::placed;
}

// The candidate mark half a window on, moved back by the lag at which the window after the last
// mark best matches the one half a window later.
void CPSOLAAnalysis::findPeriodByCorrelation (float voicing)
{
    candidate = lastMark + half;
    if (trackerEnabled)
        chooseCorrelation();
    lag = searchLag();
    expectedLag = lag;
    if (trackerEnabled && voicing != 0.0f)
        lag = refineLag (lag);
    candidate -= lag;
    period = candidate - lastMark;
}

// With the tracker, a candidate too close to the last mark is passed without a mark.
void CPSOLAAnalysis::moveOnWithoutMark()
{
    dropMono (period);
    lastMark = candidate;
    previousPeriod = period;
}

// Without the tracker, a candidate too close to the last mark takes the period before, and a
// frame of wideSearchFrame or more searches its whole window again.
void CPSOLAAnalysis::keepPreviousPeriod()
{
    candidate = lastMark + previousPeriod;
    period = previousPeriod;
    if (defaults.frame >= wideSearchFrame)
    {
        setWindow (defaults.frame);
        expectedLag = defaults.frame / 2 - previousPeriod;
        searchRange = defaults.frame / 2;
    }
}

// The mark at the end of the period, with the period's energy, onset strength and likeness to
// the period after it.
void CPSOLAAnalysis::pushMark (float voicing)
{
    const float strength = measureOnset (period);
    if (! trackerEnabled && lowPeak < unvoicedLowPeak)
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
    transient = strength > transientStrength;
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
    // Its windows start an octave up: below 64 kHz they are those of the first two bands.
    const int band = std::max (0, rateBand (sampleRate) - 1);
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
