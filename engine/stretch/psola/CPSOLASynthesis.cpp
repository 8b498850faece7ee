#include "engine/stretch/psola/CPSOLASynthesis.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/stretch/cores/LeadInExtrapolation.h"
#include "engine/stretch/cores/SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PSOLASynthForPliventaProV3
{
namespace
{
constexpr int headroom = 8192;     // frames kept readable in front of index 0
constexpr int tailPad = 8192;      // zero frames kept behind the source data
constexpr int defaultCapacity = 131072;
constexpr int filterLength = 768;
constexpr int filterOversampling = 256;
constexpr int filterZeroCrossings = filterLength / filterOversampling;
// Raising the pitch reads the grains faster than the source rate: what lies above half the
// sample rate divided by the pitch would fold back, so the filter for it must be stopping
// (below -66 dB) from there on. Three zero crossings leave a transition band as wide as the
// passband; ten with a lower cut-off keep the passband about as wide and stop in time.
constexpr int raiseZeroCrossings = 10;
constexpr int raiseLength = raiseZeroCrossings * filterOversampling;
// Taps of one interpolation at most: both wings of the raised-pitch filter at pitch 4.
constexpr int maxInterpolationTaps = 2 * raiseZeroCrossings * 4 + 8;
constexpr double raiseKaiserBeta = 7.0, raiseCutoff = 0.78;
// Frames in front of the clip that a raised-pitch read finds continued rather than silent.
constexpr int raiseLeadIn = 2048;
constexpr int windowLength = 16384;
// Mean square below which a mark's period counts as quiet (a sound rising out of it is an onset).
constexpr float quietEnergy = 1e-6f;
// A waveform whose period is this much like the next (normalised correlation) repeats it.
constexpr double periodLikeness = 0.9;
// Periods shorter than this are not measured on the waveform (a fraction there is no cycle).
constexpr int minimumLikenessPeriod = 8;
// Marks a grain's span may skip and still be spaced by the waveform's cycles over them.
constexpr int maxSkippedMeasures = 64;
// Neighbouring periods whose energies lie within this ratio hold a sound at a steady level.
constexpr float steadyEnergyRatio = 2.0f;
// Cross-fades of grains this alike (twice one less their correlation) add in level.
constexpr float likeEnough = 0.1f;
// A period shorter than the one before by more than this share of it was cut short by an onset.
constexpr int periodJump = 8;
// Marks after an onset read as at stretch 1.
constexpr int followersKept = 2;
// A grain over a fade is lifted at most this much towards the level of the input it stands for.
constexpr float riseLiftLimit = 4.0f;
// Grains levelled from a fade's mark on: its own, and the one that cross-fades over it.
constexpr int levelledFadeGrains = 2;
// A waveform this alike (normalised correlation) a cycle on repeats at that cycle.
constexpr double cycleLikeness = 0.8;
// Points per grain part at which the levelling is worked out (linear between them).
constexpr int riseGainPoints = 32;
// Points per half of a plain grain at which its levelling is worked out: it reads at the input's
// speed, and half as many points halve the levelling's work.
constexpr int plainRiseGainPoints = 16;
// How many of its own spans ahead of a grain the middle of the output span after it lies (half a
// span over the combined factor) where the spans measured ahead of the newest mark are taken.
// From a combined factor of 1/2 up it lies within a span, the walk seldom stands at the newest
// mark and the placed marks' spans tell it (taken from the measure ahead there, the upper band
// came out 1.1 ms later at 2 x 0.25). Below 2/7 the walk stands at the newest mark at nearly every
// grain, some hundred frames behind its place, and the data ends not far ahead: spaced by the
// span measured ahead and its trend, the upper band came out 2.6 ms behind the vocoder at
// 1 x 0.25 (0.75 ms with the spacing kept from grain to grain, which follows the frames read).
constexpr double spansAheadFrom = 1.0, spansAheadTold = 1.75;
// Beyond the newest mark's span, its trend is followed at most this many spans on.
constexpr double trendSpans = 2.0;
constexpr double pi = 3.14159265358979323846;
// Reads between frames: Kaiser-windowed sinc taps for each 256th of a frame.
constexpr int fractionTapCount = 8;
constexpr int fractionSteps = 256;
constexpr double fractionKaiserBeta = 5.0;

double besselI0 (double y)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        const double f = (y * 0.5) / k;
        term *= f * f;
        sum += term;
        if (term < 1e-21 * sum)
            break;
    }
    return sum;
}

inline int roundHalfUp (double x) { return static_cast<int> (std::floor (x + 0.5)); }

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

class CPSOLASynthesis final : public CPSOLASynthesisIf
{
public:
    CPSOLASynthesis (CPitchMarksIf* m, int block, int ch, int cap)
        : marks (m), channels (ch), sourceCapacity (cap > 0 ? cap : defaultCapacity),
          outputCapacity (cap > 0 ? cap : defaultCapacity), blockLength (block)
    {
        initVectorLibrary (-1);
    }

    ~CPSOLASynthesis() override
    {
        for (int c = 0; c < channels; ++c)
        {
            if (sourceRaw != nullptr) engineFree (sourceRaw[c]);
            if (outputRaw != nullptr) engineFree (outputRaw[c]);
        }
        engineFree (sourceRaw);
        engineFree (outputRaw);
        engineFree (source);
        engineFree (output);
        engineFree (filterTable);
        engineFree (filterDifference);
        engineFree (raiseTable);
        engineFree (raiseDifference);
        engineFree (window);
        engineFree (fractionTable);
        engineFree (grainScratch);
        engineFree (grainWeights);
        engineFree (phaseRows);
        engineFree (phaseRowSteps);
    }

    void init()
    {
        filterTable = allocateFloats (filterLength);
        filterDifference = allocateFloats (filterLength);
        raiseTable = allocateFloats (raiseLength);
        raiseDifference = allocateFloats (raiseLength);
        fractionTable = allocateFloats ((fractionSteps + 1) * fractionTapCount);
        grainScratch = allocateFloats (grainScratchLength);
        grainWeights = allocateFloats (grainScratchLength);
        phaseRows = allocateFloats ((phaseRowCount + 1) * maxInterpolationTaps);
        phaseRowSteps = allocateFloats (phaseRowCount * maxInterpolationTaps);
        window = allocateFloats (windowLength);
        buildTables();

        source = allocatePointers();
        output = allocatePointers();
        sourceRaw = allocatePointers();
        outputRaw = allocatePointers();
        for (int c = 0; c < channels; ++c)
        {
            sourceRaw[c] = allocateFloats (headroom + sourceCapacity + tailPad);
            std::fill_n (sourceRaw[c], headroom + sourceCapacity + tailPad, 0.0f);
            source[c] = sourceRaw[c] + headroom;
            outputRaw[c] = allocateFloats (headroom + outputCapacity);
            std::fill_n (outputRaw[c], headroom + outputCapacity, 0.0f);
            output[c] = outputRaw[c] + headroom;
        }
        reset();
    }

    int startAt (int position) override
    {
        currentMark = marks->findNearest (0, position);
        if (position >= 0)
        {
            const int markPos = marks->getPosition (std::max (currentMark, 0));
            inputPos = markPos;
            sourceEnd = markPos - spacing;
        }
        else
        {
            inputPos = position;
            sourceEnd = 0;
        }
        clearSource();
        grainPeriod = lastTransientPosition = markPosition = lastMark = 0;
        lastWasTransient = false;
        repeatCount = 1;
        followLimit = -1;
        levelledGrains = 0;
        exactGrainCentre = nextGrainCentre;
        lastExactPeriod = 0.0;
        readOffsetSet = false;
        measuredMarkAt = -1;
        landedOnFade = landedInRow = false;
        return static_cast<int> (inputPos);
    }

    void reset() override
    {
        inputPos = 0.0;
        clearSource();
        sourceEnd = 0;
        nextGrainCentre = outputReady = 0;
        spacing = grainPeriod = lastTransientPosition = markPosition = currentMark = lastMark = 0;
        repeatCount = 1;
        followLimit = -1;
        levelledGrains = 0;
        exactGrainCentre = 0.0;
        lastExactPeriod = 0.0;
        readOffsetSet = false;
        measuredMarkAt = -1;
        landedOnFade = landedInRow = false;
        setStretchFactor (1.0f);
        setPitchFactor (1.0f);
        lastWasTransient = false;
    }

    void shiftMarkIndex (int delta) override
    {
        if (lastMark + delta < 0)
            return;
        currentMark += delta;
        lastMark += delta;
    }

    int process (float** in, int frames, float** out) override;

    int setOutputBlockLength (int n) override
    {
        blockLength = std::max (0, n);
        return inputFramesRequired();
    }

    int inputFramesRequired() override;

    int setPitchFactor (float p) override
    {
        if (! (std::isfinite (p) && p > 0.0f))
            return -1;
        pitch = p;
        inversePitch = 1.0f / p;
        pitchStep = static_cast<int> (std::min (256.0f, 256.0f / p) * 128.0f + 0.5f);
        // Built on the first raise: a stream that never raises the pitch never reads it.
        if (p > 1.0f && ! raiseTableBuilt && raiseTable != nullptr)
        {
            buildSincTable (raiseTable, raiseDifference, raiseLength, raiseKaiserBeta, raiseCutoff);
            raiseTableBuilt = true;
        }
        buildPhaseRows();
        if (inversePitch > 1.0f)
        {
            gain = 0.99f;
            lookAheadPitch = inversePitch;
        }
        else
        {
            gain = 0.99f / p;
            lookAheadPitch = 1.0f;
        }
        return pitchStep;
    }

    void setFormantPreservation (bool on) override { resampleGrains = ! on; }

    int setStretchFactor (float s) override
    {
        if (! (std::isfinite (s) && s > 0.0f))
            return -1;
        stretch = s;
        inverseStretch = 1.0f / s;
        lookAheadStretch = std::max (1.0f, inverseStretch);
        return 0;
    }

    void setTransientHandling (bool on) override { transientHandling = on; }
    void setOnsetKeeping (bool on) override { onsetKeeping = on; }
    void setTransientSpan (int frames) override { transientSpan = std::max (1, frames); }
    void setTransientThreshold (float strength) override { transientThreshold = strength; }
    int getBufferedOutputFrames() override { return outputReady; }

    float getCurrentPeriod() override
    {
        const int m = marks->findNearest (std::max (0, currentMark - 1), static_cast<int> (inputPos));
        if (m < 0 || marks->getVoicing (m) <= 0.0f)
            return -1.0f;
        return static_cast<float> (marks->getLocalPeriod (m));
    }

    float getCurrentMarkEnergy() override { return marks->getEnergy (currentMark); }
    float getCurrentMarkPitchUncertainty() override { return std::fabs (marks->getPitchUncertainty (currentMark)); }

    void setFreeze (bool on) override
    {
        if (on)
            inverseStretch = 0.0f;
        else
        {
            inverseStretch = 1.0f / stretch;
            lookAheadStretch = std::max (1.0f, inverseStretch);
        }
    }

    double inputPosition() override { return inputPos - static_cast<double> (nextGrainCentre) * inverseStretch; }

    void setInputPosition (double x) override
    {
        if (x < inputPos)
            lastMark = 0;
        inputPos = x + static_cast<double> (nextGrainCentre) * inverseStretch;
    }

    void setOutputLength (int n) override { blockLength = std::max (0, n); }
    int getCurrentMarkIndex() override { return lastMark; }

private:
    float* allocateFloats (int n)
    {
        return static_cast<float*> (engineAllocate (static_cast<int> (sizeof (float)) * n, 16));
    }

    float** allocatePointers()
    {
        auto** p = static_cast<float**> (engineAllocate (static_cast<int> (sizeof (float*)) * channels, 8));
        std::fill_n (p, channels, nullptr);
        return p;
    }

    // The frames in front of index 0 go too: they hold what the last stream trimmed off (or
    // its start continued backwards), which a new stream must not read as its own past.
    void clearSource()
    {
        if (source != nullptr)
            for (int c = 0; c < channels; ++c)
                std::fill_n (source[c] - headroom, headroom + sourceFill, 0.0f);
        sourceFill = 0;
    }

    void buildTables();
    void growSource (int needed);
    void appendSource (float** in, int frames);
    void trimSource();
    void emitBlock (float** out);

    bool sourceReadable (long lo, long hi) const { return lo >= -headroom && hi <= static_cast<long> (sourceFill) + tailPad; }
    int outputRoom (int from) const { return std::max (0, outputCapacity - from); }

    int periodOf (int mark);
    double exactPeriodAt (int mark, int wholePeriod);
    double spanToNextRead (double span, int at);
    double spanOverSkippedMarks (double span, int at, int next);
    /// The mark starts a sound or lies in quiet: the walk's spacing by cycles stops there.
    bool startsOrQuiet (int mark) { return marks->isOnset (mark) || marks->getEnergy (mark) < quietEnergy; }
    /// The level steps from the mark to the next (a fade, a new sound): the marks' spacing stays.
    bool levelStepsAfter (int mark)
    {
        const float here = marks->getEnergy (mark), after = marks->getEnergy (mark + 1);
        return after > steadyEnergyRatio * here || here > steadyEnergyRatio * after;
    }
    int markAfterSpan (double span);
    double waveformPeriodAt (int at, int period) const;
    double sourceEnergy (int from, int length) const;
    double selfLikeness (int from, int length, int lag, double here) const;
    int markSpanning (int mark, int period);
    double spanBetweenMarks (int mark, double span, double middle);
    /// The mark's span holds no fraction of a frame: the analysis found no waveform that repeats.
    bool wholeSpan (int mark) const;
    double spanBeyondMarks (double middle);
    /// The output spans follow the spans the marks measure ahead of the newest one: not where
    /// onsets are kept, nor where a span stands for input nearer or further ahead than above.
    bool spansAheadUsed() const
    {
        const double ahead = 0.5 * inverseStretch * inversePitch;
        return ! onsetKeeping && ahead > spansAheadFrom && ahead <= spansAheadTold;
    }
    double keepOnset (int& mark);
    int markInFrontOf (int onset);
    bool comesInOverSound (double at);
    bool quietInFront (int channel, long from, long to) const;
    double fadeLanding (double endAt, int toOnset);
    bool holdsOnset (int next);
    int onsetRisenOver (int mark, double back);
    bool endsAtFade (int mark, double endAt);
    bool spansRise (double from, double to);
    float coherenceAcross (int from, int to);
    /// Input frames past the walk's position within which a grain of this period looks for onsets.
    double onsetReach (int period) const { return (period / static_cast<double> (pitch) + 1.0) * inverseStretch; }
    void renderPlainGrain (int a, int b, int length, int centre);
    void renderResampledGrain (int a, int length, int centre);
    double levelAround (double at, int cycle, bool highest = false) const { return levelIn (source, sourceFill, at, cycle, highest); }
    /// The level of `data` (frames up to `fill`) at `at`, read as levelAround reads the input.
    double levelIn (float* const* data, long fill, double at, int cycle, bool highest) const;
    int levelledCycle (int centre);
    int cycleWithin (int centre, int period) const;
    /// The lift at frame j of `count`, between the points riseGains worked out.
    static float liftAt (const float* gains, int count, int j, int points = riseGainPoints)
    {
        const double x = count > 1 ? static_cast<double> (j) * points / (count - 1) : 0.0;
        const int k = std::min (points - 1, static_cast<int> (x));
        const float f = static_cast<float> (x - k);
        return gains[k] + f * (gains[k + 1] - gains[k]);
    }
    void riseGains (float* gains, int count, double read, double readStep, double standsFor, double standStep,
                    bool readHighest = false, int points = riseGainPoints, long underAt = 0, double windowStep = 0.0);
    double peakRead (double from, double to) const;
    void renderTransientGrain (int centre);
    float interpolate (const float* src, double t) const;
    void buildPhaseRows();
    /// Source frames the interpolation reads on either side of its position at a read step of p.
    long interpolationReach (double p) const
    {
        const int crossings = pitch > 1.0f ? raiseZeroCrossings : filterZeroCrossings;
        return static_cast<long> (std::ceil (crossings * std::max (1.0, p))) + 2;
    }
    /// src[0, count) as the grain reads it: itself, or the waveform grainFraction of a frame
    /// later (filtered into a scratch row when it fits).
    const float* grainRead (const float* src, int count)
    {
        if (grainTaps == nullptr || count > grainScratchLength)
            return src;
        int j = 0;
#if defined(__GNUC__)
        // Four outputs at a time, all eight taps in registers.
        static_assert (fractionTapCount == 8, "the loop below sums eight taps");
        typedef float Four __attribute__ ((vector_size (16)));
        const auto load = [] (const float* q) {
            Four v;
            std::memcpy (&v, q, sizeof v);
            return v;
        };
        const float h0 = grainTaps[0], h1 = grainTaps[1], h2 = grainTaps[2], h3 = grainTaps[3];
        const float h4 = grainTaps[4], h5 = grainTaps[5], h6 = grainTaps[6], h7 = grainTaps[7];
        for (; j + 4 <= count; j += 4)
        {
            // The sums in the order of readGrain, so that a grain reads alike throughout.
            const float* p = src + j - (fractionTapCount / 2 - 1);
            const Four r = ((h0 * load (p) + h4 * load (p + 4)) + (h1 * load (p + 1) + h5 * load (p + 5)))
                           + ((h2 * load (p + 2) + h6 * load (p + 6)) + (h3 * load (p + 3) + h7 * load (p + 7)));
            std::memcpy (grainScratch + j, &r, sizeof r);
        }
#endif
        for (; j < count; ++j)
            grainScratch[j] = readGrain (src, j);
        return grainScratch;
    }

    /// The window's weights over a grain's first `count` frames, a window frame every `step`
    /// (their complements to 1 when `falling`), worked out once for all channels; null when
    /// they do not fit the scratch row.
    const float* grainWindow (int count, double step, bool falling)
    {
        if (count <= 0 || count > grainScratchLength)
            return nullptr;
        for (int j = 0; j < count; ++j)
        {
            const float w = window[std::min (windowLength - 1, roundHalfUp (j * step))];
            grainWeights[j] = falling ? 1.0f - w : w;
        }
        return grainWeights;
    }

    /// src[j], or the waveform grainFraction of a frame after it.
    float readGrain (const float* src, int j) const
    {
        if (grainTaps == nullptr)
            return src[j];
        // Four running sums: one long chain of additions would be bound by their latency.
        const float* p = src + j - (fractionTapCount / 2 - 1);
        const float* h = grainTaps;
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (int t = 0; t < fractionTapCount; t += 4)
        {
            s0 += h[t] * p[t];
            s1 += h[t + 1] * p[t + 1];
            s2 += h[t + 2] * p[t + 2];
            s3 += h[t + 3] * p[t + 3];
        }
        return (s0 + s1) + (s2 + s3);
    }

    CPitchMarksIf* marks;
    float** source = nullptr;
    float** output = nullptr;
    float** sourceRaw = nullptr;
    float** outputRaw = nullptr;

    float stretch = 1.0f, inverseStretch = 1.0f, pitch = 1.0f, inversePitch = 1.0f;
    float transientThreshold = 0.7f, lookAheadPitch = 1.0f, lookAheadStretch = 1.0f, gain = 0.99f;
    const float kaiserBeta = 9.0f, cutoff = 0.90234375f;
    float* filterTable = nullptr;
    float* filterDifference = nullptr;
    float* raiseTable = nullptr;
    float* raiseDifference = nullptr;
    bool raiseTableBuilt = false;
    float* window = nullptr;
    float* fractionTable = nullptr;
    // Taps of the current grain's read between frames; null when it reads whole frames.
    const float* grainTaps = nullptr;
    static constexpr int grainScratchLength = 16384;
    // The interpolation's taps for phaseRowCount + 1 evenly spaced fractions of a frame at the
    // current pitch, each row reading src[i - rowLeft + 1 .. i + rowLength - rowLeft] around
    // floor(t) = i, and the steps from each row to the next: a read between two rows weighs
    // the same source frames by both, as two dot products.
    static constexpr int phaseRowCount = 256;
    float* phaseRows = nullptr;
    float* phaseRowSteps = nullptr;
    int rowLeft = 0, rowLength = 0, rowsPitchStep = 0;
    bool rowsRaising = false;
    float* grainScratch = nullptr;
    float* grainWeights = nullptr;  // a grain's window weights, shared by its channels
    double grainFraction = 0.0;

    double inputPos = 0.0;
    // Where the next grain belongs on the output, to a fraction of a frame (nextGrainCentre
    // is the whole frame nearest to it): the grains follow one another by the marks' exact
    // periods, so a grain repeated or skipped keeps the waveform's pitch.
    double exactGrainCentre = 0.0;
    double lastExactPeriod = 0.0;
    // Where every grain is read against its ideal place (-0.5 .. 0.5 frames, fixed from a start
    // on): grains read the same way cross-fade without a step, and a stream that repeats or
    // skips no grain reads whole frames throughout.
    double readOffset = 0.0;
    bool readOffsetSet = false;
    // The waveform's period last measured about a mark (spanToNextRead; 0 where it repeats no
    // period), at that mark's place and whole period; -1 when none is held.
    int measuredMarkAt = -1, measuredMarkPeriod = 0;
    double measuredPeriod = 0.0;
    int channels, sourceCapacity, outputCapacity, blockLength;
    int sourceFill = 0, nextGrainCentre = 0, outputReady = 0, sourceEnd = 0, spacing = 0, grainPeriod = 0;
    int lastTransientPosition = 0, markPosition = 0, currentMark = 0, lastMark = 0;
    int repeatCount = 1, transientSpan = 1024, pitchStep = 32768;
    // After an onset, the last mark read as at stretch 1 (-1: none) and the input position
    // that reading has reached.
    int followLimit = -1;
    double followPosition = 0.0;
    // How alike the two grains of the cross-fade being rendered are (1: periodic, 0: noise).
    float crossfadeCoherence = 1.0f;
    bool repeatedOnset = false;
    // Where the sound a repeated onset's grain belongs to starts, in the source: a channel quiet
    // in front of it reads that grain's rising half after its mark.
    int soundStart = 0;
    // The grain before a fade's mark was spaced to keep the waveform's cycle: the mark comes next.
    bool landedOnFade = false;
    // The last grain read the frames right in front of the onset it lands on (comesInOverSound):
    // the onset's grain joins it as the grains of marks in a row do.
    bool landedInRow = false;
    // Grains still to be levelled to the input they stand for over a fade, and the waveform's
    // cycle there.
    int levelledGrains = 0, riseCycle = 1;
    bool lastWasTransient = false, resampleGrains = true, transientHandling = false, onsetKeeping = false;
};

void CPSOLASynthesis::buildTables()
{
    buildSincTable (filterTable, filterDifference, filterLength, kaiserBeta, cutoff);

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

void CPSOLASynthesis::growSource (int needed)
{
    for (int c = 0; c < channels; ++c)
    {
        const size_t bytes = sizeof (float) * static_cast<size_t> (headroom + needed + tailPad);
        sourceRaw[c] = static_cast<float*> (engineReallocate (sourceRaw[c], bytes, 16));
        source[c] = sourceRaw[c] + headroom;
        std::fill (source[c] + sourceCapacity + tailPad, source[c] + needed + tailPad, 0.0f);
    }
    sourceCapacity = needed;
}

void CPSOLASynthesis::appendSource (float** in, int frames)
{
    if (frames <= 0)
        return;
    if (sourceCapacity - sourceFill < frames)
        growSource (sourceFill + frames);
    for (int c = 0; c < channels; ++c)
        SampleGuard::copyGuardedSamples (source[c] + sourceFill, in[c], frames);
    // The raised-pitch filter rings on a step as sharp filters do: reading silence in front of
    // a clip that starts loud would ring on its first frame. Those reads find the clip
    // continued backwards instead (silence still, where its start is not predictable).
    if (sourceEnd == 0 && sourceFill == 0 && resampleGrains && pitch > 1.0f)
        for (int c = 0; c < channels; ++c)
            LeadInExtrapolation::continueBackwards (source[c], frames, source[c] - raiseLeadIn, raiseLeadIn);
    sourceFill += frames;
    sourceEnd += frames;
}

void CPSOLASynthesis::trimSource()
{
    const int sourceStart = sourceEnd - sourceFill;
    const int k = std::min (sourceFill, (markPosition - spacing * repeatCount - headroom) - sourceStart);
    if (k <= 0)
        return;
    for (int c = 0; c < channels; ++c)
    {
        // Keep the headroom in front readable: it holds the frames just dropped.
        const int keepFront = std::min (headroom, k);
        std::memmove (source[c] - keepFront, source[c] + k - keepFront, sizeof (float) * static_cast<size_t> (sourceFill - k + keepFront));
        std::fill (source[c] + sourceFill - k, source[c] + sourceFill, 0.0f);
    }
    sourceFill -= k;
}

void CPSOLASynthesis::emitBlock (float** out)
{
    const int n = blockLength;
    if (n <= 0)
        return;
    const int rest = std::max (0, nextGrainCentre - n);
    for (int c = 0; c < channels; ++c)
    {
        if (out != nullptr && out[c] != nullptr)
            std::copy_n (output[c], n, out[c]);
        std::memmove (output[c], output[c] + n, sizeof (float) * static_cast<size_t> (rest));
    }
    nextGrainCentre -= n;
    exactGrainCentre -= n;
    outputReady -= n;
}

int CPSOLASynthesis::process (float** in, int frames, float** out)
{
    if (in != nullptr)
        appendSource (in, frames);

    if (sourceFill == 0)
    {
        if (outputReady < blockLength)
            return 0;
        emitBlock (out);
        return 0;
    }

    if (marks->getCount() == 0)
        return -1;

    while (outputReady < blockLength + (transientHandling ? spacing * repeatCount : 0))
    {
        int mark = marks->findNearest (lastMark, static_cast<int> (inputPos));
        if (mark < 0)
        {
            if (repeatCount != 1)
                return -1;
            mark = lastMark;
        }
        if (transientHandling && mark > lastMark + 1 && marks->getTransientStrength (mark - 1) > transientThreshold)
            --mark;
        const double endAt = onsetKeeping ? keepOnset (mark) : -1.0;
        landedOnFade = false;
        const bool joinsInRow = landedInRow;
        landedInRow = false;
        // A fade is read at the stretch: only a sound that comes in at once is kept as short as it was.
        // At a lowered pitch a fade's grains stand for input they do not read (riseGains).
        if (pitch < 1.0f && mark != lastMark && marks->isGradualOnset (mark))
            levelledGrains = levelledFadeGrains;
        else if (pitch < 1.0f && endsAtFade (mark, endAt))
            levelledGrains = std::max (levelledGrains, 1);
        if (mark != lastMark && marks->isOnset (mark) && ! marks->isGradualOnset (mark))
        {
            followLimit = mark + followersKept;
            followPosition = marks->getPosition (mark);
        }
        currentMark = mark;

        grainPeriod = periodOf (currentMark);
        markPosition = marks->getPosition (currentMark);
        int centre = markPosition - (sourceEnd - sourceFill);

        const bool isTransient = marks->getTransientStrength (currentMark) > transientThreshold;
        int length = 0;
        if (transientHandling && ! lastWasTransient && isTransient)
        {
            renderTransientGrain (centre);
            exactGrainCentre = nextGrainCentre;
            readOffsetSet = false;
            lastWasTransient = true;
        }
        else
        {
            // The grain is read where the waveform's mark lands where the grain belongs
            // (less the stream's fixed read offset), between frames when that is not a whole one.
            if (std::fabs (nextGrainCentre - exactGrainCentre) > 1.0)
            {
                exactGrainCentre = nextGrainCentre;
                readOffsetSet = false;
            }
            const bool resampled = resampleGrains && pitch != 1.0f;
            const double readRate = resampled ? static_cast<double> (pitch) : 1.0;
            const double wanted = marks->getExactPosition (currentMark) + (nextGrainCentre - exactGrainCentre) * readRate
                                  - markPosition;
            if (! readOffsetSet)
            {
                readOffset = roundHalfUp (wanted) - wanted;
                readOffsetSet = true;
            }
            const double read = wanted + readOffset;
            int whole = static_cast<int> (std::floor (read));
            int step = static_cast<int> (std::floor ((read - whole) * fractionSteps + 0.5));
            if (step >= fractionSteps)
            {
                ++whole;
                step = 0;
            }
            centre += whole;
            grainTaps = step == 0 ? nullptr : fractionTable + step * fractionTapCount;
            grainFraction = static_cast<double> (step) / fractionSteps;
            const int spanMark = ! onsetKeeping && followLimit < 0 ? markSpanning (currentMark, grainPeriod) : currentMark;
            double span = exactPeriodAt (spanMark, spanMark == currentMark ? grainPeriod : marks->getPeriod (spanMark));
            if (! onsetKeeping && followLimit < 0)
                span = spanBetweenMarks (spanMark, span, inputPos + 0.5 * grainPeriod / pitch * inverseStretch);
            if (followLimit < 0 && spansAheadUsed())
            {
                const double ahead = spanBeyondMarks (inputPos + 0.5 * span / pitch * inverseStretch);
                if (ahead > 0.0)
                    span = ahead;
            }
            if (onsetKeeping && followLimit < 0 && endAt < 0.0)
                span = spanToNextRead (span, markPosition - (sourceEnd - sourceFill));
            exactGrainCentre += span / pitch;
            length = std::max (1, roundHalfUp (exactGrainCentre) - nextGrainCentre);
            if (endAt >= 0.0)
            {
                // The grain ends there: an onset's grain then lands on its place, and in quiet
                // the walk does not pass marks not yet placed.
                const int toOnset = std::max (1, roundHalfUp ((endAt - inputPos) * stretch));
                if (length > toOnset)
                {
                    length = toOnset;
                    exactGrainCentre = nextGrainCentre + length;
                    const double inStep = fadeLanding (endAt, toOnset);
                    if (inStep > 0.0)
                    {
                        length = std::max (1, roundHalfUp (nextGrainCentre + inStep) - nextGrainCentre);
                        exactGrainCentre = nextGrainCentre + inStep;
                        landedOnFade = true;
                    }
                    else if (comesInOverSound (endAt))
                    {
                        centre = roundHalfUp (endAt - length * readRate) - (sourceEnd - sourceFill);
                        landedInRow = true;
                    }
                }
            }
            // Grains of the marks in a row read the same frames where they overlap; others read
            // frames a period or more apart, as alike as the marks' periods are, those skipped
            // included (after a burst's mark the walk may skip the rest of the burst).
            // A sound that came in at once, repeated, has only quiet in front of its mark: the
            // repeat's rising half reads the period after the mark instead, the same frames the
            // grain before reads there, so that each copy is not faded out into that quiet.
            // So does a repeat whose rising half would reach back over such a start: read there,
            // every copy of the mark after a short burst held the burst again.
            const double back = spacing * (resampled || pitch < 1.0f ? static_cast<double> (pitch) : 1.0);
            const bool ownOnset = marks->isOnset (currentMark) && ! marks->isGradualOnset (currentMark);
            const int risenOver = currentMark == lastMark && ! ownOnset && onsetKeeping ? onsetRisenOver (currentMark, back) : -1;
            repeatedOnset = currentMark == lastMark && (ownOnset || risenOver >= 0);
            soundStart = marks->getPosition (ownOnset || risenOver < 0 ? currentMark : risenOver) - (sourceEnd - sourceFill);
            crossfadeCoherence = currentMark == lastMark + 1 || repeatedOnset || joinsInRow ? 1.0f : coherenceAcross (lastMark, currentMark);
            // A plain grain reads the input at its own speed around its mark, which lies up to
            // half a period from the place the grain stands for at the stretch: over a rise the
            // grain held the level of another place, and a fade came in where the marks fell
            // (a 10 ms fade of 2500 Hz, carried by this band, reached half its level 2.1 ms
            // early at 0.8 x 0.5 and 3.2 ms early at 1.5 x 1, a 40 ms one 3.6 ms late at
            // 0.8 x 0.35). Such a grain is levelled to the input it stands for. Not where onsets
            // are kept: there the grains after a rise follow the input as at stretch 1, so that
            // a short sound comes out once and as long as it was.
            if (! resampled && ! onsetKeeping && stretch != 1.0f && levelledGrains == 0)
            {
                const int a = pitch < 1.0f ? std::min (roundHalfUp (spacing * static_cast<double> (pitch)), spacing) : spacing;
                const double from = std::min (static_cast<double> (markPosition - a), inputPos - a * static_cast<double> (inverseStretch));
                const double to = std::max (static_cast<double> (markPosition + length), inputPos + length * static_cast<double> (inverseStretch));
                if (spansRise (from, to))
                    levelledGrains = 1;
            }
            if (levelledGrains > 0)
                riseCycle = levelledCycle (centre);
            if (resampled)
                renderResampledGrain (spacing, length, centre);
            else
                renderPlainGrain (spacing, grainPeriod, length, centre);
            levelledGrains = std::max (0, levelledGrains - 1);
            lastWasTransient = false;
        }

        repeatCount = (currentMark == lastMark) ? repeatCount + 1 : 1;
        lastMark = currentMark;

        // A spacing of at least one frame keeps the walk moving on very short periods.
        spacing = std::max (1, lastWasTransient ? static_cast<int> (std::floor (grainPeriod / pitch + 0.5f)) : length);
        inputPos += static_cast<double> (inverseStretch) * spacing;
        followPosition += spacing;
    }

    trimSource();
    emitBlock (out);
    return 0;
}

// A mark where a sound rises out of quiet is neither skipped nor read before its place: the
// walk takes it once it has reached its place (or passed it), and until then takes the mark in
// front of it, whose grain holds only the quiet before. Over the few marks after it the grains
// follow the input as at stretch 1, so that a short sound comes out once and as long as it
// was; the walk skips or repeats more after them. Answers the input position this grain must
// end at (an onset's place, or in quiet the newest mark's, beyond which an onset may still
// come to light), or -1 when it is free.
double CPSOLASynthesis::keepOnset (int& mark)
{
    if (followLimit >= 0)
    {
        const int m = marks->findNearest (lastMark, static_cast<int> (followPosition));
        if (m >= 0 && m <= followLimit && m + 1 < marks->getCount())
            mark = holdsOnset (m) ? m - 1 : m;
        else
            followLimit = -1;
    }
    const double reach = onsetReach (std::max (1, marks->getPeriod (mark)));
    const int count = marks->getCount();
    for (int i = lastMark + 1; i < count; ++i)
    {
        const int position = marks->getPosition (i);
        // A mark whose span an onset over a sound cut short is not taken even when the onset
        // lies beyond the reach of its short span (markInFrontOf).
        if (i > mark && position > inputPos + reach && ! (i == mark + 1 && marks->isOnset (i) && markInFrontOf (i) != mark))
            return -1.0;
        if (! marks->isOnset (i))
            continue;
        if ((position - inputPos) * stretch < 0.5 || (landedOnFade && marks->isGradualOnset (i)))
        {
            mark = i;
            return -1.0;
        }
        mark = std::min (mark, markInFrontOf (i));
        return position;
    }
    const bool quiet = marks->getEnergy (mark) < quietEnergy && (mark + 1 >= count || marks->getEnergy (mark + 1) < quietEnergy);
    const int newest = marks->getLastPosition();
    return quiet && newest > inputPos ? newest : -1.0;
}

// Whether the walk, following the input after an onset and about to move from the onset's mark
// to `next`, stays on the onset's mark: it does while most of the grain's span lies before
// `next`. Every other mark holds the input to half way to either neighbour, but the onset's mark
// holds none in front of it (the mark before does); its copies then stood for half a period,
// and a raised pitch left a noise burst shorter than it was by a copy: at pitch 4 one in four,
// 1.25 dB of its energy.
bool CPSOLASynthesis::holdsOnset (int next)
{
    const int onset = followLimit - followersKept;
    if (next != onset + 1 || lastMark != onset)
        return false;
    const double span = marks->getPeriod (onset) / static_cast<double> (pitch);
    return followPosition + 0.5 * span < marks->getPosition (next);
}

// The mark the walk stands on in front of `onset` until it reaches the onset's place. A sound
// that comes in at once over another cuts the period in front of its mark short: a grain of
// that mark, repeated, would step back by the cut span, not by a cycle of the sound under it
// (in any channel that holds that sound). The mark before it spans a whole period of that sound.
int CPSOLASynthesis::markInFrontOf (int onset)
{
    const int cut = onset - 1, whole = onset - 2;
    if (whole < lastMark || marks->isGradualOnset (onset) || marks->getEnergy (onset) < quietEnergy
        || marks->getEnergy (cut) < quietEnergy)
        return cut;
    const int span = marks->getPeriod (cut), before = marks->getPeriod (whole);
    return before > 0 && (before - span) * periodJump > before ? whole : cut;
}

// Whether the mark at input position `at` starts a sound that comes in at once over another: the
// grain that lands on it then reads the frames right in front of it, so that the two join as
// grains of marks in a row do. Any step in the sound under the onset falls where the landing
// grain rises, over the span of the grain before it, not in the few frames left to the onset,
// which may be too few for a cross-fade to hide it.
bool CPSOLASynthesis::comesInOverSound (double at)
{
    const int count = marks->getCount();
    for (int i = std::max (1, currentMark + 1); i < count && marks->getPosition (i) <= at; ++i)
        if (marks->getPosition (i) == at)
            return marks->isOnset (i) && ! marks->isGradualOnset (i) && marks->getEnergy (i) >= quietEnergy;
    return false;
}

// Where the grain after the current one goes, in output frames from it, when that grain is a
// fade's mark over the fade's lower part at a lowered pitch: a whole number of the waveform's
// cycles on from this grain's read, nearest the mark's place. Landed at its place, the fade's
// grain stood off the cycle by the mark's fraction of a period, and its long grain cross-faded
// out of phase with the grain before (a notch of -9 dB; a 40 ms fade at 1.5 x 0.25 crossed half
// its level 8 ms late). At pitch 1 and above the grains are short and the notch shallow, and the
// landing, up to half a cycle off the place, only made fades later. 0 when the grain before is
// quiet or no fade's mark is next.
double CPSOLASynthesis::fadeLanding (double endAt, int toOnset)
{
    if (! resampleGrains || pitch >= 1.0f || currentMark < 1 || marks->getEnergy (currentMark) < quietEnergy)
        return 0.0;
    const int count = marks->getCount();
    int onset = -1;
    for (int i = currentMark + 1; i < count && marks->getPosition (i) <= endAt; ++i)
        if (marks->getPosition (i) == endAt && marks->isGradualOnset (i))
            onset = i;
    if (onset < 0)
        return 0.0;
    const double cycle = marks->getExactPosition (currentMark) - marks->getExactPosition (currentMark - 1);
    // A span cut short by an onset, or one unlike the period from the fade's mark on (reaching
    // back into quiet), is no cycle of the waveform.
    const int after = marks->getPeriod (onset);
    if (! (cycle > 1.0) || marks->isOnset (currentMark) || after <= 0 || std::fabs (cycle - after) * 8.0 > after)
        return 0.0;
    const double apart = (marks->getExactPosition (onset) - marks->getExactPosition (currentMark)) / pitch;
    const double outCycle = cycle / pitch;
    double d = apart - outCycle * std::floor ((apart - toOnset) / outCycle + 0.5);
    if (d < 1.0)
        d += outCycle;
    return d;
}

// Whether the grain at `mark`, ending at `endAt`, ends at the mark of a fade: its fade may be
// under way over the grain.
bool CPSOLASynthesis::endsAtFade (int mark, double endAt)
{
    if (endAt < 0.0)
        return false;
    const int count = marks->getCount();
    for (int i = mark + 1; i < count && marks->getPosition (i) <= endAt; ++i)
        if (marks->getPosition (i) == endAt)
            return marks->isGradualOnset (i);
    return false;
}

// Whether the periods over the input frames from `from` to `to`, and the one before them, hold
// a rise out of quiet: one that is not quiet holds more than steadyEnergyRatio times the energy
// of the quietest before it, and that one is quiet or ends a run of periods rising out of quiet.
// A sound that swells over another (an accent, noise) is no such rise: levelled on every such
// swell, the grains of a clip of tones, accents and noise cost 4.7 % more work.
bool CPSOLASynthesis::spansRise (double from, double to)
{
    const int count = marks->getCount();
    int i = std::min (currentMark, count - 1);
    while (i > 0 && marks->getPosition (i) > from)
        --i;
    int quietest = -1;
    float least = 0.0f;
    for (; i < count; ++i)
    {
        // A mark's energy is that of the period ending at it.
        const float e = marks->getEnergy (i);
        if (quietest >= 0 && e >= quietEnergy && e > steadyEnergyRatio * least)
            break;
        if (quietest < 0 || e < least)
        {
            quietest = i;
            least = e;
        }
        if (marks->getPosition (i) >= to)
            return false;
    }
    if (i >= count)
        return false;
    for (int k = quietest; k >= 0; --k)
    {
        if (marks->getEnergy (k) < quietEnergy)
            return true;
        if (k == 0 || ! (marks->getEnergy (k - 1) < marks->getEnergy (k)))
            return false;
    }
    return false;
}

// The least coherence of the marks from one to the other, both included.
float CPSOLASynthesis::coherenceAcross (int from, int to)
{
    float least = 1.0f;
    for (int i = std::min (from, to); i <= std::max (from, to); ++i)
        least = std::min (least, marks->getCoherence (i));
    return least;
}

// The mark of a sound that came in at once within `back` input frames in front of `mark`, before
// the mark in front of it (a grain reading back more than the period before its mark); -1 for none.
int CPSOLASynthesis::onsetRisenOver (int mark, double back)
{
    const double from = marks->getPosition (mark) - back;
    for (int i = mark - 2; i >= 0 && marks->getPosition (i) > from; --i)
        if (marks->isOnset (i) && ! marks->isGradualOnset (i))
            return i;
    return -1;
}

// The mark whose period the output span after the grain at `mark` stands for. That span sets
// the output's pitch until the next grain, and it stands for the input from the walk's position
// on, taken at the stretch: its middle lies half a span on, which is half a period on only at
// stretch 1. Spaced by the grain's own period, a grain read on a compressed vibrato carried the
// pitch of the input before its place and one stretched the pitch after it. Behind the mark
// the span takes its neighbour's period only; ahead, the mark nearest that middle, walking
// over the marks of one sound: under strong compression the middle lies several marks on,
// and a neighbour's period kept the upper band's vibrato up to 12 ms behind at 1/8. None
// across a rise out of quiet, which belongs to another sound (a burst's grain spaced by the
// quiet after it came out short). Where onsets are kept (dialogue), a sound that comes in over
// another cuts the period before it short, and the walk around it is steered by its mark:
// there each grain keeps its own period, or a click over a tone, copied by a repeated grain,
// came out up to 11 ms early.
int CPSOLASynthesis::markSpanning (int mark, int period)
{
    const double middle = inputPos + 0.5 * period / pitch * inverseStretch;
    const int nearest = marks->findNearest (std::max (0, mark - 1), static_cast<int> (std::floor (middle - 0.5 * period + 0.5)));
    if (nearest < 0 || nearest == mark)
        return mark;
    const auto sameSound = [this] (int m, int later)
    { return ! marks->isOnset (later) && marks->getEnergy (m) >= quietEnergy && marks->getPeriod (m) > 0; };
    if (nearest < mark)
        return sameSound (mark - 1, mark) ? mark - 1 : mark;
    // Past the neighbour only over marks placed on a waveform that repeats: noise's marks are
    // spaced by whole frames and hold no period to follow, and a grain spaced by the span of a
    // mark further on came out louder or quieter than its neighbours (white noise at 0.5 x 0.5
    // read up to 1.3 dB over its median level in 20 ms, against 0.7 dB).
    int reached = mark;
    while (reached < nearest && sameSound (reached + 1, reached + 1))
        if (wholeSpan (++reached))
            break;
    return reached;
}

// A mark's whole period: to the next mark. The newest mark has none yet; under strong
// compression the walk reaches it at nearly every grain. The span the analysis measured ahead
// of it stands in where there is one. Otherwise the last grain's spacing does, which follows a
// vibrato (the mark before it lags the input by the marks' look-ahead: taken instead, the upper
// band's contour ran 12 ms behind the vocoder's at 1 x 0.25). A spacing far from the mark
// before's period belongs to another sound: the first grain's, on a mark in the quiet before a
// tone, spaced every grain after it, and the upper band came out as a comb.
int CPSOLASynthesis::periodOf (int mark)
{
    const int period = marks->getPeriod (mark);
    if (period > 0)
        return period;
    const double ahead = spansAheadUsed() ? marks->getExactSpan (mark) : 0.0;
    if (ahead > 0.0)
        return roundHalfUp (ahead);
    const int spaced = static_cast<int> (spacing * pitch + 0.5f);
    const int before = mark > 0 ? marks->getPeriod (mark - 1) : -1;
    if (before > 0 && std::abs (spaced - before) * 16 > before)
        return before;
    return spaced;
}

bool CPSOLASynthesis::wholeSpan (int mark) const
{
    const double span = marks->getExactSpan (mark);
    return span == std::floor (span);
}

// The span at `middle` (input frames) between the span of `mark` and that of the mark on the
// other side of it, in proportion to where `middle` lies between their centres: the nearest
// mark's span alone is up to half a span off the input the output span stands for, which on a
// vibrato is a change of period the grain misses (0.19 frames RMS at 1 x 0.5 from the nearest
// mark, 0.135 between the two). Spans unlike by more than 1/48 hold another number of cycles
// of a lone partial, or belong to another sound, and are not mixed: at 1/16 a neighbouring
// multiple was taken in and the spans erred by 3.4 frames.
double CPSOLASynthesis::spanBetweenMarks (int mark, double span, double middle)
{
    const double centre = marks->getExactPosition (mark) + 0.5 * span;
    const int other = middle >= centre ? mark + 1 : mark - 1;
    if (other < 0 || other + 1 >= marks->getCount() || marks->getPeriod (other) <= 0 || marks->getEnergy (other) < quietEnergy
        || marks->isOnset (std::max (other, mark)))
        return span;
    const double otherSpan = marks->getExactSpan (other);
    if (! (otherSpan > 0.0) || std::fabs (otherSpan - span) * 48.0 > span)
        return span;
    // Marks spaced by whole frames were not placed on a waveform that repeats (noise): a span
    // between theirs would only move the grains between frames, and read there through the
    // fractional taps white noise lost 1.2 dB at 15-19 kHz and 3.8 dB above at 2 x 1.
    if (wholeSpan (mark) && wholeSpan (other))
        return span;
    const double otherCentre = marks->getExactPosition (other) + 0.5 * otherSpan;
    const double t = std::min (1.0, (middle - centre) / (otherCentre - centre));
    return span + t * (otherSpan - span);
}

// Where the middle of the output span after a grain lies beyond the middle of the newest mark's
// span (measured ahead of it), that span followed by the trend from the span before it; 0 where
// there is none. Under compression a span stands for the input from the walk's position on,
// taken at the stretch, and at combined factors of about 1/3 the walk is at the newest mark
// for half the grains: spaced by the span before it, whose middle lay over a span behind,
// the upper band's vibrato ran up to 7.7 ms behind the vocoder's at 1.4 x 0.25.
// Spans unlike by more than 1/32 hold another number of cycles (a lone partial above the split)
// or belong to another sound: they tell no trend.
double CPSOLASynthesis::spanBeyondMarks (double middle)
{
    const int newest = marks->getCount() - 1;
    if (newest < 1 || startsOrQuiet (newest))
        return 0.0;
    const double ahead = marks->getExactSpan (newest);
    if (! (ahead > 0.0))
        return 0.0;
    const double aheadMiddle = marks->getExactPosition (newest) + 0.5 * ahead;
    if (middle <= aheadMiddle)
        return 0.0;
    const double before = marks->getExactSpan (newest - 1);
    if (! (before > 0.0) || std::fabs (ahead - before) * 32.0 > ahead)
        return ahead;
    const double reach = std::min (middle - aheadMiddle, trendSpans * ahead);
    return ahead + (ahead - before) / (0.5 * (ahead + before)) * reach;
}

// The period of a mark on the waveform: from its subframe position to the next one's. The
// newest mark has no next one yet; it takes the span measured ahead of it, or the span from the
// mark before it. Under strong compression the walk reaches the newest mark at nearly every
// grain, and a period kept from whichever grain last had a next mark (at a factor of 1/8 one
// near the clip's start, 0.1 frame short) set the pitch of everything after it.
double CPSOLASynthesis::exactPeriodAt (int mark, int wholePeriod)
{
    if (mark >= 0 && mark + 1 < marks->getCount() && marks->getPeriod (mark) > 0)
    {
        lastExactPeriod = marks->getExactPosition (mark + 1) - marks->getExactPosition (mark);
        return lastExactPeriod;
    }
    const double ahead = mark >= 0 && spansAheadUsed() ? marks->getExactSpan (mark) : 0.0;
    if (ahead > 0.0 && std::fabs (ahead - wholePeriod) < 1.0)
        return lastExactPeriod = ahead;
    if (mark > 0 && mark < marks->getCount() && marks->getPeriod (mark - 1) > 0)
    {
        const double before = marks->getExactPosition (mark) - marks->getExactPosition (mark - 1);
        if (std::fabs (before - wholePeriod) < 1.0)
            return lastExactPeriod = before;
    }
    if (lastExactPeriod > 0.0 && std::fabs (lastExactPeriod - wholePeriod) < 1.0)
        return lastExactPeriod;
    return wholePeriod;
}

// The output span after a grain that the walk follows with the same mark again, or with one
// past the next. Where onsets are kept the marks are spaced by a whole-frame period measured
// over a window reaching some 12 ms ahead of them. Between grains of marks in a row that
// spacing is right whatever it is: the next grain reads on from where this one does. A grain
// repeated (or a mark skipped) instead steps back (or on) by one cycle of the waveform, and
// spaced by the marks' period it broke the waveform by the difference at every repeat: on a
// vibrato the pitch ran 2.6 ms ahead of the input at 1 x 1.26 and 9 ms at 1.5 x 1.26, and the
// whole frame put a step into every repeat (a 3520 Hz partial strayed 30 cents). So that step
// is the waveform's own period there. `at` is the grain's mark in the source.
double CPSOLASynthesis::spanToNextRead (double span, int at)
{
    const int next = markAfterSpan (span);
    const int jump = next - currentMark;
    if (next < 0 || jump == 1 || grainPeriod < minimumLikenessPeriod)
        return span;
    // From a combined factor of 1/2 up the walk skips more than one mark only where the periods
    // change at once (a new sound, noise), and there the marks' spacing stays.
    if (jump > 2)
        return static_cast<double> (stretch) * pitch < 0.5 ? spanOverSkippedMarks (span, at, next) : span;
    for (int i = currentMark + 1; i <= next; ++i)
        if (startsOrQuiet (i))
            return span;
    // Over a fade the walk keeps the marks' spacing, by which its stretched rise is placed
    // (spaced otherwise, a 20 ms fade reached half its level 0.7 ms later at 2 x 1).
    if (levelStepsAfter (currentMark))
        return span;
    // The repeats of a mark measure the same frames: once is enough.
    if (measuredMarkAt != markPosition || measuredMarkPeriod != grainPeriod)
    {
        measuredPeriod = waveformPeriodAt (at, grainPeriod);
        measuredMarkAt = measuredPeriod >= 0.0 ? markPosition : -1;
        measuredMarkPeriod = grainPeriod;
    }
    const double period = measuredPeriod;
    if (! (period > 0.0))
        return span;
    const double stepped = jump == 0 ? period : marks->getExactPosition (next) - marks->getExactPosition (currentMark) - period;
    // Where the walk, spaced so, would take the next mark after all (a walk that stands about
    // half way between two marks), the marks' spacing is the right one.
    if (std::fabs (stepped - span) * 8.0 >= span || markAfterSpan (stepped) != next)
        return span;
    return stepped;
}

// The output span after a grain whose walk skips two marks or more to `next` (below a combined
// factor of 1/2). The marks, spaced by whole-frame periods measured ahead of them, drift
// against the waveform's cycle on a moving pitch, and the output's pitch follows both its grains'
// spacing and the cycles the walk skips: the next grain takes on at its mark's place in the
// waveform's cycle, so every grain adds the drift of the marks it skips to the output's phase.
// Spaced by the grain's own period, at 1 x 0.25 a vibrato's contour ran 30 ms or more behind the
// input and strayed 93 cents (90th percentile). So the span is the waveform's period about the
// middle of the input it stands for, times the cycles from this mark to `next` less those
// skipped: the output then rises by that one cycle at the pitch of that middle. `at` is the
// grain's mark in the source.
double CPSOLASynthesis::spanOverSkippedMarks (double span, int at, int next)
{
    // The walk may take the mark before or after `next` once spaced anew: the periods of the marks
    // up to the one after it are measured.
    const int last = std::min (next + 2, marks->getCount() - 1);
    if (last - currentMark > maxSkippedMeasures)
        return span;
    const int origin = markPosition - at;
    double periods[maxSkippedMeasures];
    int measured = 0;
    for (int i = currentMark; i < last; ++i, ++measured)
    {
        if ((i > currentMark && startsOrQuiet (i)) || levelStepsAfter (i))
            break;
        const int whole = marks->getPeriod (i);
        periods[measured] = whole >= minimumLikenessPeriod ? waveformPeriodAt (marks->getPosition (i) - origin, whole) : 0.0;
        if (! (periods[measured] > 0.0))
            break;
    }
    const double middle = inputPos + 0.5 * span / pitch * inverseStretch;
    // The span that lands the walk on `to`, or 0 where the periods up to it are not known.
    const auto spanTo = [&] (int to)
    {
        if (to - currentMark < 3 || to - currentMark > measured || startsOrQuiet (to))
            return 0.0;
        double cycles = 0.0, atMiddle = periods[0], lastCentre = 0.0;
        for (int k = 0; k < to - currentMark; ++k)
        {
            const double from = marks->getExactPosition (currentMark + k);
            cycles += (marks->getExactPosition (currentMark + k + 1) - from) / periods[k];
            // A measure holds for the cycle from its mark on: it stands at that cycle's middle.
            const double centre = from + 0.5 * periods[k];
            if (centre <= middle)
                atMiddle = periods[k];
            else if (k > 0 && lastCentre <= middle)
                atMiddle = periods[k - 1] + (periods[k] - periods[k - 1]) * (middle - lastCentre) / (centre - lastCentre);
            lastCentre = centre;
        }
        return atMiddle * (cycles - (to - currentMark - 1));
    };
    // Where the walk stands about half way between two marks, the span that keeps the cycles to
    // one lands it on the other: each is kept to the spans that land on its mark, and the one
    // whose pitch then errs least is taken.
    const double toSpan = static_cast<double> (pitch) * stretch;
    const double margin = 1.5 * inverseStretch + 1.0;
    double best = span, bestError = 0.0;
    bool found = false;
    for (int to = std::max (currentMark + 1, next - 1); to <= std::min (next + 1, currentMark + measured) && to + 1 < marks->getCount(); ++to)
    {
        const double stepped = spanTo (to);
        if (! (stepped > 0.0))
            continue;
        const double lo = (0.5 * (marks->getExactPosition (to - 1) + marks->getExactPosition (to)) + margin - inputPos) * toSpan;
        const double hi = (0.5 * (marks->getExactPosition (to) + marks->getExactPosition (to + 1)) - margin - inputPos) * toSpan;
        if (! (lo < hi))
            continue;
        // Where the span that keeps the cycles to `to` would carry the walk on to a mark whose own
        // span cannot be told (the marks end at it, or the sound changes before it), `to` is not
        // taken: kept short of that mark, the grains after it cross-faded out of phase (a tone
        // rising out of a 20 ms fade at 0.8 x 0.25 dipped 3.6 dB, a 5.5 Hz vibrato at 0.25 x 0.25
        // strayed 280 cents against 170 before).
        const int aim = markAfterSpan (stepped);
        if (aim != to && (aim + 1 >= marks->getCount() || (aim - currentMark > 2 && ! (spanTo (aim) > 0.0))))
            continue;
        const double landing = std::min (hi, std::max (lo, stepped));
        const double error = std::fabs (std::log (landing / stepped));
        if (std::fabs (landing - span) * 8.0 < span && markAfterSpan (landing) == to && (! found || error < bestError))
        {
            found = true;
            best = landing;
            bestError = error;
        }
    }
    return best;
}

// The mark the walk takes after an output span of `span` input frames.
int CPSOLASynthesis::markAfterSpan (double span)
{
    return marks->findNearest (currentMark, static_cast<int> (inputPos + static_cast<double> (inverseStretch) * (span / pitch)));
}

// The waveform's period about `at`, to a fraction of a frame: the lag near `period` at which a
// period of it from half a period before `at` is most like itself; 0 where no lag within an
// eighth of `period` makes it alike (noise, a new sound), -1 where the source does not reach.
double CPSOLASynthesis::waveformPeriodAt (int at, int period) const
{
    const int from = at - period / 2;
    const int reach = period / 8 + 1;
    if (from < -headroom || from + 2 * period + reach + 1 > sourceFill)
        return -1.0;
    const double here = sourceEnergy (from, period);
    double left = selfLikeness (from, period, period - 1, here);
    double middle = selfLikeness (from, period, period, here);
    double right = selfLikeness (from, period, period + 1, here);
    int lag = period;
    // Up the slope to the peak, a frame at a time.
    while (std::max (left, right) > middle && std::abs (lag - period) < reach)
    {
        const int step = right > left ? 1 : -1;
        lag += step;
        if (step > 0)
        {
            left = middle;
            middle = right;
            right = selfLikeness (from, period, lag + 1, here);
        }
        else
        {
            right = middle;
            middle = left;
            left = selfLikeness (from, period, lag - 1, here);
        }
    }
    if (std::max (left, right) > middle || middle < periodLikeness)
        return 0.0;
    const double curve = left - 2.0 * middle + right;
    return lag + (curve < 0.0 ? 0.5 * (left - right) / curve : 0.0);
}

// The energy of `length` source frames from `from`, over every channel.
double CPSOLASynthesis::sourceEnergy (int from, int length) const
{
    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        float e = 0.0f;
        VectorKernelTable::get().dotProduct (source[c] + from, source[c] + from, &e, length);
        sum += e;
    }
    return sum;
}

// Whether channel `channel` is quiet over the source frames from `from` to `to` (mean square).
bool CPSOLASynthesis::quietInFront (int channel, long from, long to) const
{
    from = std::max (from, static_cast<long> (-headroom));
    if (to <= from)
        return true;
    float e = 0.0f;
    VectorKernelTable::get().dotProduct (source[channel] + from, source[channel] + from, &e, static_cast<int> (to - from));
    return e < quietEnergy * static_cast<float> (to - from);
}

// The normalised correlation of `length` source frames from `from` (of energy `here`) with those
// `lag` later, over every channel.
double CPSOLASynthesis::selfLikeness (int from, int length, int lag, double here) const
{
    const auto& vk = VectorKernelTable::get();
    double across = 0.0, there = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* a = source[c] + from;
        float ab = 0.0f, bb = 0.0f;
        vk.dotProduct (a, a + lag, &ab, length);
        vk.dotProduct (a + lag, a + lag, &bb, length);
        across += ab;
        there += bb;
    }
    return here > 0.0 && there > 0.0 ? across / std::sqrt (here * there) : 0.0;
}

void CPSOLASynthesis::renderPlainGrain (int a, int b, int length, int centre)
{
    if (pitch < 1.0f)
        a = std::min (roundHalfUp (a * static_cast<double> (pitch)), a);
    const int m = std::min (b, length);
    const int gapEnd = length + 1;

    const int reach = grainTaps != nullptr ? fractionTapCount / 2 : 0;
    const int start = nextGrainCentre - a;
    const int riseFrom = repeatedOnset ? centre : centre - a;
    const double standsFrom = inputPos - (sourceEnd - sourceFill);
    // Only where a channel is quiet in front of the sound's start: a sound under it goes on there.
    const auto riseIn = [&] (int c) { return repeatedOnset && ! quietInFront (c, soundStart - a, soundStart) ? centre - a : riseFrom; };
    float lift[plainRiseGainPoints + 1];
    // A levelled grain's lift at frame j of `count`; 1 (the window alone) for any other grain.
    const auto liftOf = [this] (const float* gains, int count, int j)
    { return levelledGrains > 0 ? liftAt (gains, count, j, plainRiseGainPoints) : 1.0f; };
    if (a > 0 && start >= -headroom && sourceReadable (std::min (riseFrom, centre - a) - reach, riseFrom + a + reach))
    {
        const double step = a < 2 ? windowLength : static_cast<double> (windowLength - 1) / (a - 1);
        const int n = std::min (a, outputRoom (start));
        if (levelledGrains > 0)
            riseGains (lift, n, riseFrom + grainFraction, 1.0, standsFrom - a * static_cast<double> (inverseStretch),
                       inverseStretch, true, plainRiseGainPoints, start, step);
        // Where the weights fit their row, so does the grain's read (grainRead): each channel
        // adds its products on the vector kernel, as the loops below would.
        const float* weights = grainWindow (n, step, false);
        for (int c = 0; c < channels; ++c)
        {
            const float* src = source[c] + riseIn (c);
            float* dst = output[c] + start;
            const float* read = grainRead (src, n);
            const bool direct = read != src || grainTaps == nullptr;
            if (weights != nullptr && levelledGrains == 0)
                VectorKernelTable::get().addProduct (dst, weights, read, n);
            else
                for (int j = 0; j < n; ++j)
                    dst[j] += window[std::min (windowLength - 1, roundHalfUp (j * step))] * liftOf (lift, n, j)
                              * (direct ? read[j] : readGrain (src, j));
        }
    }

    outputReady = nextGrainCentre;
    const int room = outputRoom (outputReady);
    const int mm = std::min (m, room);
    const double step = m < 2 ? windowLength : static_cast<double> (windowLength - 1) / (m - 1);
    const bool readable = sourceReadable (centre - reach, centre + m + reach);
    const float* weights = readable ? grainWindow (mm, step, true) : nullptr;
    const bool levelled = readable && levelledGrains > 0;
    if (levelled)
        riseGains (lift, mm, centre + grainFraction, 1.0, standsFrom, inverseStretch, true, plainRiseGainPoints);
    for (int c = 0; c < channels; ++c)
    {
        const float* src = source[c] + centre;
        float* dst = output[c] + outputReady;
        const float* read = readable ? grainRead (src, mm) : src;
        const bool direct = read != src || grainTaps == nullptr;
        if (weights != nullptr && ! levelled)
        {
            std::copy_n (read, mm, dst);
            VectorKernelTable::get().multiplyInPlace (dst, weights, mm);
        }
        else if (readable)
            for (int j = 0; j < mm; ++j)
                dst[j] = (1.0f - window[std::min (windowLength - 1, roundHalfUp (j * step))]) * liftOf (lift, mm, j)
                         * (direct ? read[j] : readGrain (src, j));
        else
            std::fill_n (dst, mm, 0.0f);
        std::fill (dst + mm, dst + std::max (mm, std::min (gapEnd, room)), 0.0f);
    }
    nextGrainCentre = outputReady + std::min (length, room);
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

float CPSOLASynthesis::interpolate (const float* src, double t) const
{
    const double whole = std::floor (t);
    long i = static_cast<long> (whole);
    long f = static_cast<long> (std::floor ((t - whole) * 32768.0 + 0.5));
    if (f >= 32768)
    {
        ++i;
        f = 0;
    }
    constexpr long perRow = 32768 / phaseRowCount;
    const long r = f / perRow;
    const float* from = src + i - rowLeft + 1;
    const float* row = phaseRows + r * maxInterpolationTaps;
    const float* rowStep = phaseRowSteps + r * maxInterpolationTaps;
    const float w = static_cast<float> (f - r * perRow) * (1.0f / perRow);
    float at = 0.0f, towards = 0.0f;
    int k = 0;
#if defined(__GNUC__)
    // Rows are a few dozen taps: four lanes inline beat a call to the general dot product,
    // which is built for long arrays.
    typedef float Four __attribute__ ((vector_size (16)));
    const auto load = [] (const float* q) {
        Four v;
        std::memcpy (&v, q, sizeof v);
        return v;
    };
    Four sumAt = {}, sumTowards = {};
    for (; k + 4 <= rowLength; k += 4)
    {
        const Four x = load (from + k);
        sumAt += x * load (row + k);
        sumTowards += x * load (rowStep + k);
    }
    at = (sumAt[0] + sumAt[1]) + (sumAt[2] + sumAt[3]);
    towards = (sumTowards[0] + sumTowards[1]) + (sumTowards[2] + sumTowards[3]);
#endif
    for (; k < rowLength; ++k)
    {
        at += from[k] * row[k];
        towards += from[k] * rowStep[k];
    }
    return at + w * towards;
}

void CPSOLASynthesis::renderResampledGrain (int a, int length, int centre)
{
    const double p = pitch;
    const int aScaled = roundHalfUp (a * p);
    // Taps reach the filter's zero crossings either side, each max(1, p) source frames wide.
    const long reach = interpolationReach (p);

    const int start = nextGrainCentre - a;
    // The rising half reads a frames at a step of p up to the mark, where the falling half takes
    // on: from a * p in front of it exactly, a fraction of a frame where the pitch leaves one, so
    // that the two halves meet without a step.
    const double riseFrom = repeatedOnset ? 0.0 : -a * p;
    // Only where a channel is quiet in front of the sound's start: a sound under it goes on there.
    const auto riseIn = [&] (int c) { return repeatedOnset && ! quietInFront (c, soundStart - aScaled, soundStart) ? -a * p : riseFrom; };
    if (a > 0 && start >= -headroom
        && sourceReadable (centre - aScaled - reach, centre + static_cast<long> (riseFrom + a * p) + reach))
    {
        const double step = a < 2 ? windowLength : static_cast<double> (windowLength - 1) / (a - 1);
        const int n = std::min (a, outputRoom (start));
        // Unlike grains add in power: the cross-fade's level is lifted by what the two lose
        // there, 1.1 dB on average and 3 dB at its middle for noise.
        const float unlike = 2.0f * (1.0f - crossfadeCoherence);
        const double standsFrom = inputPos - (sourceEnd - sourceFill) - a * static_cast<double> (inverseStretch);
        float lift[riseGainPoints + 1];
        if (levelledGrains > 0)
            // The lift's level points stay on the whole frame nearest the rise's start: the level
            // reader takes whole frames, and where a note starts a point moved by the fraction reads
            // the quiet in front of the first crest and lifts the grain's lead into a pre-echo.
            riseGains (lift, n, centre + grainFraction + (repeatedOnset ? 0 : -aScaled), p, standsFrom, inverseStretch);
        for (int c = 0; c < channels; ++c)
        {
            float* dst = output[c] + start;
            const double from = centre + grainFraction + riseIn (c);
            if (levelledGrains > 0)
                for (int j = 0; j < n; ++j)
                {
                    const float e = window[std::min (windowLength - 1, roundHalfUp (j * step))];
                    const float mixed = dst[j] * (1.0f - e) + e * gain * liftAt (lift, n, j) * interpolate (source[c], from + j * p);
                    dst[j] = unlike > likeEnough ? mixed / std::sqrt (1.0f - unlike * e * (1.0f - e)) : mixed;
                }
            else if (unlike > likeEnough)
                for (int j = 0; j < n; ++j)
                {
                    const float e = window[std::min (windowLength - 1, roundHalfUp (j * step))];
                    const float mixed = dst[j] * (1.0f - e) + e * gain * interpolate (source[c], from + j * p);
                    dst[j] = mixed / std::sqrt (1.0f - unlike * e * (1.0f - e));
                }
            else
                for (int j = 0; j < n; ++j)
                {
                    const float e = window[std::min (windowLength - 1, roundHalfUp (j * step))];
                    dst[j] = dst[j] * (1.0f - e) + e * gain * interpolate (source[c], from + j * p);
                }
        }
    }

    outputReady = nextGrainCentre;
    const int n = std::min (length, outputRoom (outputReady));
    const bool readable = sourceReadable (centre - reach, centre + static_cast<long> (length * p) + reach);
    float lift[riseGainPoints + 1];
    if (levelledGrains > 0 && readable)
        riseGains (lift, n, centre + grainFraction, p, inputPos - (sourceEnd - sourceFill), inverseStretch);
    for (int c = 0; c < channels; ++c)
    {
        float* dst = output[c] + outputReady;
        if (readable && levelledGrains > 0)
            for (int j = 0; j < n; ++j)
                dst[j] = gain * liftAt (lift, n, j) * interpolate (source[c], centre + grainFraction + j * p);
        else if (readable)
            for (int j = 0; j < n; ++j)
                dst[j] = gain * interpolate (source[c], centre + grainFraction + j * p);
        else
            std::fill_n (dst, n, 0.0f);
    }
    nextGrainCentre = outputReady + n;
}

// The level of the input at `at`: the crests (largest samples against their neighbours, over the
// channels) highest in the `cycle` frames before it and in those after it, weighed by how near
// each lies. A mean over a period or more stands for the lower part of a fade at its top, and a
// crest behind the place for the level a cycle before: either lifted a grain read there above
// the steady level. `highest`: the higher of the two crests, what the frames about the place
// reach (over a step, the level after it).
double CPSOLASynthesis::levelIn (float* const* data, long fill, double at, int cycle, bool highest) const
{
    const long first = -headroom + 1, end = fill - 1;
    const long x = std::max (first + cycle, std::min (static_cast<long> (std::floor (at)), end - cycle - 1));
    if (x - cycle < first || x + cycle >= end)
        return 0.0;
    const auto magnitude = [this, data] (long i) {
        float m = 0.0f;
        for (int c = 0; c < channels; ++c)
            m = std::max (m, std::fabs (data[c][i]));
        return m;
    };
    const auto highestCrest = [&] (long from, long to, long& where) {
        float best = 0.0f, previous = magnitude (from - 1), here = magnitude (from);
        for (long i = from; i <= to; ++i)
        {
            const float next = magnitude (i + 1);
            if (here >= previous && here >= next && here > best)
            {
                best = here;
                where = i;
            }
            previous = here;
            here = next;
        }
        return best;
    };
    long atBefore = x, atAfter = x + 1;
    const float before = highestCrest (x - cycle + 1, x, atBefore);
    const float after = highestCrest (x + 1, x + cycle, atAfter);
    if (highest)
        return std::max (before, after);
    const double w = std::min (1.0, std::max (0.0, (at - atBefore) / static_cast<double> (atAfter - atBefore)));
    return before + w * (after - before);
}

// The waveform's cycle over which a levelled grain reads the input's level. A period cut short by
// the onset after it is no period of the sound and may hold less than one cycle, within which a
// level read between crests finds none: the onset's own period holds the sound's cycles then.
int CPSOLASynthesis::levelledCycle (int centre)
{
    const int next = currentMark + 1;
    const int period = marks->isOnset (next) ? std::max (grainPeriod, marks->getPeriod (next)) : grainPeriod;
    return cycleWithin (centre, std::max (1, period));
}

// The waveform's own cycle within the period from `centre` on: the period over the number of
// cycles its zero crossings count, where the waveform repeats after that many frames; else the
// period.
int CPSOLASynthesis::cycleWithin (int centre, int period) const
{
    const long lo = centre, hi = static_cast<long> (centre) + period;
    if (period < 32 || lo < -headroom || hi + period > sourceFill)
        return std::max (1, period);
    const auto mono = [this] (long i) {
        float v = 0.0f;
        for (int c = 0; c < channels; ++c)
            v += source[c][i];
        return v;
    };
    int crossings = 0;
    for (long i = lo + 1; i < hi; ++i)
        if ((mono (i - 1) < 0.0f) != (mono (i) < 0.0f))
            ++crossings;
    const int cycles = roundHalfUp (0.5 * crossings);
    if (cycles < 2)
        return period;
    const int cycle = roundHalfUp (static_cast<double> (period) / cycles);
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (long i = lo; i < hi; ++i)
    {
        const double x = mono (i), y = mono (i + cycle);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0.0 && yy > 0.0 && xy > cycleLikeness * std::sqrt (xx * yy) ? cycle : period;
}

// A grain read at a lowered pitch spreads the input under it over a longer span: over a fade,
// the grain after the fade's mark holds the rise's upper half for as long again as the pitch
// lowers it, and the next grain, read on the steady tone, cross-fades over it. The grains over
// the fade are levelled, frame by frame, to the level of the input the output there stands for
// (its place at the stretch), against the level of what they read: at 1 x 0.25 a 20 ms fade
// otherwise still stood 1.3 dB low 10 ms after its stretched end. A plain grain, read at the
// input's speed about its mark, stands for the input at the stretch about the walk's place, and
// is levelled alike. `gains` gets the lift at `points` + 1 points evenly over `count` frames.
// `readHighest`: what the grain reads counts at the higher crest about each point, so that a
// step it holds is not lifted by the quiet before it (a plain grain over a step lifted the
// tone's first 10 ms by up to 4 dB).
// `windowStep` (window entries per frame; 0 for none): a plain grain's rising half, added from
// output frame `underAt` on to the falling half of the grain before, which lies there already.
// Each point wants what that half does not hold of the level, over this grain's window there:
// levelled as if the grain before held its share where it read the quiet in front of a
// fade, the fade came in at this grain's window's rise (a 10 ms fade of 2500 Hz reached half
// its level 2.4 ms late at 1.5 x 0.25).
void CPSOLASynthesis::riseGains (float* gains, int count, double read, double readStep, double standsFor, double standStep,
                                 bool readHighest, int points, long underAt, double windowStep)
{
    const int width = riseCycle;
    // Read at the highest crest, the level reaches to the next point, between which the lift
    // is drawn: a point in front of a step then does not lift the step's first frames.
    const int reach = readHighest ? std::max (width, (count + points - 1) / points) : width;
    for (int k = 0; k <= points; ++k)
    {
        const double j = static_cast<double> (k) * std::max (0, count - 1) / points;
        const double got = levelAround (read + j * readStep, reach, readHighest);
        double wanted = levelAround (standsFor + j * standStep, width);
        if (windowStep > 0.0 && wanted > 0.0)
        {
            const double w = window[std::min (windowLength - 1, roundHalfUp (j * windowStep))];
            const double under = levelIn (output, nextGrainCentre, underAt + j, width, false);
            wanted = std::max (0.0, wanted - under) / std::max (w, 1e-3);
        }
        double g = got > 1e-9 ? std::min (static_cast<double> (riseLiftLimit), wanted / got) : 1.0;
        // A level read between crests lags a rise steeper than a cycle, and the lift is drawn
        // straight to the points either side: it is held so that no frame it reaches there is
        // carried above the level wanted here.
        if (! readHighest && g > 1.0)
        {
            const double pointStep = static_cast<double> (std::max (0, count - 1)) / points * readStep;
            const double highest = peakRead (read + j * readStep - pointStep, read + j * readStep + pointStep);
            if (highest * g > wanted)
                g = std::max (1.0, wanted / highest);
        }
        gains[k] = static_cast<float> (g);
    }
}

// The largest source sample (over the channels) from `from` to `to`, the frames a read between
// them takes, within the frames the source holds.
double CPSOLASynthesis::peakRead (double from, double to) const
{
    const long first = std::max (static_cast<long> (-headroom), static_cast<long> (std::floor (from)));
    const long last = std::min (static_cast<long> (sourceFill) - 1, static_cast<long> (std::ceil (to)));
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (long i = first; i <= last; ++i)
            peak = std::max (peak, std::fabs (source[c][i]));
    return peak;
}

void CPSOLASynthesis::renderTransientGrain (int centre)
{
    // The grain runs unwindowed from the transient to the next mark far enough after it.
    int index = currentMark;
    int o = marks->findNextBeyond (index, static_cast<int> (transientSpan / pitch));
    for (int i = currentMark + 1; i < index; ++i)
        if (marks->getTransientStrength (i) > transientThreshold)
        {
            o = marks->getPosition (i) - markPosition;
            break;
        }
    if (o <= 0)
        o = std::max (1, grainPeriod);

    int t = std::min (spacing * repeatCount, (markPosition - lastTransientPosition) / 2);
    t = std::max (0, t);
    const int fade = t / 16;
    const bool resample = resampleGrains && pitch != 1.0f;
    const double p = resample ? pitch : 1.0;
    const int start = nextGrainCentre - t;
    const int copyLength = resample ? static_cast<int> ((t + o - fade) / p) : t + o - fade;
    const long reach = interpolationReach (p);
    const bool readable = start >= -headroom
                          && sourceReadable (centre - static_cast<long> (t * p) - reach, centre + static_cast<long> ((o + t) * p) + reach);
    const int room = outputRoom (start);
    const double stepW = t < 32 ? windowLength : static_cast<double> (windowLength - 1) / std::max (1, fade - 1);

    for (int c = 0; c < channels && readable; ++c)
    {
        float* dst = output[c] + start;
        const double origin = centre - t * p;
        auto sample = [&] (int j) {
            return resample ? gain * interpolate (source[c], origin + j * p) : source[c][centre - t + j];
        };
        for (int j = 0; j < std::min (fade, room); ++j)
        {
            const float e = window[std::min (windowLength - 1, roundHalfUp (j * stepW))];
            dst[j] = dst[j] * (1.0f - e) + e * sample (j);
        }
        for (int j = fade; j < std::min (fade + copyLength, room); ++j)
            dst[j] = sample (j);
    }

    if (resample)
    {
        nextGrainCentre = std::min (outputCapacity, start + fade + copyLength);
        outputReady = std::max (start, nextGrainCentre - static_cast<int> (t / p));
    }
    else
    {
        const int oldCentre = nextGrainCentre;
        nextGrainCentre = std::min (outputCapacity, oldCentre + o);
        outputReady = std::min (outputCapacity, oldCentre - t + o);
    }
    lastTransientPosition = markPosition;
    grainPeriod = o;
}

int CPSOLASynthesis::inputFramesRequired()
{
    const int count = marks->getCount();
    if (count == 0)
        return -1;

    int simReady = outputReady;
    int simSpacing = spacing;
    int simLast = lastMark;
    double simPos = inputPos;
    bool first = true;
    long need = 0;

    while (simReady < blockLength)
    {
        int mark = marks->findNearest (simLast, static_cast<int> (simPos));
        if (mark < 0 || mark >= count - 1)
            return -1;
        if (mark == simLast && marks->getTransientStrength (mark) > transientThreshold && transientHandling)
            ++mark;
        const int period = marks->getPeriod (mark);
        if (period < 0)
            return -1;
        // Onsets are looked for as far as the grain may reach; until marks stand beyond that
        // (the newest's onset flag may still come with the mark after it), a click a few
        // periods on is not yet known and its grain lands a mark late.
        if (onsetKeeping && marks->getPosition (count - 2) <= simPos + onsetReach (period))
            return -1;
        const int position = marks->getPosition (mark);
        need = std::max (need, static_cast<long> (position) + static_cast<long> (period * lookAheadPitch * lookAheadStretch) - sourceEnd);

        simReady += first ? nextGrainCentre - outputReady : simSpacing;
        first = false;
        simSpacing = std::max (2, static_cast<int> (std::floor (period / pitch + 0.5f)));
        // The walk moves on by this grain's own span, as the render does: a long period (a
        // quiet or unvoiced stretch) carries it past several marks at once.
        simPos += static_cast<double> (period) * inversePitch * inverseStretch;
        simLast = mark;
        // A walk that cannot move (no grain rendered yet) still ends: the ready count grows.
    }
    return static_cast<int> (std::max (0L, need));
}

} // namespace PSOLASynthForPliventaProV3

EngineStatus createPSOLASynthesis (PSOLASynthForPliventaProV3::CPSOLASynthesisIf** out, CPitchMarksIf* marks,
                                   int blockLength, int channels, int capacity)
{
    using PSOLASynthForPliventaProV3::CPSOLASynthesis;
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (marks == nullptr || channels < 1 || blockLength < 0 || capacity < 0)
        return EngineStatus::InvalidArgument;
    return constructAndInit<CPSOLASynthesis> (out, marks, blockLength, channels, capacity);
}
