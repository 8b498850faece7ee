#include "engine/stretch/cores/CPliventaProCore.h"
#include "engine/stretch/formant/CFFTSplitV3.h"
#include "engine/stretch/psola/CPSOLAAnalysis.h"
#include "engine/stretch/psola/CPSOLASynthesis.h"
#include "engine/stretch/psola/CPitchMarks.h"
#include "engine/stretch/cores/CPliventaEffV3Core.h"
#include "engine/stretch/interface/CPliventaV3Direct.h"
#include "engine/stretch/cores/LeadInExtrapolation.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The mark list's records: far more than the trimming below lets stand, so a hop's new marks
// always fit.
constexpr int markRecords = 2048;
// The marks behind the synthesis' current one that stay: its next grains still read that far
// back.
constexpr int trimKeep = 128;
// The list is trimmed only once it holds this many, so a trim moves many marks at once, seldom.
constexpr int trimAbove = 256;
// The formant stage's frame is this share of the vocoder's: short enough for the formants to
// follow a voice from hop to hop.
constexpr int formantFrameShare = 4;
// The PSOLA synthesis queues up to this many of the largest input blocks.
constexpr int synthesisBlocks = 4;
// Marks of a transient strength above this are the upper band's transients, which the synthesis
// places apart from the periodic grains.
constexpr float upperBandTransientThreshold = 0.7f;
// Above a stretch of 2 each period's grain would repeat more than twice (at pitch 1): the vocoder
// takes over the band up to the split times (stretch - 1)^3 (the whole band from about 3.4 at
// 44.1 kHz).
constexpr float grainStretchLimit = 2.0f;
// Hops simulated at most while counting steps: getStepCount never loops without end.
constexpr int stepCountGuard = 100000;
} // namespace

CPliventaProCore::CPliventaProCore (int ch, float rate, float minC)
    : CPliventaCoreBase (ch, rate, minC), resampler (ch, CFastResample::provisionalCapacity, CFastResample::cubicInterpolation)
{
}

CPliventaProCore::~CPliventaProCore()
{
    releaseSubObjects();
}

void CPliventaProCore::releaseSubObjects()
{
    deleteAndNull (synthesis);
    deleteAndNull (analysis);
    deleteAndNull (marks);
    deleteAndNull (formantStage);
    deleteAndNull (innerDriver);
    innerCore = nullptr;
}

int CPliventaProCore::allocate()
{
    CPliventaCoreBase::reset();
    return 0;
}

int CPliventaProCore::init()
{
    releaseSubObjects();
    if (CPliventaCoreBase::init() != 0)
        return 1;

    auto* core = new CPliventaEffV3Core (channels, sampleRate, minCombinedFactor);
    try
    {
        innerDriver = new CPliventaV3Direct (core, channels);
    }
    catch (...)
    {
        delete core;
        throw;
    }
    innerCore = core;
    if (innerDriver->init() != EngineStatus::Ok)
        return toInt (EngineStatus::OutOfMemory);

    formantFrameLength = fftSize / formantFrameShare;
    upperBand.allocate (channels, fftSize, true);
    fullBand.allocate (channels, fftSize, true);
    fullBandQueue.setup (channels, fftSize / 2 + upperLeadFor (minCombinedFactor), 0, true);
    leadIn.allocate (channels, LeadInExtrapolation::leadInFrames (fftSize), true);

    maxInputFrames = maxInputFramesRequired();

    if (createPitchMarks (&marks) != EngineStatus::Ok || marks->allocate (markRecords) != 0)
        return toInt (EngineStatus::OutOfMemory);
    if (resampler.init (fftSize) != 0)
        return 1;

    EngineStatus s = createPSOLAAnalysis (&analysis, marks, sampleRate, -1, channels, false, 1, maxInputFrames);
    if (s == EngineStatus::Ok)
        s = createPSOLASynthesis (&synthesis, marks, synthesisHop, channels, synthesisBlocks * maxInputFrames);
    if (s != EngineStatus::Ok)
        return toInt (EngineStatus::OutOfMemory);
    synthesis->setFormantPreservation (true);
    synthesis->setTransientThreshold (upperBandTransientThreshold);

    if (createFFTSplit (&formantStage, static_cast<int> (sampleRate), channels, splitFrequency, formantFrameLength,
                        maxInputFrames)
        != EngineStatus::Ok)
        return toInt (EngineStatus::OutOfMemory);

    resetSubObjects();
    return 0;
}

void CPliventaProCore::resetSubObjects()
{
    resampler.reset();
    innerDriver->reset();
    marks->clear();
    analysis->reset();
    formantStage->reset();
    synthesis->reset();
    fullBandQueue.clear (false);
    upperBand.clearFrames();
    fullBand.clearFrames();
    innerCore->setResamplerBypass (true);
    innerCore->setVocoderFrequencyLimit (splitFrequency);
    stepsInHop = outerSteps;
    hopScale = 1.0f;
    blockFrames = 0;
    hopOutputOffset = 0;
    plannedHopFrames = 0;
    innerStepBase = firstInnerStep;
    inputStarved = false;
    leadInFrames = 0;
    fed = false;
    refreshInnerStepCounts();
}

void CPliventaProCore::reset()
{
    CPliventaCoreBase::reset();
    if (innerDriver != nullptr)
        resetSubObjects();
}

// Below a combined factor of 2/7 the synthesis walks further past the hop's first frame than
// the marks reach. Its last grain of a hop may lie a block (an eighth of a frame of input) and
// a mark's period (up to an eighth of a frame of output, that over the combined factor in the
// input) past it, while the upper band ends half a frame past that first frame and its newest
// mark trails that end by about a quarter frame. Grains past the newest mark would read the
// clip behind their place, so the formant stage runs as many whole hops ahead of the vocoder as
// cover the difference, the full band waiting in the queue. Above 2/7 the walk seldom passes
// the newest mark, and the spans the synthesis takes there are worked out for that.
int CPliventaProCore::upperLeadFor (float combined) const
{
    if (! (combined > 0.0f && combined < 1.0f))
        return 0;
    const int hop = formantFrameLength / 2;
    const double need = std::min (fftSize / 8 / static_cast<double> (combined) - fftSize / 8, 2.0 * fftSize);
    return hop > 0 ? static_cast<int> (std::ceil (need / hop)) * hop : 0;
}

int CPliventaProCore::formantHop() const
{
    return formantStage != nullptr ? formantStage->getHopSize() : formantFrameLength / 2;
}

int CPliventaProCore::innerHopsPerHop() const
{
    const int a = std::max (1, innerCore->getAnalysisHop());
    return std::max (a, inputHop) / a;
}

float** CPliventaProCore::upperBandAt (int offset)
{
    float** base = upperBand.getChannels();
    for (int c = 0; c < channels; ++c)
        offsetPointers[c] = base[c] + offset;
    return offsetPointers;
}

void CPliventaProCore::refreshHops()
{
    analysisHop = innerCore->getAnalysisHop();
    synthesisHop = innerCore->getSynthesisHop();
    inputHop = std::max (analysisHop, formantHop());
    // The inner core's synthesis hop varies by a frame; its shorter one keeps estimates safe.
    outputHop = std::min (synthesisHop, innerCore->getOutputHop()) * innerHopsPerHop();
    refreshInnerStepCounts();
}

void CPliventaProCore::refreshInnerStepCounts()
{
    innerSteps = innerDriver->getStepCount();
    innerHopSteps = countInnerHopSteps();
}

// The inner core analyses a fresh frame once every stage count of its hops; the hops between
// repeat the frame it has.
bool CPliventaProCore::innerHopStartsFrame (int index) const
{
    return (innerCore->getSubStageIndex() + index) % std::max (1, innerCore->getStageCount()) == 0;
}

int CPliventaProCore::innerHopStepCount (bool freshFrame) const
{
    return (freshFrame ? innerCore->getStagesPerFrame() : innerCore->getStagesPerRepeatFrame()) + 1;
}

int CPliventaProCore::countInnerHopSteps()
{
    const int r = innerHopsPerHop();
    const int sub = innerCore->getSubStageIndex();
    int total = 0;
    for (int j = 0; j < r; ++j)
        total += innerHopStepCount (innerCore->getModeFlag() ? (sub + j == 0) : innerHopStartsFrame (j));
    return total;
}

int CPliventaProCore::processStage (float** in, float**, float** out, int step)
{
    return processStageOfType (in, out, step);
}

// A hop's steps: the formant stage, the marks, the upper band's synthesis, the inner hops'
// steps, and the hop's close, which resamples what they made.
int CPliventaProCore::processStageOfType (float** in, float** out, int step)
{
    const int stepsPerHop = getStepCount (0);
    currentStep = (step + 1) % stepsPerHop;

    if (step == formantStep)
        return runFormantStage (in);
    if (step == markStep)
        return placeMarks();
    if (step == upperBandStep)
        return synthesiseUpperBand();
    if (step >= stepsPerHop - 1)
        return closeHop (out);
    if (inputStarved)
        return 0;
    runInnerStep (in, step);
    return 0;
}

int CPliventaProCore::runFormantStage (float** in)
{
    fed = true;
    // A hop cut short (storage that could not grow) left its full-band block pending:
    // it is queued before the formant stage writes over it.
    fullBandQueue.commitPending();
    blockFrames = formantStage->process (in, fullBand.getChannels(), upperBand.getChannels(), getHopInputFrames());
    fullBandQueue.setPending (fullBand.getChannels(), blockFrames);
    if (innerCore->getStageCount() > 1 || innerCore->getModeFlag2() || hopScale > 1.0f)
        innerCore->setVocoderMode (false);
    else if (innerCore->getSubStageIndex() == 0 && hopScale == 1.0f)
        innerCore->setVocoderMode (true);
    if (hopScale <= 1.0f)
        innerCore->setVocoderFlag (true);
    hopOutputOffset = 0;
    return 0;
}

int CPliventaProCore::placeMarks()
{
    analysis->analyse (upperBand.getChannels(), blockFrames);
    if (marks->getCount() > trimAbove && synthesis->getCurrentMarkIndex() > trimKeep)
    {
        marks->keepLast (marks->getCount() - trimKeep);
        synthesis->shiftMarkIndex (-trimKeep);
    }
    return 0;
}

int CPliventaProCore::synthesiseUpperBand()
{
    synthesis->setInputPosition (static_cast<double> (innerDriver->getCorePosition() + innerCore->getAnalysisHop() - leadInFrames));
    plannedHopFrames = innerCore->plannedSynthesisFrames (innerHopsPerHop());
    synthesis->setOutputBlockLength (plannedHopFrames);
    if (synthesis->process (upperBand.getChannels(), blockFrames, upperBand.getChannels()) < 0)
    {
        // Without marks there is no upper band for this hop: the vocoder output stays.
        for (int c = 0; c < channels; ++c)
            VectorKernelTable::get().zero (upperBand[c], std::min (plannedHopFrames, upperBand.getNumFrames()));
    }
    blockFrames = 0;
    inputStarved = false;
    innerStepBase = firstInnerStep;
    return 0;
}

int CPliventaProCore::closeHop (float** out)
{
    // The queue is committed even for a starved hop: the next formant block is written
    // into the buffer the pending block still points at. The output times stay where
    // they are, since a starved hop delivers nothing.
    fullBandQueue.commitPending();
    refreshInnerStepCounts();
    if (inputStarved)
    {
        ++starvedHops;
        return 0;
    }
    atStart = false;
    currentRatio = computeAdaptiveRatio (deliveredOutputTime - expectedOutputTime);
    deliveredOutputTime += plannedHopFrames / static_cast<double> (currentRatio);
    nominalOutputTime += plannedHopFrames / static_cast<double> (pitchFactor);
    expectedOutputTime += plannedHopFrames / static_cast<double> (pitchFactor);
    if (hopScale < 1.0f)
        hopScale = 1.0f;
    return resampleOutput (upperBand.getChannels(), plannedHopFrames, out, currentRatio);
}

// Each inner hop takes its steps: the first pushes the full band and the upper band in and
// runs the hop's first stage, the middle ones run its stages, the last pulls its output.
void CPliventaProCore::runInnerStep (float** in, int step)
{
    const int j = (step - innerStepBase) % (innerSteps + 1);
    if (j == 0)
    {
        const int n = innerDriver->inputFramesRequiredForHop();
        if (! fullBandQueue.read (in, n))
        {
            inputStarved = true;
            return;
        }
        // The grains repeat or skip whole spans of the marks: the vocoder keeps the partials
        // they would move, judged by the span where this inner hop reads.
        innerCore->setVocoderCarriedPeriod (markSpanAt (innerDriver->getCorePosition() + innerCore->getAnalysisHop() - leadInFrames),
                                            splitFrequency);
        innerDriver->pushInputWithAux (in, upperBandAt (hopOutputOffset), n);
        innerDriver->processHop();
    }
    else if (j == innerSteps)
    {
        const int pulled = innerDriver->pullOutput (upperBandAt (hopOutputOffset));
        innerStepBase += innerSteps + 1;
        innerSteps = innerDriver->getStepCount();
        hopOutputOffset += pulled;
    }
    else
        innerDriver->processHop();
}

// The span from the mark at or before input frame `position` to the next: the period that the
// grains read there repeat or skip whole. 0 before the marks and where they are unvoiced.
double CPliventaProCore::markSpanAt (double position) const
{
    PitchMark* list = nullptr;
    const int count = marks->getArray (&list);
    if (count < 1 || list == nullptr)
        return 0.0;
    const PitchMark* after = std::upper_bound (list, list + count, position,
                                               [] (double at, const PitchMark& mark) { return at < mark.position; });
    if (after == list)
        return 0.0;
    const int at = static_cast<int> (after - list) - 1;
    return marks->getVoicing (at) > 0.0f ? marks->getExactSpan (at) : 0.0;
}

int CPliventaProCore::resampleOutput (float** in, int frames, float** out, float step)
{
    return resampler.process (in, frames, out, step);
}

void CPliventaProCore::pushAnalysisBlock (float** in)
{
    pushAnalysisBlock (in, true);
}

void CPliventaProCore::pushAnalysisBlock (float** in, bool marked)
{
    fed = true;
    fullBandQueue.commitPending();
    blockFrames = formantStage->process (in, fullBand.getChannels(), upperBand.getChannels(), getHopInputFrames());
    if (marked)
    {
        analysis->analyse (upperBand.getChannels(), blockFrames);
        synthesis->setOutputBlockLength (0);
        synthesis->process (upperBand.getChannels(), blockFrames, upperBand.getChannels());
    }
    fullBandQueue.setPending (fullBand.getChannels(), blockFrames);
    // The lead stays queued: the vocoder takes the same blocks at the same hops as without it.
    while (analysisHop > 0 && fullBandQueue.getNumFrames() - upperLead >= analysisHop
           && fullBandQueue.read (upperBand.getChannels(), analysisHop))
        innerCore->pushAnalysisBlock (upperBand.getChannels());
    fullBandQueue.commitPending();
}

void CPliventaProCore::primeLeadIn (float** clipStart, int frames)
{
    // The lead-in goes through the stages as analysis blocks before the clip's own: their
    // frames then reach back into a continuation of the clip instead of silence. The stages'
    // positions count it; inputPosition() takes it off again.
    if (leadInFrames != 0)
        return;
    innerCore->setVocoderClipRise (LeadInExtrapolation::clipRisesOutOfQuiet (clipStart, frames, channels));
    leadInFrames = LeadInExtrapolation::feedLeadIn (clipStart, frames, leadIn.getChannels(), channels, leadIn.getNumFrames(),
                                                    getHopInputFrames(), [this] (float** block) { pushAnalysisBlock (block, false); });
}

int CPliventaProCore::getStepCount (int frames)
{
    if (frames == 0)
        return innerHopSteps + stepsInHop;

    const int r = innerHopsPerHop();
    double delivered = deliveredOutputTime, expected = expectedOutputTime;
    double t = -frames;
    int total = 0, counter = 0;
    for (int guard = 0; static_cast<int> (t) < 1 && guard < stepCountGuard; ++guard)
    {
        for (int j = 0; j < r; ++j, ++counter)
            total += innerHopStepCount (innerHopStartsFrame (counter));
        total += stepsInHop;
        const float ratio = computeAdaptiveRatio (delivered - expected);
        delivered += outputHop / static_cast<double> (ratio);
        expected += outputHop / static_cast<double> (pitchFactor);
        t += getOutputHop() / static_cast<double> (ratio);
    }
    return total;
}

float CPliventaProCore::forecastHopRatio (RatioForecast& f)
{
    // Each hop books the synthesis frames its inner hops are planned to make.
    const int r = innerHopsPerHop();
    f.frames = innerCore->plannedSynthesisFrames (r * (f.hop + 1)) - innerCore->plannedSynthesisFrames (r * f.hop);
    return CPliventaCoreBase::forecastHopRatio (f);
}

int CPliventaProCore::setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime)
{
    if (stretch == nullptr || pitch == nullptr || ! factorsAcceptable (*stretch, *pitch))
        return toInt (EngineStatus::FactorRefused);
    const float p = *pitch;
    if (minCombinedFactor > p * *stretch)
        return toInt (EngineStatus::FactorRefused);

    float combined = p * *stretch;
    const bool mode = innerCore->getVocoderMode();
    innerCore->setVocoderMode (true);
    const EngineStatus s = innerDriver->setFactorsAdjustingStretch (combined, 1.0f, false);
    innerCore->setVocoderMode (mode);
    if (s != EngineStatus::Ok)
        return toInt (EngineStatus::FactorRefused);

    pitchFactor = p;
    inversePitchFactor = 1.0f / p;
    stageFactor = combined;

    writeBackFactors (stretch, pitch, adjustPitch, 1);

    synthesis->setStretchFactor (stageFactor);
    if (! fed)
        upperLead = upperLeadFor (stageFactor);
    setCutoffFrequency (sampleRate * 0.5f * inversePitchFactor, false);
    refreshHops();

    float limit = splitFrequency;
    if (*stretch > grainStretchLimit)
    {
        const float over = *stretch - 1.0f;
        limit = std::min (splitFrequency * over * over * over, sampleRate / 2.0f);
    }
    innerCore->setVocoderFrequencyLimit (limit);

    const double w = fftSize / 2 + analysisHop - startAnalysisHop;
    const double rebased = nominalOutputTime - (w * inversePitchFactor - w);
    if (keepOutputTime && ! atStart)
    {
        expectedOutputTime = rebased;
        currentRatio = computeAdaptiveRatio (deliveredOutputTime - expectedOutputTime);
    }
    else
    {
        deliveredOutputTime = rebased;
        expectedOutputTime = rebased;
        currentRatio = pitchFactor;
    }

    stageFactor = innerCore->getStageFactor();
    return 0;
}

void CPliventaProCore::setIndependentChannels (bool on)
{
    CPliventaCoreBase::setIndependentChannels (on);
    if (innerCore != nullptr)
        innerCore->setIndependentChannels (on);
}

void CPliventaProCore::setCutoffFrequency (float hz, bool keepStored)
{
    if (innerCore != nullptr)
        innerCore->setCutoffFrequency (hz, keepStored);
}

int CPliventaProCore::setModeFlags (bool a, bool b)
{
    if (innerDriver->setCoreModeFlags (a, b) != 0)
        return toInt (EngineStatus::InvalidArgument);
    refreshHops();
    return 0;
}

int64_t CPliventaProCore::inputPosition()
{
    return innerDriver->getCorePosition() - formantHop() - leadInFrames;
}

int64_t CPliventaProCore::inputPositionWithOffset()
{
    return innerDriver->getPosition() - formantHop() - leadInFrames;
}

int CPliventaProCore::setFormantWarp (float warp)
{
    formantStage->setWarpFactor (warp);
    return 0;
}

float CPliventaProCore::getFormantWarp()
{
    return formantStage->getWarpFactor();
}

int CPliventaProCore::setLifterLength (int length)
{
    formantStage->setLifterLength (length);
    return 0;
}

int CPliventaProCore::getLifterLength()
{
    return formantStage->getEnvelopeOrder();
}

void CPliventaProCore::scaleHops (float x)
{
    innerCore->scaleHops (x);
    hopScale = x;
    refreshHops();
}

int CPliventaProCore::getFrameHalf()
{
    return fftSize / 2 + formantFrameLength / 2 + upperLead;
}

int CPliventaProCore::getLargestFrameHalf()
{
    return fftSize / 2 + formantFrameLength / 2 + upperLeadFor (minCombinedFactor);
}

int CPliventaProCore::getHopInputFrames()
{
    return isInputHop (0) ? std::max (analysisHop, inputHop) : 0;
}

int CPliventaProCore::getSubStageIndex() { return innerCore->getSubStageIndex(); }
int CPliventaProCore::getStageCount() { return innerCore->getStageCount(); }
bool CPliventaProCore::getModeFlag2() { return innerCore->getModeFlag2(); }

int CPliventaProCore::latencyFrames()
{
    // When the inner hop is shorter than the formant stage's, each formant hop waits for the
    // inner hops after its first: e input frames, which come out stretched. The rebased
    // expected output time, whose span holds the inner hop, already counts -e (1 / pitch - 1)
    // of them. Longer inner hops (scaled for a start) keep the whole formant hop.
    const int formant = formantHop();
    const bool surplus = analysisHop < formant;
    const int e = surplus ? formant - analysisHop : (analysisHop == formant ? 0 : formant);
    // In a cascade stageFactor is one stage's; the surplus comes out at the whole factor.
    const float combined = stageFactor * static_cast<float> (std::max (1, innerCore->getStageCount()));
    const float startScale = surplus ? combined * inversePitchFactor + inversePitchFactor - 1.0f
                                     : combined * inversePitchFactor * inversePitchFactor;
    const int inner = innerCore->latencyFrames();
    const int pad = resamplerDelayFrames();
    if (deliveredOutputTime != expectedOutputTime)
        return static_cast<int> (inner - e * combined * inversePitchFactor) + pad;
    return static_cast<int> (static_cast<float> (e) * startScale + static_cast<float> (inner - expectedOutputTime) + static_cast<float> (pad));
}

int CPliventaProCore::maxInputFramesRequired()
{
    float x = minCombinedFactor;
    innerCore->chooseAnalysisHop (&x);
    analysisHop = innerCore->getAnalysisHop();
    synthesisHop = innerCore->getSynthesisHop();
    // A hop that takes no input still needs room for one: the division stays defined.
    int hopFrames = getHopInputFrames();
    if (hopFrames <= 0)
        hopFrames = std::max (analysisHop, std::max (inputHop, formantHop()));
    const float f = static_cast<float> (getLargestFrameHalf() + outputHop) / (static_cast<float> (hopFrames) * minCombinedFactor) + 1.0f;
    const int result = static_cast<int> (static_cast<float> (hopFrames) * f);
    x = stageFactor;
    innerCore->chooseAnalysisHop (&x);
    analysisHop = innerCore->getAnalysisHop();
    synthesisHop = innerCore->getSynthesisHop();
    return result;
}

int CPliventaProCore::chooseAnalysisHop (float* x)
{
    innerCore->chooseAnalysisHop (x);
    refreshHops();
    return innerHopSteps;
}

int CPliventaProCore::getStagesPerRepeatFrame()
{
    return innerCore->getStagesPerFrame() + stepsInHop + 1;
}

int CPliventaProCore::getStagesPerFrame()
{
    return (formantHop() / std::max (1, innerCore->getMinimumHop())) * (innerCore->getStagesPerFrame() + 1) + stepsInHop;
}

int CPliventaProCore::getMinimumHop()
{
    return formantHop();
}

bool CPliventaProCore::isInputHop (int k)
{
    if (innerCore->getModeFlag2())
        return true;
    const int r = innerHopsPerHop();
    for (int i = k * r; i < (k + 1) * r; ++i)
        if (innerHopStartsFrame (i))
            return fullBandQueue.getNumFrames() - upperLead < (k + 1) * inputHop;
    return false;
}

int CPliventaProCore::setTargetPosition (int position, bool enable)
{
    return innerCore->setTargetPosition (position, enable);
}

bool CPliventaProCore::isTargetReached()
{
    return innerCore->isTargetReached();
}

int CPliventaProCore::getMarkCount() const
{
    return marks != nullptr ? marks->getCount() : 0;
}
