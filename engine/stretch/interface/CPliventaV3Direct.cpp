#include "engine/stretch/interface/CPliventaV3Direct.h"

#include "engine/foundation/EngineAllocation.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>

namespace
{
// The work buffer holds at least two frames: a hop's input and its synthesis.
constexpr int workFramesPerFrame = 2;
// The start's cross-fade spans a quarter of the analysis hop.
constexpr int crossfadeShareOfHop = 4;
// Float steps the stretch rebuilt from a quantised factor may lie under it.
constexpr int settleAttempts = 8;
// The look-ahead start scales its hops by 4 in mode 2 and by 2 in mode 0 at most.
constexpr int mobileLookAheadScale = 4;
constexpr int generalLookAheadScale = 2;
// Hops the drain runs beyond its count: the last partial hop and the rounding.
constexpr int flushSpareHops = 2;
// The stretch solved for a target settles once two estimates lie this close (a tenth of a
// percent at a factor of 1), or stops after so many rounds; a factor this near 0 needs no rounds.
constexpr float targetTolerance = 0.001f;
constexpr int targetRounds = 256;
} // namespace

CPliventaV3Direct::CPliventaV3Direct (CPliventaCoreBase* ownedCore, int channels)
    : numChannels (channels), core (ownedCore)
{
}

CPliventaV3Direct::~CPliventaV3Direct()
{
    if (core != nullptr)
    {
        core->releaseSubObjects();
        delete core;
    }
}

EngineStatus CPliventaV3Direct::init()
{
    if (core == nullptr || core->init() != 0)
        return EngineStatus::OutOfMemory;

    const int maxIn = std::max (1, maxInputFramesRequired());
    const int hopIn = core->getHopInputFrames();
    const float minFactor = core->getMinCombinedFactor();
    input.setup (numChannels, maxIn, 0, false);
    auxInput.setup (numChannels, maxIn, 0, false);
    output.setup (numChannels,
                  std::max (1, static_cast<int> (core->getMaxSingleStageFactor() * static_cast<float> (hopIn) / minFactor)),
                  0, false);
    // The work buffer carries one hop's input and one hop's resampled output. A hop's
    // synthesis is at most a frame, and the resampler stretches it by at most 1 / leastPull
    // times the inverse of the lowest pitch (the core's own bound for a hop that fits), so
    // every hop of every factor the core accepts fits whatever the smallest factor it was made for.
    const int slowestHopOutput = static_cast<int> (static_cast<float> (CPliventaCoreBase::greatestPull) * static_cast<float> (core->getFftSize())
                                                   / CPliventaProV3If::minPitch)
                                 + CPliventaCoreBase::resampleMarginFrames;
    const int workFrames = std::max ({ slowestHopOutput, maxIn, workFramesPerFrame * core->getFftSize() });
    work.allocate (numChannels, workFrames, true);
    auxWork.allocate (numChannels, maxIn, true);
    startBuffer.allocate (numChannels, core->getFftSize(), true);
    core->setHopOutputCapacity (workFrames);
    resetState();
    return EngineStatus::Ok;
}

int CPliventaV3Direct::resetState()
{
    input.clear (false);
    output.clear (false);
    crossfadeLength = core->getAnalysisHop() / crossfadeShareOfHop;
    work.clearFrames();
    flushRemaining = -1;
    flushHopsLeft = 0;
    startOffset = hopOutputFrames = startSkip = 0;
    startPhase = startPending = auxActive = false;
    flushFirst = true;
    startRatio = 1.0f;
    initialAnalysisHop = core->getAnalysisHop();
    positionOffset = 0;
    outputCounter = -latencyFrames();
    return -latencyFrames();
}

int CPliventaV3Direct::latencyFrames() { return core->latencyFrames(); }
int CPliventaV3Direct::maxInputFramesRequired() { return core->maxInputFramesRequired(); }
int CPliventaV3Direct::getFrameHalf() { return primed ? 0 : core->getFrameHalf(); }

bool CPliventaV3Direct::readIntoWork (int frames)
{
    if (frames <= 0)
        return true;
    if (frames > work.getNumFrames() || ! input.read (work.getChannels(), frames))
    {
        ++failedReads;
        return false;
    }
    return true;
}

int CPliventaV3Direct::pushInput (float** in, int frames)
{
    primed = true;
    if (in != nullptr && frames > 0)
        input.setPending (in, frames);
    // A repeated cascade stage takes no input: nothing to read then.
    if (core->isInputHop (0))
        readIntoWork (core->getHopInputFrames());
    input.commitPending();
    return 0;
}

int CPliventaV3Direct::pushInputWithAux (float** in, float** aux, int frames)
{
    const int s = core->getSynthesisHop();
    if (aux != nullptr)
    {
        auxInput.setPending (aux, s);
        if (! auxInput.read (auxWork.getChannels(), s))
            ++failedReads;
        auxInput.commitPending();
        auxActive = true;
    }
    return pushInput (in, frames);
}

void CPliventaV3Direct::runStepsOfHop()
{
    const int steps = getStepCount();
    for (int i = 0; i < steps; ++i)
    {
        // The start phase runs several hops in one call: after each hop whose output it
        // withheld, the next hop's input is read before that hop's steps run.
        if (runStep() && i + 1 < steps && core->isInputHop (0) && input.getNumFrames() >= core->getHopInputFrames())
            readIntoWork (core->getHopInputFrames());
    }
}

int CPliventaV3Direct::processPlain (float** in, int frames, float** out)
{
    pushInput (in, frames);
    runStepsOfHop();
    return out != nullptr ? pullOutput (out) : 0;
}

int CPliventaV3Direct::processWithAux (float** in, float** aux, int frames, float** out)
{
    pushInputWithAux (in, aux, frames);
    runStepsOfHop();
    return out != nullptr ? pullOutput (out) : 0;
}

int CPliventaV3Direct::startOffsetWithSkip() const noexcept
{
    return startOffset + (startPending ? startSkip : 0);
}

int CPliventaV3Direct::getStepCount()
{
    return core->getStepCount (startPhase ? crossfadeLength - startOffsetWithSkip() : 0);
}

int CPliventaV3Direct::processHop()
{
    runStep();
    return 0;
}

bool CPliventaV3Direct::runStep()
{
    if (startPending)
    {
        startOffset += startSkip;
        startPending = false;
    }
    const int c = core->processStage (work.getChannels(), auxActive ? auxWork.getChannels() : nullptr, work.getChannels(),
                                      core->getCurrentStep());
    // A core never makes more than its work buffer holds; a count beyond it is a failure.
    hopOutputFrames = c <= work.getNumFrames() ? c : toInt (EngineStatus::NoData);
    if (! (startPhase && c > 0 && hopOutputFrames > 0))
        return false;
    withholdStartOutput (c);
    return true;
}

void CPliventaV3Direct::withholdStartOutput (int frames)
{
    // The regular rendering repeats what the look-ahead start already delivered: its frames
    // are withheld until it reaches the cross-fade span, then queued for pullOutput.
    startOffset += frames;
    if (startOffset >= 1)
    {
        const int keep = std::min (frames, startOffset);
        float** src = work.getChannels();
        for (int c = 0; c < numChannels; ++c)
            offsetChannels[c] = src[c] + (frames - keep);
        if (! output.setPending (offsetChannels, keep) || ! output.commitPending())
            ++failedReads;
        positionOffset = startPositionOffset;
    }
    hopOutputFrames = output.getNumFrames();
}

int CPliventaV3Direct::pullOutput (float** out)
{
    if (startPhase)
        return pullStartOutput (out);
    const int frames = hopOutputFrames;
    if (frames < 0)
        return frames;  // a failed hop: nothing to hand out
    if (out != nullptr && frames > 0)
    {
        float** src = work.getChannels();
        for (int c = 0; c < numChannels; ++c)
            PhaseVocoderSteps::moveFloats (out[c], src[c], frames);
    }
    outputCounter += frames;
    return frames;
}

int CPliventaV3Direct::pullStartOutput (float** out)
{
    // Nothing beyond the withheld span yet: the start phase goes on.
    if (startOffset < 1)
        return 0;
    const int frames = hopOutputFrames;
    if (out != nullptr ? ! output.read (out, frames) : ! output.skip (frames))
        ++failedReads;
    startPhase = false;
    if (out != nullptr)
        crossfadeFromStartBuffer (out, std::min (frames, crossfadeLength));
    outputCounter += frames;
    return frames;
}

void CPliventaV3Direct::crossfadeFromStartBuffer (float** out, int count)
{
    if (count < 1)
        return;
    const float scale = 1.0f / static_cast<float> (count);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* start = startBuffer[c];
        float* x = out[c];
        for (int i = 0; i < count; ++i)
            x[i] = (static_cast<float> (count - i) * start[i] + static_cast<float> (i) * x[i]) * scale;
    }
}

int CPliventaV3Direct::getHopOutputFrames()
{
    if (! startPhase)
        return hopOutputFrames;
    const float s = static_cast<float> (core->getSynthesisHop());
    return hopOutputFrames - static_cast<int> ((s - static_cast<float> (static_cast<int> (s / startRatio))) / core->getPitchFactor());
}

int CPliventaV3Direct::getHopInputFramesAt (int i)
{
    if (startPhase)
        return hopInputFramesDuringStart (i);
    if (! core->isInputHop (i))
        return 0;
    return core->getInputHop();
}

int CPliventaV3Direct::hopInputFramesDuringStart (int firstHop)
{
    // Every hop until the estimated output reaches the end of the cross-fade span.
    const double perHop = static_cast<double> (core->getOutputHop())
                          / std::max (core->getCurrentRatio(), core->getPitchFactor());
    if (! (perHop > 0.0))
        return 0;
    int sum = 0;
    double d = static_cast<double> (startOffsetWithSkip() - crossfadeLength);
    for (int k = firstHop; d < 1.0; ++k)
    {
        if (core->isInputHop (k))
            sum += core->getHopInputFrames();
        d += perHop;
    }
    return sum;
}

int CPliventaV3Direct::inputFramesRequiredForHop() { return getHopInputFramesAt (0); }

void CPliventaV3Direct::runAnalysisOnlyHops (int count)
{
    for (int i = 0; i < count; ++i)
        if (input.read (work.getChannels(), core->getHopInputFrames()))
            core->pushAnalysisBlock (work.getChannels());
        else
            ++failedReads;
}

int CPliventaV3Direct::primeCore (float** in, int frames)
{
    const int latency = latencyFrames();
    const int hopIn = std::max (1, core->getHopInputFrames());
    const int blocks = core->getFrameHalf() / hopIn;
    initialAnalysisHop = core->getAnalysisHop();
    outputCounter = -latency;

    if (in != nullptr && frames > 0)
    {
        core->primeLeadIn (in, frames);
        input.setPending (in, frames);
    }
    try
    {
        runAnalysisOnlyHops (blocks - 1);
    }
    catch (...)
    {
        // Nothing may point into the caller's block once the failure has left this call.
        input.dropPending();
        throw;
    }
    readIntoWork (hopIn);
    input.commitPending();

    runStepsOfHop();
    flushFirst = true;
    return latency;
}

int CPliventaV3Direct::processFirstBlock (float** in, int frames, float** out)
{
    if (primed)
        return 0;
    const int latency = primeCore (in, frames);
    const int r = out != nullptr ? pullOutput (out) : 0;
    positionOffset = computeStartOffset (latency - r);
    primed = true;
    return r;
}

int CPliventaV3Direct::processFirstBlockWithLookAhead (float** in, int frames, float** out, int mode)
{
    if (primed)
        return 0;
    const int scale = lookAheadScale (mode);
    if (scale < 1 || in == nullptr || out == nullptr || input.getNumFrames() != 0)
        return processFirstBlock (in, frames, out);

    // The look-ahead rendering: the same start, with hops `scale` times larger where that
    // renders the same signal. Its frames after the latency are handed out now; the
    // crossfadeLength frames after those are kept in startBuffer.
    const CoreSettings settings = captureCoreSettings();
    const int latency = latencyFrames();
    startRatio = static_cast<float> (scale);
    core->scaleHops (startRatio);
    const int rendered = renderLookAhead (in, frames, out);
    restoreCoreSettings (settings);
    startRatio = 1.0f;
    if (rendered < 0)
        return processFirstBlock (in, frames, out);
    const int delivered = rendered - crossfadeLength;
    for (int c = 0; c < numChannels; ++c)
        PhaseVocoderSteps::moveFloats (startBuffer[c], out[c] + delivered, crossfadeLength);

    // The regular rendering starts as a plain start and withholds its output up to the end
    // of what the look-ahead delivered; its first crossfadeLength frames then fade in.
    primeCore (in, frames);
    const int firstHop = std::max (0, hopOutputFrames);
    startOffset = firstHop - latency;
    startSkip = -delivered;
    startPending = startPhase = true;
    hopOutputFrames = 0;
    startPositionOffset = computeStartOffset (latency - firstHop);
    positionOffset = computeStartOffset (-delivered);
    outputCounter = delivered;
    primed = true;
    return delivered;
}

int CPliventaV3Direct::lookAheadScale (int mode)
{
    if ((mode != 0 && mode != 2) || core->getStageCount() != 1 || numChannels > maxStartChannels)
        return 0;
    const int n = core->getFftSize();
    const int a = core->getAnalysisHop(), s = core->getSynthesisHop();
    const double slowestStep = CPliventaCoreBase::leastPull * static_cast<double> (core->getPitchFactor());
    auto fits = [&] (int scale) {
        return static_cast<double> (s * scale) / slowestStep + CPliventaCoreBase::resampleMarginFrames
               <= static_cast<double> (work.getNumFrames());
    };
    if (! fits (1))
        return 0;
    // Larger hops render the same signal only where the core passes the frames through
    // unchanged (stage factor 1). Elsewhere the phases of the two renderings would drift
    // apart (onsets reset them at other frames), so the look-ahead keeps the regular hops.
    if (core->getStageFactor() != 1.0f)
        return 1;
    // Hops beyond half a frame (a quarter when mode 0 stretches) leave too little overlap.
    const int limit = (mode == 0 && s >= a) ? n / 4 : n / 2;
    int scale = mode == 2 ? mobileLookAheadScale : generalLookAheadScale;
    while (scale > 1 && (a * scale > limit || s * scale > limit || ! fits (scale)))
        scale /= 2;
    return scale;
}

int CPliventaV3Direct::renderLookAhead (float** in, int frames, float** out)
{
    // Returns the frames after the latency written to `out`, or -1 when `in` is too short.
    // The latency skipped is that of the scaled hops: a core whose latency depends on its
    // hops (the Pro core's formant stage waits for a longer inner hop) would otherwise hand
    // out its first frames late, and lose as many at the fade.
    const int latency = latencyFrames();
    const int hop = core->getHopInputFrames();
    const int blocks = core->getFrameHalf() / std::max (1, hop);
    float** scratch = work.getChannels();
    int used = 0;
    auto takeBlock = [&]() {
        if (hop <= 0 || used + hop > frames || hop > work.getNumFrames())
            return false;
        for (int c = 0; c < numChannels; ++c)
            PhaseVocoderSteps::moveFloats (scratch[c], in[c] + used, hop);
        used += hop;
        return true;
    };
    core->primeLeadIn (in, frames);
    for (int i = 0; i < blocks - 1; ++i)
    {
        if (! takeBlock())
            return -1;
        core->pushAnalysisBlock (scratch);
    }
    // At least one regular hop's worth beyond the latency and the cross-fade span.
    const int wanted = latency + crossfadeLength
                       + std::max (1, static_cast<int> (static_cast<float> (core->getSynthesisHop()) / startRatio
                                                        / core->getPitchFactor()));
    int produced = 0;
    while (produced < wanted)
    {
        if (! takeBlock())
            return -1;
        const int steps = core->getStepCount (0);
        int c = 0;
        for (int i = 0; i < steps; ++i)
            c = core->processStage (scratch, nullptr, scratch, core->getCurrentStep());
        if (c < 0 || c > work.getNumFrames())
            return -1;
        const int from = std::max (0, latency - produced);
        for (int ch = 0; ch < numChannels && from < c; ++ch)
            PhaseVocoderSteps::moveFloats (out[ch] + (produced + from - latency), scratch[ch] + from, c - from);
        produced += c;
    }
    return produced - latency;
}

CPliventaV3Direct::CoreSettings CPliventaV3Direct::captureCoreSettings()
{
    CoreSettings s;
    s.pitch = core->getPitchFactor();
    s.stretch = core->getStageFactor() * static_cast<float> (core->getStageCount()) * core->getInversePitchFactor();
    s.analysisHop = core->getAnalysisHop();
    s.synthesisHop = core->getSynthesisHop();
    s.cutoff = core->getCutoffFrequency();
    s.bypass = core->isResamplerBypassed();
    return s;
}

void CPliventaV3Direct::restoreCoreSettings (const CoreSettings& s)
{
    // Back to a fresh start at the same factors: the regular rendering begins from there.
    core->reset();
    core->setResamplerBypass (s.bypass);
    core->setCutoffFrequency (s.cutoff, false);
    float stretch = s.stretch;
    // The stretch rebuilt from the quantised factor may land a hair below it: nudge it up
    // until the core picks the same hops again.
    for (int attempt = 0; attempt < settleAttempts; ++attempt)
    {
        float st = stretch, p = s.pitch;
        core->setFactors (&st, &p, false, false);
        if (core->getAnalysisHop() == s.analysisHop && core->getSynthesisHop() == s.synthesisHop)
            break;
        stretch = std::nextafter (stretch, 2.0f * stretch);
    }
    resetState();
}

int CPliventaV3Direct::computeStartOffset (int outputFrames)
{
    const float x = static_cast<float> (outputFrames);
    const float perStage = static_cast<float> (core->getAnalysisHop()) / static_cast<float> (std::max (1, core->getStageCount()));
    const float inputFrames = -(x / (static_cast<float> (core->getSynthesisHop()) * core->getInversePitchFactor())) * perStage;
    return static_cast<int> (inputFrames - static_cast<float> (core->inputPosition()));
}

EngineStatus CPliventaV3Direct::setCoreFactors (float& stretch, float& pitch, bool adjustPitch, bool keepOutputTime)
{
    // Refused during the start phase: the look-ahead's output was rendered at these factors.
    if (startPhase || ! CPliventaCoreBase::factorsAcceptable (stretch, pitch))
        return EngineStatus::FactorRefused;
    float s = stretch, p = pitch;
    const int r = core->setFactors (&s, &p, adjustPitch, keepOutputTime);
    if (r == 0)
    {
        stretch = s;
        pitch = p;
    }
    return static_cast<EngineStatus> (r);
}

EngineStatus CPliventaV3Direct::setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime)
{
    return setCoreFactors (stretch, pitch, false, keepOutputTime);
}

EngineStatus CPliventaV3Direct::setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime)
{
    return setCoreFactors (stretch, pitch, true, keepOutputTime);
}

int CPliventaV3Direct::reset()
{
    core->reset();
    // The next start primes the core again, as after init(): a reset core has no input
    // history, and a start without the priming hop would hand out its latency as silence.
    primed = false;
    return resetState();
}

int64_t CPliventaV3Direct::getPosition() { return core->inputPositionWithOffset() + positionOffset; }
int64_t CPliventaV3Direct::getCorePosition() { return core->inputPosition() + positionOffset; }

bool CPliventaV3Direct::queueInput (float** in, int frames)
{
    if (in == nullptr || frames <= 0)
        return frames == 0;
    if (input.getNumFrames() + frames > input.getCapacity())
        return false;
    input.setPending (in, frames);
    return input.commitPending();
}

int CPliventaV3Direct::flush (float** out)
{
    const int n = core->getFftSize();
    if (flushFirst)
    {
        const int s = std::max (1, core->getSynthesisHop());
        const int a = std::max (1, core->getAnalysisHop());
        // The queued tail, then silence for as long as the core holds input back (its frame
        // half, which in the Pro core includes the formant frame and the upper band's lead),
        // then the hops that emit the synthesis window's second half.
        flushRemaining = ((n / 2) / s + 1) * a + input.getNumFrames() + core->getFrameHalf();
        // Hops that take no input (repeated stages, the repeat mode) must not make it endless.
        flushHopsLeft = (flushRemaining / a + flushSpareHops) * std::max (1, core->getStageCount()) + flushSpareHops;
        flushFirst = false;
    }
    if (flushRemaining < 0 || flushHopsLeft <= 0)
        return toInt (EngineStatus::NoData);
    --flushHopsLeft;

    work.clearFrames();
    const int d = inputFramesRequiredForHop();
    flushRemaining -= d;
    // The clip's last partial hop is read as far as it goes and padded with silence.
    const int take = std::min (d, input.getNumFrames());
    if (take > 0)
        input.read (work.getChannels(), take);

    runStepsOfHop();
    return pullOutput (out);
}

int CPliventaV3Direct::setIndependentChannels (bool on)
{
    core->setIndependentChannels (on);
    return 0;
}

int CPliventaV3Direct::setCutoffFrequency (float hz)
{
    core->setCutoffFrequency (hz, false);
    return 0;
}

int CPliventaV3Direct::setCoreModeFlags (bool a, bool b) { return core->setModeFlags (a, b); }

bool CPliventaV3Direct::isTargetReached() { return core->isTargetReached() && ! startPhase; }

int CPliventaV3Direct::getPositions (int& inputPos, int& outputPos)
{
    inputPos = static_cast<int> (core->inputPosition() + core->getFftSize() + positionOffset);
    outputPos = core->getFftSize() + outputCounter;
    return outputPos;
}

EngineStatus CPliventaV3Direct::solveStretchForTarget (int targetInput, int targetOutput, float& pitch, bool enable)
{
    if (! primed)
        return EngineStatus::WrongState;
    if (! CPliventaCoreBase::factorsAcceptable (1.0f, pitch))
        return EngineStatus::FactorRefused;

    const int h = core->getFftSize() / 2;
    const int64_t p = core->inputPosition();
    const int64_t remainingIn = targetInput - p - h - positionOffset;
    if (remainingIn < h)
        return EngineStatus::InvalidArgument;
    if (static_cast<int64_t> (targetOutput) - h - outputCounter < h)
        return EngineStatus::InvalidArgument;

    const int64_t q = (outputCounter == p + positionOffset + 1) ? p + positionOffset : outputCounter;
    const float u = static_cast<float> (targetOutput - q - h) / static_cast<float> (remainingIn);
    float estimate = u;
    float b = 0.0f;

    if (std::fabs (pitch * u) > targetTolerance)
    {
        // The hop sizes the new factor brings move the input position by a little; refine the
        // stretch until that drift over the remaining input is accounted for.
        int runningHop = core->getAnalysisHop() / std::max (1, core->getStageCount());
        for (int iteration = 0; iteration < targetRounds; ++iteration)
        {
            const float combined = pitch * estimate;
            const int stages = core->getCascadeStageCount (combined);
            float planned = combined / static_cast<float> (stages);
            core->chooseAnalysisHop (&planned);
            runningHop = (runningHop + core->getAnalysisHop() / stages) / 2;
            b = -(planned * static_cast<float> (stages) / pitch) * static_cast<float> (initialAnalysisHop - runningHop)
                / static_cast<float> (remainingIn);
            const float next = u + b;
            const bool settled = std::fabs (next - estimate) <= targetTolerance;
            estimate = next;
            if (settled)
                break;
        }
        float current = core->getStageFactor();
        core->chooseAnalysisHop (&current);
    }

    core->setTargetPosition (static_cast<int> (targetInput - p), enable);
    return setFactorsAdjustingPitch (u + b, pitch, true);
}
