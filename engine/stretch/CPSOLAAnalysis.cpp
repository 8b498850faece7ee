/*
 * Cuts a signal into periods and stores a mark at each boundary, with voicing, mean energy and
 * onset strength, in a list the caller owns. analyse sums the channels into the mono buffer; while
 * that holds two frames, searchLag finds the next period by correlation, measureOnset scores it,
 * and the period is dropped from the buffer as its mark is pushed. mono[0] therefore corresponds
 * to lastMark throughout that loop. finish pads with zeros to flush the remainder and sets the
 * closing mark. createPSOLAAnalysis runs init after the constructor, which the other methods
 * depend on.
 */
#include "engine/stretch/CPSOLAAnalysis.h"
#include "engine/stretch/CKKF.h"
#include "engine/stretch/CSimpleFilters.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Each band doubles the rate limit, and the sizes shifted by the band keep roughly the same
// duration: 44100 and 48000 give band 1, 96000 gives band 2.
int rateBand (float sampleRate)
{
    if (sampleRate < 32000.0f) return 0;
    if (sampleRate < 64000.0f) return 1;
    if (sampleRate < 128000.0f) return 2;
    if (sampleRate < 256000.0f) return 3;
    return 4;
}

// Sizes in samples, fixed for the object's life. The analysis works on copies of window, half,
// quarter and searchRange, which it may change.
struct AnalysisSizes
{
    int frame, window, half, quarter, searchRange, minPeriod, advanceStep, padTarget, defaultCapacity;
};

// A negative argument selects the short frame, zero one half as long again, and a positive one is
// the frame itself, scaled from band 2 upwards. At 44100 Hz, -1 gives frame 512, minPeriod 128 and
// searchRange 256, while 0 gives frame 768 and minPeriod 768.
AnalysisSizes sizesFor (float sampleRate, int frameArgument)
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
    }
    else
    {
        static const int multiplier[] = { 1, 1, 2, 4, 8 };
        s.frame = frameArgument * multiplier[band];
        s.minPeriod = 64 << band;
        s.advanceStep = 512 << band;
    }
    s.window = s.frame;
    s.half = s.window / 2;
    s.quarter = s.window / 4;
    // Runs after quarter is known. The limits test the unscaled argument: 512 at 44100 Hz has
    // quarter 128 and searches 32 lags to each side.
    if (frameArgument > 0)
        s.searchRange = frameArgument < 512 ? s.quarter / 2 : frameArgument < 1024 ? s.quarter / 4 : s.quarter;
    return s;
}

// Onset strength of one period from the rise of a filtered peak level.
float onsetStrength (float peak, float previousPeak, float threshold, bool blocked)
{
    if (! (peak > previousPeak && peak > threshold) || blocked)
        return 0.0f;
    const double p = peak, q = previousPeak;
    // The relative rise is weighted by the ratio of the peaks and squeezed below or up to 1: 0.1
    // to 0.2 gives tanh (2 x 0.1 / 0.3) = 0.58, and 0.1 to 0.4 gives tanh (2.4) = 0.98. The tiny
    // terms keep a previous peak of 0 from dividing by zero.
    return static_cast<float> (std::tanh ((((p + 1e-31) / (q + 1e-31)) * (p - q) + 1e-31) / (q + p + 1e-31)));
}
} // namespace

// Owns its buffers, filters and correlation object but not the mark list, which has to outlive it.
class CPSOLAAnalysis final : public CPSOLAAnalysisIf, public CPSOLAAnalysisEnhIf
{
public:
    CPSOLAAnalysis (CPitchMarksIf* m, float rate, int frameArgument, int ch, int cap)
        : marks (m), defaults (sizesFor (rate, frameArgument)), channels (ch), sampleRate (rate)
    {
        initVectorLibrary (-1);
        capacity = cap > 0 ? cap : defaults.defaultCapacity;
        restoreDefaults();
        if (marks->getCount() == 0)
            marks->push5 (0, 0.0f, 0.0f, 0.0f, 0.0f);
    }

    ~CPSOLAAnalysis() override
    {
        delete correlation;
        delete highPass;
        delete lowPass;
        VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&mono));
        VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&filterBuffer));
    }

    // Kept apart from the constructor so that a failure here leaves a complete object: its
    // pointers start null, and the destructor can release whatever was allocated before the throw.
    void init()
    {
        mono = VectorKernelTable::get().allocFloats (capacity);
        VectorKernelTable::get().zero (mono, capacity);
        filterBuffer = VectorKernelTable::get().allocFloats (4 * defaults.frame);
        VectorKernelTable::get().zero (filterBuffer, 4 * defaults.frame);
        if (createKKF (&correlation, 2 * defaults.frame) != EngineStatus::Ok
            || createSimpleFIRFilter (&highPass, -0.5f) != EngineStatus::Ok
            || createSimpleIIRFilter (&lowPass, -0.9f) != EngineStatus::Ok)
            throw std::bad_alloc();
    }

    // The working sizes are restored as well, because analyse may have widened the search. The
    // samples in mono need no clearing, since nothing reads beyond monoFill.
    int reset() override
    {
        restoreDefaults();
        lastMark = candidate = monoFill = lag = expectedLag = period = 0;
        highPeak = lowPeak = 0.0f;
        transient = previousTransient = false;
        highPass->reset();
        lowPass->reset();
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
    // Returns the free room in the mono buffer, which is also the largest block analyse will
    // accept next.
    int getLatency() override { return capacity - monoFill; }

private:
    void restoreDefaults()
    {
        window = defaults.window;
        half = defaults.half;
        quarter = defaults.quarter;
        searchRange = defaults.searchRange;
        previousPeriod = half;
    }

    void appendMono (float** in, int frames);
    void dropMono (int frames);
    int searchLag();
    float measureOnset (int frames);

    CPitchMarksIf* marks;
    const AnalysisSizes defaults;
    tvkSPAdapter::CKKF* correlation = nullptr;
    CSimpleIIRFilter* lowPass = nullptr;
    CSimpleFIRFilter* highPass = nullptr;

    int capacity = 0, window = 0, half = 0, quarter = 0, searchRange = 0;
    int channels;
    int lastMark = 0, candidate = 0, monoFill = 0, lag = 0, expectedLag = 0;
    int previousPeriod = 0, period = 0;
    float* mono = nullptr;
    float* filterBuffer = nullptr;
    float highPeak = 0.0f, lowPeak = 0.0f;
    float sampleRate;
    bool transient = false, previousTransient = false;
};

// Channels are summed without scaling. The caller has already checked that `frames` fit behind
// monoFill.
void CPSOLAAnalysis::appendMono (float** in, int frames)
{
    float* dst = mono + monoFill;
    std::copy_n (in[0], frames, dst);
    for (int c = 1; c < channels; ++c)
        VectorKernelTable::get().addInPlace (dst, in[c], frames);
    monoFill += frames;
}

void CPSOLAAnalysis::dropMono (int frames)
{
    frames = std::min (frames, monoFill);
    std::memmove (mono, mono + frames, sizeof (float) * static_cast<size_t> (monoFill - frames));
    monoFill -= frames;
}

// Returns the lag L whose period is half - L: with half 256, a lag of 56 means 200 samples. Needs
// half + window samples in mono. Silence returns 0, which stands for a period of half.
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

    // The search is centred on the last lag. A range that would leave the frame is moved inside
    // with its width kept, not cut; only the later clamp to the correlation's own size can shorten
    // it.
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
        // Rounding down to steps of 1/10000 makes near-equal peaks tie, and the strict comparison
        // then keeps the smaller lag, hence the longer period. If no score reaches one step,
        // expectedLag stands.
        const double q = std::floor (static_cast<double> (r[centre + L]) * 10000.0);
        if (q > best)
        {
            best = q;
            bestLag = L;
        }
    }
    return bestLag;
}

// Reads the period at the start of mono, so it has to run before dropMono. Both peaks are stored
// even when the score is blocked, so the next period is compared with this one. After an onset the
// following two periods are blocked and score 0.
float CPSOLAAnalysis::measureOnset (int frames)
{
    const int n = std::min (frames, 4 * defaults.frame);
    const bool blocked = transient || previousTransient;

    highPass->process (mono, filterBuffer, n);
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::fabs (filterBuffer[i]));
    const float g = onsetStrength (p, highPeak, 0.01f, blocked);
    highPeak = p;

    lowPass->process (mono, filterBuffer, n);
    float h = 0.0f;
    for (int i = 0; i < n; ++i)
        h = std::max (h, std::fabs (filterBuffer[i]));
    const float l = onsetStrength (h, lowPeak, 0.1f, blocked);
    lowPeak = h;
    return std::max (g, l);
}

int CPSOLAAnalysis::analyse (float** in, int frames)
{
    if (in != nullptr && frames > 0)
    {
        // A block that does not fit is refused whole, before anything is stored. A null input
        // skips this part and works on what is buffered, as finish does.
        if (frames > capacity - monoFill)
            return toInt (EngineStatus::InvalidArgument);
        appendMono (in, frames);
    }

    while (monoFill >= 2 * defaults.frame)
    {
        float voicing = 12.0f;
        if (monoFill < window || monoFill < half + window)
            return 0;
        candidate = lastMark + half;
        lag = searchLag();
        expectedLag = lag;
        candidate -= lag;
        period = candidate - lastMark;

        // A mark too close to the last one is replaced by repeating the previous period.
        if (candidate - marks->getLastPosition() < defaults.minPeriod / 4)
        {
            candidate = lastMark + previousPeriod;
            period = previousPeriod;
            if (defaults.frame >= 1024)
            {
                window = defaults.frame;
                half = window / 2;
                quarter = window / 4;
                // The inverse of period = half - lag: frame 1024 and a previous period of 400
                // centre the next search on lag 112, with the range opened to half a frame.
                expectedLag = defaults.frame / 2 - previousPeriod;
                searchRange = defaults.frame / 2;
            }
        }
        if (period < 1 || monoFill < period)
            return 0;

        const float strength = measureOnset (period);
        // Tests the peak measureOnset has just stored, so the order of the two matters.
        if (lowPeak < 0.02f)
            voicing = 0.0f;

        float energy = 0.0f;
        VectorKernelTable::get().dotProduct (mono, mono, &energy, period);
        energy /= static_cast<float> (period);
        dropMono (period);

        marks->push6 (candidate, voicing, energy, strength, 0.0f, static_cast<float> (half - expectedLag));
        lastMark = candidate;
        previousPeriod = period;
        previousTransient = transient;
        transient = strength > 0.7f;
    }
    return 0;
}

// `end` is taken before padding, while monoFill still counts real samples only. Each round must
// add a mark or the loop stops. Marks at or past `end` are then replaced by one exactly there:
// lastMark 10000 with 700 samples left closes at 10700.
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

EngineStatus createPSOLAAnalysis (CPSOLAAnalysisIf** out, CPitchMarksIf* marks, float sampleRate, int frame,
                                  int channels, bool tracker, int variant, int capacity)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (marks == nullptr || ! (sampleRate < 512000.0f) || ! (sampleRate > 0.0f) || channels < 1 || capacity < 0)
        return EngineStatus::InvalidArgument;
    // Only the correlation variant without the pitch tracker exists in this build.
    if (tracker || variant != 1)
        return EngineStatus::InvalidArgument;
    // Stays null if the constructor throws and is set if init throws, so the handler's delete
    // suits both cases.
    CPSOLAAnalysis* a = nullptr;
    try
    {
        a = new CPSOLAAnalysis (marks, sampleRate, frame, channels, capacity);
        a->init();
    }
    catch (const std::bad_alloc&)
    {
        delete a;
        return EngineStatus::OutOfMemory;
    }
    *out = a;
    return EngineStatus::Ok;
}
