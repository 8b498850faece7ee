#pragma once
// The synthesis behind CPSOLASynthesisIf, shared by the files that define its members, each
// named for its concern:
//   CPSOLASynthesis.cpp          the walk: one grain per step, buffers, settings
//   CPSOLASynthesisSpacing.cpp   the output span after each grain (the output's pitch)
//   CPSOLASynthesisOnsets.cpp    onsets kept in place, fades, rises out of quiet
//   CPSOLASynthesisGrains.cpp    the grains' windows and reads (plain, resampled, transient)
//   CPSOLASynthesisLevelling.cpp grains over a rise levelled to the input they stand for
//   CPSOLASynthesisFilters.cpp   the interpolation filters and the window's table

#include "engine/stretch/psola/CPSOLASynthesis.h"

#include <algorithm>
#include <cmath>

namespace PSOLASynthForPliventaProV3
{
constexpr int headroom = 8192;     // frames kept readable in front of index 0
constexpr int tailPad = 8192;      // zero frames kept behind the source data
// The interpolation filter for a kept or lowered pitch: 768 entries, 256 per zero crossing.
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
// Entries of the grain window's table: fine enough that a grain of any length reads it smoothly.
constexpr int windowLength = 16384;
// Mean square below which a mark's period counts as quiet (a sound rising out of it is an onset).
constexpr float quietEnergy = 1e-6f;
// A sample above the quiet's RMS level is sound.
constexpr double quietLevel = 1e-3;
// Neighbouring periods whose energies lie within this ratio hold a sound at a steady level.
constexpr float steadyEnergyRatio = 2.0f;
// Marks after an onset read as at stretch 1.
constexpr int followersKept = 2;
// Marks a grain's span may skip and still be spaced by the waveform's cycles over them.
constexpr int maxSkippedMeasures = 64;
// Points per grain part at which the levelling is worked out (linear between them).
constexpr int riseGainPoints = 32;
// Half a span over the combined factor: how many of its own spans ahead of a grain the middle of
// the output span after it lies. Within one span (a combined factor of 1/2 up) the placed marks'
// spans tell it; beyond 1.75 (below 2/7) the walk stands behind the newest mark at nearly every
// grain and the spacing kept from grain to grain follows the frames read better than a measure.
constexpr double spansAheadFrom = 1.0, spansAheadTold = 1.75;
// Grains are written a little under the input's level: headroom for grains that overlap.
constexpr float grainGain = 0.99f;
// Reads between frames: Kaiser-windowed sinc taps for each 256th of a frame.
constexpr int fractionTapCount = 8;
constexpr int fractionSteps = 256;

inline int roundHalfUp (double x) { return static_cast<int> (std::floor (x + 0.5)); }
// One cycle of a span that holds whole cycles of about `cycle` frames each.
inline double oneCycleOf (double span, int cycle) { return span / std::max (1, roundHalfUp (span / cycle)); }

class CPSOLASynthesis final : public CPSOLASynthesisIf
{
public:
    CPSOLASynthesis (CPitchMarksIf* m, int block, int ch, int cap);
    ~CPSOLASynthesis() override;
    void init();

    int startAt (int position) override;
    void reset() override;
    void shiftMarkIndex (int delta) override;
    int process (float** in, int frames, float** out) override;
    int setOutputBlockLength (int n) override;
    int inputFramesRequired() override;
    int setPitchFactor (float p) override;
    void setFormantPreservation (bool on) override { resampleGrains = ! on; }
    int setStretchFactor (float s) override;
    void setTransientHandling (bool on) override { transientHandling = on; }
    void setOnsetKeeping (bool on) override { onsetKeeping = on; }
    void setTransientSpan (int frames) override { transientSpan = std::max (1, frames); }
    void setTransientThreshold (float strength) override { transientThreshold = strength; }
    int getBufferedOutputFrames() override { return outputReady; }
    float getCurrentPeriod() override;
    float getCurrentMarkEnergy() override { return marks->getEnergy (currentMark); }
    float getCurrentMarkPitchUncertainty() override { return std::fabs (marks->getPitchUncertainty (currentMark)); }
    void setFreeze (bool on) override;
    double inputPosition() override { return inputPos - static_cast<double> (nextGrainCentre) * inverseStretch; }
    void setInputPosition (double x) override;
    void setOutputLength (int n) override { blockLength = std::max (0, n); }
    int getCurrentMarkIndex() override { return lastMark; }

private:
    // The walk's stages (CPSOLASynthesis.cpp).
    bool addNextGrain();
    int markAtWalk();
    void noteFadeOrOnset (int mark, double endAt);
    void addTransientGrain (int centre);
    int addWindowedGrain (int centre, double endAt, bool joinsInRow);
    int readBetweenFrames (double readRate);
    int readFrom (double read);
    double outputSpan (double endAt);
    void endAtOnset (double endAt, double readRate, int& length, int& centre);
    void prepareCrossfade (bool resampled, bool joinsInRow);
    bool mayLevelRiseSpanned (bool resampled);
    bool fadeComesAfter (int mark);
    bool fadesInOutOfQuiet (int mark);
    bool risesGradually (int mark);
    bool plainGrainSpansRise (int length);
    bool fadeRisesThrough (int mark);
    void moveWalkOn (int length);

    // Buffers (CPSOLASynthesis.cpp).
    float* allocateFloats (int n);
    float* allocateZeroedFloats (int n);
    float** allocatePointers();
    void clearSource();
    void growSource (int needed);
    void appendSource (float** in, int frames);
    void trimSource();
    void emitBlock (float** out);
    bool sourceReadable (long lo, long hi) const { return lo >= -headroom && hi <= static_cast<long> (sourceFill) + tailPad; }
    int outputRoom (int from) const { return std::max (0, outputCapacity - from); }

    // The output span after a grain (CPSOLASynthesisSpacing.cpp).
    int periodOf (int mark);
    double exactPeriodAt (int mark, int wholePeriod);
    double spanToNextRead (double span, int at);
    double spanOverSkippedMarks (double span, int at, int next);
    /// The waveform's periods at the marks a skipping walk passes, about the middle of the input
    /// the output span stands for.
    struct SkippedPeriods
    {
        double periods[maxSkippedMeasures];
        int measured = 0;
        double middle = 0.0;
    };
    int measureSkippedPeriods (int origin, int last, double* periods);
    double spanKeepingCycles (int to, const SkippedPeriods& skipped);
    /// The mark starts a sound or lies in quiet: the walk's spacing by cycles stops there.
    bool startsOrQuiet (int mark) { return marks->isOnset (mark) || marks->getEnergy (mark) < quietEnergy; }
    /// The level steps from the mark to the next (a fade, a new sound): the marks' spacing stays.
    bool levelStepsAfter (int mark)
    {
        const float here = marks->getEnergy (mark), after = marks->getEnergy (mark + 1);
        return after > steadyEnergyRatio * here || here > steadyEnergyRatio * after;
    }
    int markAfterSpan (double span);
    /// The input position the middle of an output span of `span` input frames after the current
    /// grain stands for: half of it on from the walk's position, taken at the stretch.
    double middleOfSpan (double span) const { return inputPos + 0.5 * span / pitch * inverseStretch; }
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

    // Onsets, fades and rises (CPSOLASynthesisOnsets.cpp).
    /// The mark starts a sound that comes in at once, not a fade.
    bool startsAtOnce (int mark) { return marks->isOnset (mark) && ! marks->isGradualOnset (mark); }
    double keepOnset (int& mark);
    double arrivalOf (int mark);
    bool fadeFootReached (int mark);
    /// The walk repeats grains: the output spans more than one grain per period of the input
    /// (a grain reads its period at the pitch where it is resampled, at the input's speed where not).
    bool grainsRepeat() const
    {
        const float readRate = resampleGrains && pitch != 1.0f ? pitch : 1.0f;
        return stretch * readRate > 1.0f;
    }
    int markInFrontOf (int onset);
    bool spanCutByFade (int mark);
    int wholeCyclesFor (int mark);
    bool comesInOverSound (double at);
    double exactOnsetAt (double at);
    double fadeLanding (double endAt, int toOnset);
    int landingInCycle (double endAt, double readRate, int toOnset, int centre);
    int landingRead (double endAt, double readRate, int length);
    int footReadInPhase (double endAt, double readRate, int length, int centre);
    int gradualOnsetAt (double at, int after);
    bool soundHeldThrough (long at, int period) const;
    bool holdsOnset (int next);
    int onsetRisenOver (int mark, double back);
    bool endsAtFade (int mark, double endAt);
    bool spansRise (double from, double to);
    float coherenceAcross (int from, int to);
    /// Input frames past the walk's position within which a grain of this period looks for onsets.
    double onsetReach (int period) const { return (period / static_cast<double> (pitch) + 1.0) * inverseStretch; }

    // Grains (CPSOLASynthesisGrains.cpp).
    void renderPlainGrain (int a, int b, int length, int centre);
    void addPlainRise (int a, int centre);
    void writePlainFall (int m, int length, int centre);
    float plainLift (const float* gains, int count, int j) const;
    void renderResampledGrain (int a, int length, int centre);
    void addResampledRise (int a, int centre);
    void crossfadeResampled (float* dst, const float* src, double from, int n, double step, const float* lift,
                             float unlike) const;
    void writeResampledFall (int length, int centre);
    /// Window entries per frame over a grain half of `frames` frames.
    static double windowStep (int frames)
    {
        return frames < 2 ? windowLength : static_cast<double> (windowLength - 1) / (frames - 1);
    }
    /// The rising window's weight at frame j of a half read `step` entries a frame.
    float windowAt (int j, double step) const { return window[std::min (windowLength - 1, roundHalfUp (j * step))]; }
    void renderTransientGrain (int centre);
    bool quietInFront (int channel, long from, long to) const;
    float interpolate (const float* src, double t) const;
    /// Source frames the interpolation reads on either side of its position at a read step of p.
    long interpolationReach (double p) const
    {
        const int crossings = pitch > 1.0f ? raiseZeroCrossings : filterZeroCrossings;
        return static_cast<long> (std::ceil (crossings * std::max (1.0, p))) + 2;
    }
    /// src[0, count) as the grain reads it: itself, or the waveform grainFraction of a frame
    /// later (filtered into a scratch row when it fits).
    const float* grainRead (const float* src, int count);
    /// The window's weights over a grain's first `count` frames, a window frame every `step`
    /// (their complements to 1 when `falling`), worked out once for all channels; null when
    /// they do not fit the scratch row.
    const float* grainWindow (int count, double step, bool falling);
    /// src[j], or the waveform grainFraction of a frame after it.
    float readGrain (const float* src, int j) const;

    // Levelling over a rise (CPSOLASynthesisLevelling.cpp).
    double levelAround (double at, int cycle, bool highest = false) const { return levelIn (source, sourceFill, at, cycle, highest); }
    /// The level of `data` (frames up to `fill`) at `at`, read as levelAround reads the input.
    double levelIn (float* const* data, long fill, double at, int cycle, bool highest) const;
    int levelledCycle (int centre);
    int cycleWithin (int centre, int period) const;
    int cycleOfMark (int mark) const;
    /// The source's channels summed at frame i: the waveform whose zero crossings count cycles.
    float sourceSumAt (long i) const
    {
        float v = 0.0f;
        for (int c = 0; c < channels; ++c)
            v += source[c][i];
        return v;
    }
    /// The lift at frame j of `count`, between the points riseGains worked out.
    static float liftAt (const float* gains, int count, int j, int points = riseGainPoints)
    {
        const double x = count > 1 ? static_cast<double> (j) * points / (count - 1) : 0.0;
        const int k = std::min (points - 1, static_cast<int> (x));
        const float f = static_cast<float> (x - k);
        return std::max (0.0f, gains[k] + f * (gains[k + 1] - gains[k]));
    }
    /// `points`: at most riseGainPoints. Answers whether the lift differs from 1 anywhere (a
    /// grain over a fade whose level stands still is rendered as any other).
    bool riseGains (float* gains, int count, double read, double readStep, double standsFor, double standStep,
                    bool readHighest = false, int points = riseGainPoints, long underAt = 0, double windowStep = 0.0);
    bool fadeGains (float* gains, int count, double read, double readStep, double standsFor, double standStep,
                    int points);
    bool fallMeetsRise (float* gains, int points, bool moves) const;
    double levelAlongMarks (double at);
    /// A crest of the input's level: where it stands (absolute frames) and its level.
    struct Crest
    {
        long at = 0;
        float level = 0.0f;
        bool found = false;
    };
    Crest lastCrestUpTo (double x, int mark, int lowest);
    Crest firstCrestAfter (double x, int mark, int highest);
    int firstMarkOfSound (int mark, int lowest);
    int lastMarkOfSound (int mark, int highest);
    double highestAlongMarks (double from, double to);
    /// The crests of a mark's span to the next mark, one per cycle of its waveform: where the
    /// largest sample over the channels first comes near the cycle's highest (`at`, absolute
    /// frames), and that level. `position`: the mark's, -1 for none held.
    static constexpr int crestsPerMark = 16;
    struct MarkCrests
    {
        int position = -1;
        int count = 0;
        long at[crestsPerMark] = {};
        float level[crestsPerMark] = {};
    };
    const MarkCrests& crestsOfMark (int mark);
    int cyclesIn (long from, int span) const;
    void liftFromSoundStart (float* gains, int count, double standsFor, double standStep, const double* standing,
                             int points) const;
    long soundStartIn (double from, double to, double quiet) const;
    double peakRead (double from, double to) const;

    // Filters and window (CPSOLASynthesisFilters.cpp).
    void buildTables();
    /// Built on the first raise: a stream that never raises the pitch never reads it.
    void buildRaiseTable();
    void buildPhaseRows();

    CPitchMarksIf* marks;
    float** source = nullptr;
    float** output = nullptr;
    float** sourceRaw = nullptr;
    float** outputRaw = nullptr;

    float stretch = 1.0f, inverseStretch = 1.0f, pitch = 1.0f, inversePitch = 1.0f;
    float transientThreshold = 0.7f, lookAheadPitch = 1.0f, lookAheadStretch = 1.0f, gain = grainGain;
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
    // The grain being rendered is levelled because a fade rises through its mark.
    bool levelledOverFade = false;
    // The grain being rendered is one of a fade's mark's out of quiet, taken from the fade's foot
    // on: what it reads rises with the fade and counts where it lies, not at the higher crest
    // about it.
    bool levelledOnFade = false;
    // What the grain being rendered reads over a fade counts where it lies, not at the higher
    // crest about it.
    bool levelReadWhereItLies() const { return levelledOverFade || levelledOnFade; }
    // The rising half of the grain being rendered was levelled.
    bool riseLevelled = false;
    // The crests of the marks last read over a fade: each mark's span is scanned once however
    // often its grain repeats.
    static constexpr int marksHeld = 64;
    MarkCrests heldCrests[marksHeld];
    MarkCrests scratchCrests;
    /// The slot a mark's crests are held in, by its index: found at once, and the marks about a
    /// grain never share one (a slot is checked against the mark's position, which an index
    /// moved by trimming the marks no longer finds).
    static int heldSlot (int mark) { return mark & (marksHeld - 1); }
    bool lastWasTransient = false, resampleGrains = true, transientHandling = false, onsetKeeping = false;
};

} // namespace PSOLASynthForPliventaProV3
