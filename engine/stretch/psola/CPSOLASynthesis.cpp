#include "engine/stretch/psola/CPSOLASynthesisPrivate.h"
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
// Frames of source and output by default: some seconds at any rate; the source grows on demand.
constexpr int defaultCapacity = 131072;
// Whole and exact place of the next grain further apart than a frame: the grain before was placed
// otherwise (a transient grain, the output's end), and the exact place starts again from the whole.
constexpr double exactPlaceDrift = 1.0;
// The input estimate steps at least this many frames a grain (the walk itself steps at least one;
// no reason is known for the difference).
constexpr int estimatedLeastSpacing = 2;
// Frames in front of the clip that a raised-pitch read finds continued rather than silent.
constexpr int raiseLeadIn = 2048;
// Grains levelled from a fade's mark on: its own, and the one that cross-fades over it.
constexpr int levelledFadeGrains = 2;
// Mark energies that climb by this much over two periods (0.8 dB) rise with a fade.
constexpr float fadeRiseRatio = 1.2f;
// A fade's level holds within this share a period after its rise; a burst's falls far under it.
constexpr float fadeHoldShare = 0.9f;
} // namespace

CPSOLASynthesis::CPSOLASynthesis (CPitchMarksIf* m, int block, int ch, int cap)
    : marks (m), channels (ch), sourceCapacity (cap > 0 ? cap : defaultCapacity),
      outputCapacity (cap > 0 ? cap : defaultCapacity), blockLength (block)
{
    initVectorLibrary (-1);
}

CPSOLASynthesis::~CPSOLASynthesis()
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

void CPSOLASynthesis::init()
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
        sourceRaw[c] = allocateZeroedFloats (headroom + sourceCapacity + tailPad);
        source[c] = sourceRaw[c] + headroom;
        outputRaw[c] = allocateZeroedFloats (headroom + outputCapacity);
        output[c] = outputRaw[c] + headroom;
    }
    reset();
}

int CPSOLASynthesis::startAt (int position)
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

void CPSOLASynthesis::reset()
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

void CPSOLASynthesis::shiftMarkIndex (int delta)
{
    if (lastMark + delta < 0)
        return;
    currentMark += delta;
    lastMark += delta;
}

int CPSOLASynthesis::setOutputBlockLength (int n)
{
    blockLength = std::max (0, n);
    return inputFramesRequired();
}

int CPSOLASynthesis::setPitchFactor (float p)
{
    if (! (std::isfinite (p) && p > 0.0f))
        return -1;
    pitch = p;
    inversePitch = 1.0f / p;
    pitchStep = static_cast<int> (std::min (256.0f, 256.0f / p) * 128.0f + 0.5f);
    if (p > 1.0f)
        buildRaiseTable();
    buildPhaseRows();
    if (inversePitch > 1.0f)
    {
        gain = grainGain;
        lookAheadPitch = inversePitch;
    }
    else
    {
        gain = grainGain / p;
        lookAheadPitch = 1.0f;
    }
    return pitchStep;
}

int CPSOLASynthesis::setStretchFactor (float s)
{
    if (! (std::isfinite (s) && s > 0.0f))
        return -1;
    stretch = s;
    inverseStretch = 1.0f / s;
    lookAheadStretch = std::max (1.0f, inverseStretch);
    return 0;
}

float CPSOLASynthesis::getCurrentPeriod()
{
    const int m = marks->findNearest (std::max (0, currentMark - 1), static_cast<int> (inputPos));
    if (m < 0 || marks->getVoicing (m) <= 0.0f)
        return -1.0f;
    return static_cast<float> (marks->getLocalPeriod (m));
}

void CPSOLASynthesis::setFreeze (bool on)
{
    if (on)
        inverseStretch = 0.0f;
    else
    {
        inverseStretch = 1.0f / stretch;
        lookAheadStretch = std::max (1.0f, inverseStretch);
    }
}

void CPSOLASynthesis::setInputPosition (double x)
{
    if (x < inputPos)
        lastMark = 0;
    inputPos = x + static_cast<double> (nextGrainCentre) * inverseStretch;
}

float* CPSOLASynthesis::allocateFloats (int n)
{
    return static_cast<float*> (engineAllocate (static_cast<int> (sizeof (float)) * n, 16));
}

// One block clear, not a per-sample loop: these buffers are a few hundred thousand samples each,
// cleared whenever an engine is made, and an unoptimised or instrumented build checks every
// store of a loop.
float* CPSOLASynthesis::allocateZeroedFloats (int n)
{
    float* p = allocateFloats (n);
    std::memset (p, 0, sizeof (float) * static_cast<size_t> (n));
    return p;
}

float** CPSOLASynthesis::allocatePointers()
{
    auto** p = static_cast<float**> (engineAllocate (static_cast<int> (sizeof (float*)) * channels, 8));
    std::fill_n (p, channels, nullptr);
    return p;
}

// The frames in front of index 0 go too: they hold what the last stream trimmed off (or
// its start continued backwards), which a new stream must not read as its own past.
void CPSOLASynthesis::clearSource()
{
    if (source != nullptr)
        for (int c = 0; c < channels; ++c)
            std::fill_n (source[c] - headroom, headroom + sourceFill, 0.0f);
    sourceFill = 0;
    std::fill_n (heldCrests, marksHeld, MarkCrests());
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

// A block: grains are added, one per step of the walk, until the output holds the block (and,
// with transient grains, what a repeated grain may still overwrite), then it is handed out.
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
        if (! addNextGrain())
            return -1;

    trimSource();
    emitBlock (out);
    return 0;
}

// One step of the walk: take a mark, add its grain, move the walk on by the grain's span.
// False when the marks are used up.
bool CPSOLASynthesis::addNextGrain()
{
    int mark = markAtWalk();
    if (mark < 0)
        return false;
    const double endAt = onsetKeeping ? keepOnset (mark) : -1.0;
    landedOnFade = false;
    const bool joinsInRow = landedInRow;
    landedInRow = false;
    noteFadeOrOnset (mark, endAt);
    currentMark = mark;

    grainPeriod = spanCutByFade (currentMark) ? marks->getPeriod (wholeCyclesFor (currentMark)) : periodOf (currentMark);
    markPosition = marks->getPosition (currentMark);
    const int centre = markPosition - (sourceEnd - sourceFill);

    const bool isTransient = marks->getTransientStrength (currentMark) > transientThreshold;
    int length = 0;
    if (transientHandling && ! lastWasTransient && isTransient)
        addTransientGrain (centre);
    else
        length = addWindowedGrain (centre, endAt, joinsInRow);
    moveWalkOn (length);
    return true;
}

// The mark nearest the walk's position (a transient's mark is not skipped); -1 when the marks are
// used up.
int CPSOLASynthesis::markAtWalk()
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
    return mark;
}

// A fade is read at the stretch: only a sound that comes in at once is kept as short as it was.
// At a lowered pitch a fade's grains stand for input they do not read, and are levelled (riseGains).
void CPSOLASynthesis::noteFadeOrOnset (int mark, double endAt)
{
    if (pitch < 1.0f && mark != lastMark && marks->isGradualOnset (mark))
        levelledGrains = levelledFadeGrains;
    else if (pitch < 1.0f && endsAtFade (mark, endAt))
        levelledGrains = std::max (levelledGrains, 1);
    if (mark != lastMark && startsAtOnce (mark))
    {
        followLimit = mark + followersKept;
        followPosition = marks->getPosition (mark);
    }
}

void CPSOLASynthesis::addTransientGrain (int centre)
{
    renderTransientGrain (centre);
    exactGrainCentre = nextGrainCentre;
    readOffsetSet = false;
    lastWasTransient = true;
}

// A grain windowed on both sides about the current mark, read at `centre` in the source. Answers
// the grain's length: the output frames to the next grain.
int CPSOLASynthesis::addWindowedGrain (int centre, double endAt, bool joinsInRow)
{
    if (std::fabs (nextGrainCentre - exactGrainCentre) > exactPlaceDrift)
    {
        exactGrainCentre = nextGrainCentre;
        readOffsetSet = false;
    }
    const bool resampled = resampleGrains && pitch != 1.0f;
    const double readRate = resampled ? static_cast<double> (pitch) : 1.0;
    centre += readBetweenFrames (readRate);
    exactGrainCentre += outputSpan (endAt) / pitch;
    int length = std::max (1, roundHalfUp (exactGrainCentre) - nextGrainCentre);
    if (endAt >= 0.0)
        endAtOnset (endAt, readRate, length, centre);
    prepareCrossfade (resampled, joinsInRow);
    if (stretch != 1.0f && levelledGrains == 0 && mayLevelRiseSpanned (resampled) && plainGrainSpansRise (length))
        levelledGrains = 1;
    // A fade's mark out of quiet is taken at the fade's foot (arrivalOf): its grains stand for
    // the input of the foot on, not for the mark's, and read the fade's rise.
    levelledOnFade = onsetKeeping && grainsRepeat() && fadesInOutOfQuiet (currentMark);
    if (levelledOnFade)
        levelledGrains = std::max (levelledGrains, 1);
    // Where onsets are kept, a grain repeated over a fade holds its own mark's level, a step of
    // the fade at the input's speed: it is levelled to the input it stands for. Grains repeat at
    // a raised pitch too (grainsRepeat), and a stretched grain stands for later input than it reads.
    levelledOverFade = onsetKeeping && (stretch > 1.0f || grainsRepeat()) && levelledGrains == 0 && fadeRisesThrough (currentMark);
    if (levelledOverFade)
        levelledGrains = 1;
    if (levelledGrains > 0 && ! levelledOverFade)
        riseCycle = levelledCycle (centre);
    if (resampled)
        renderResampledGrain (spacing, length, centre);
    else
        renderPlainGrain (spacing, grainPeriod, length, centre);
    levelledGrains = std::max (0, levelledGrains - 1);
    lastWasTransient = false;
    return length;
}

// The grain is read where the waveform's mark lands where the grain belongs (less the stream's
// fixed read offset), between frames when that is not a whole one: sets the taps for the
// fraction and answers the whole frames the read moves by.
int CPSOLASynthesis::readBetweenFrames (double readRate)
{
    const double wanted = marks->getExactPosition (currentMark) + (nextGrainCentre - exactGrainCentre) * readRate
                          - markPosition;
    if (! readOffsetSet)
    {
        readOffset = roundHalfUp (wanted) - wanted;
        readOffsetSet = true;
    }
    return readFrom (wanted + readOffset);
}

// Sets the taps for the fraction of a frame in `read` (source frames from the mark) and answers
// its whole frames.
int CPSOLASynthesis::readFrom (double read)
{
    int whole = static_cast<int> (std::floor (read));
    int step = static_cast<int> (std::floor ((read - whole) * fractionSteps + 0.5));
    if (step >= fractionSteps)
    {
        ++whole;
        step = 0;
    }
    grainTaps = step == 0 ? nullptr : fractionTable + step * fractionTapCount;
    grainFraction = static_cast<double> (step) / fractionSteps;
    return whole;
}

// The output span after the current grain, in input frames at the source's pitch: the waveform's
// period that the output there stands for (CPSOLASynthesisSpacing.cpp).
double CPSOLASynthesis::outputSpan (double endAt)
{
    const int spanMark = ! onsetKeeping && followLimit < 0 ? markSpanning (currentMark, grainPeriod) : currentMark;
    double span = spanCutByFade (spanMark) ? marks->getExactSpan (wholeCyclesFor (spanMark))
                                           : exactPeriodAt (spanMark, spanMark == currentMark ? grainPeriod : marks->getPeriod (spanMark));
    if (! onsetKeeping && followLimit < 0)
        span = spanBetweenMarks (spanMark, span, middleOfSpan (grainPeriod));
    if (followLimit < 0 && spansAheadUsed())
    {
        const double ahead = spanBeyondMarks (middleOfSpan (span));
        if (ahead > 0.0)
            span = ahead;
    }
    if (onsetKeeping && followLimit < 0 && endAt < 0.0)
        span = spanToNextRead (span, markPosition - (sourceEnd - sourceFill));
    return span;
}

// The grain ends at input position `endAt`: an onset's grain then lands on its place, and in quiet
// the walk does not pass marks not yet placed. Shortens `length` to it, and moves the read
// (`centre`) where the grain joins an onset that comes in over a sound, or where a quiet grain's
// falling half reads the foot of the fade it lands on.
void CPSOLASynthesis::endAtOnset (double endAt, double readRate, int& length, int& centre)
{
    const int toOnset = std::max (1, roundHalfUp ((endAt - inputPos) * stretch));
    // A grain that ends right at an onset over a sound lands on it all the same: its read must
    // join the onset's grain in a row.
    if (length < toOnset || (length == toOnset && ! comesInOverSound (endAt)))
        return;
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
        length = landingInCycle (endAt, readRate, length, centre);
        exactGrainCentre = nextGrainCentre + length;
        centre = landingRead (endAt, readRate, length);
        landedInRow = true;
    }
    else
        centre = footReadInPhase (endAt, readRate, length, centre);
}

// How the grain cross-fades with the one before. Grains of the marks in a row read the same frames
// where they overlap; others read frames a period or more apart, as alike as the marks' periods
// are, those skipped included. A sound that came in at once, repeated, has only quiet in front of
// its mark (or of a sound's start the rising half would reach back over): the repeat's rising
// half reads the period after the mark instead, so that no copy fades out into that quiet. So
// does a repeat of a fade's onset mark out of quiet: the period in front of it holds the quiet
// and the fade's foot, while a repeat stands for the input after the mark (the sound starts
// after the quiet mark in front). A fade's first sounding mark that no onset marks lies at its
// foot, with little in front of it to hold down.
void CPSOLASynthesis::prepareCrossfade (bool resampled, bool joinsInRow)
{
    const double back = spacing * (resampled || pitch < 1.0f ? static_cast<double> (pitch) : 1.0);
    const bool ownOnset = startsAtOnce (currentMark);
    const int risenOver = currentMark == lastMark && ! ownOnset && onsetKeeping ? onsetRisenOver (currentMark, back) : -1;
    const bool ownFade = currentMark == lastMark && onsetKeeping && marks->isOnset (currentMark) && fadesInOutOfQuiet (currentMark);
    repeatedOnset = currentMark == lastMark && (ownOnset || risenOver >= 0 || ownFade);
    const int startMark = ownFade ? currentMark - 1 : ownOnset || risenOver < 0 ? currentMark : risenOver;
    soundStart = marks->getPosition (startMark) - (sourceEnd - sourceFill);
    crossfadeCoherence = currentMark == lastMark + 1 || repeatedOnset || joinsInRow ? 1.0f : coherenceAcross (lastMark, currentMark);
}

// A fade's mark whose period in front holds the quiet the fade rises out of, and its foot (a
// fade's onset mark, or the first sounding mark of a fade no onset marks).
bool CPSOLASynthesis::fadesInOutOfQuiet (int mark)
{
    return mark > 0 && marks->getEnergy (mark - 1) < quietEnergy && risesGradually (mark);
}

// The mark's sound does not come in at once: a fade's onset mark, or a sounding mark that no
// onset marks whose level climbs on to the next (a fade too slow for the analysis to flag; a
// burst has fallen by then).
bool CPSOLASynthesis::risesGradually (int mark)
{
    if (marks->isOnset (mark))
        return marks->isGradualOnset (mark);
    const float here = marks->getEnergy (mark);
    return here >= quietEnergy && mark + 1 < marks->getCount() && marks->getEnergy (mark + 1) > fadeRiseRatio * here;
}

// Which grains are levelled where they span a rise out of quiet. A plain grain reads the input
// at its own speed around its mark, which lies up to half a period from the place the grain
// stands for at the stretch: over a rise it would hold the level of another place. Where onsets
// are kept the grains after a rise follow the input as at stretch 1, but the grain of the last
// quiet mark before a fade reads the fade's first cycles in its falling half: repeated by a
// stretch above 1 as it is, it would bring the fade out ahead of its place. Such a grain is
// levelled to the input it stands for, resampled or not. A sound that comes in at once is left
// to the onset rules: the grain that lands on it carries its start.
bool CPSOLASynthesis::mayLevelRiseSpanned (bool resampled)
{
    if (! onsetKeeping)
        return ! resampled;
    return stretch > 1.0f && marks->getEnergy (currentMark) < quietEnergy && fadeComesAfter (currentMark);
}

// Whether the first sound after quiet `mark` rises gradually (risesGradually), within two of the
// mark's periods: one the grain's falling half reads, and one in which the fade's own mark, at a
// crest of its first cycles, may lie beyond the first frames of the fade.
bool CPSOLASynthesis::fadeComesAfter (int mark)
{
    const int count = marks->getCount();
    const int until = marks->getPosition (mark) + 2 * std::max (1, marks->getPeriod (mark));
    for (int i = mark + 1; i < count && marks->getPosition (i) <= until; ++i)
        if (marks->isOnset (i) || marks->getEnergy (i) >= quietEnergy)
            return risesGradually (i);
    return false;
}

bool CPSOLASynthesis::plainGrainSpansRise (int length)
{
    const int a = pitch < 1.0f ? std::min (roundHalfUp (spacing * static_cast<double> (pitch)), spacing) : spacing;
    const double from = std::min (static_cast<double> (markPosition - a), inputPos - a * static_cast<double> (inverseStretch));
    const double to = std::max (static_cast<double> (markPosition + length), inputPos + length * static_cast<double> (inverseStretch));
    return spansRise (from, to);
}

// A fade rises through the mark: the level climbs period by period over it, out of more than
// quiet, and holds a period on, where a burst has fallen again.
bool CPSOLASynthesis::fadeRisesThrough (int mark)
{
    if (mark < 1 || mark + 2 >= marks->getCount())
        return false;
    const float before = marks->getEnergy (mark - 1), here = marks->getEnergy (mark), after = marks->getEnergy (mark + 1),
                later = marks->getEnergy (mark + 2);
    return before >= quietEnergy && here >= before && after >= here && after > fadeRiseRatio * before
           && later >= fadeHoldShare * after;
}

// After a grain: the walk moves on in the input by the grain's span at the stretch. A spacing of
// at least one frame keeps the walk moving on very short periods.
void CPSOLASynthesis::moveWalkOn (int length)
{
    repeatCount = (currentMark == lastMark) ? repeatCount + 1 : 1;
    lastMark = currentMark;
    spacing = std::max (1, lastWasTransient ? static_cast<int> (std::floor (grainPeriod / pitch + 0.5f)) : length);
    inputPos += static_cast<double> (inverseStretch) * spacing;
    followPosition += spacing;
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
        simSpacing = std::max (estimatedLeastSpacing, static_cast<int> (std::floor (period / pitch + 0.5f)));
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
