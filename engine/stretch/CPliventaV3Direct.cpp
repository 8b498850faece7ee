/*
 * Streams audio through one owned core. Input is queued, a hop of it is read into the work buffer,
 * the core's stages run in place there, and pullOutput copies the result out. init must succeed
 * first, because it sizes the buffers from the core's limits. A run can start with
 * processFirstBlock, which primes the core and fixes the position offset; after that each hop is a
 * push, its steps and a pull, and flush feeds silence at the end. hopOutputFrames carries the
 * frame count or a failure from processHop to pullOutput.
 */
#include "engine/stretch/CPliventaV3Direct.h"

#include "engine/foundation/EngineAllocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CPliventaV3Direct::CPliventaV3Direct (CPliventaCoreBase* ownedCore, int channels)
    : numChannels (channels), core (ownedCore)
{
}

CPliventaV3Direct::~CPliventaV3Direct()
{
    // releaseSubObjects has to run before the delete: a virtual call made from the core's base
    // destructor would no longer reach the derived override.
    if (core != nullptr)
    {
        core->releaseSubObjects();
        delete core;
    }
}

void* CPliventaV3Direct::operator new (std::size_t bytes) { return engineAllocate (bytes, 8); }
void CPliventaV3Direct::operator delete (void* p) noexcept { engineDeleteNoexcept (p); }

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
    // The work buffer carries one hop's input and one hop's resampled output; at least two
    // frames so a hop of any factor the core accepts fits.
    const int workFrames = std::max ({ static_cast<int> (1000.0f * minFactor * static_cast<float> (hopIn)), maxIn,
                                       2 * core->getFftSize() });
    // The largest term decides the size: minFactor 0.5 with hopIn 256 makes the first one 128000
    // frames, while minFactor 0.001 makes it about 256 and leaves the choice to maxIn or twice the
    // frame length.
    work.allocate (numChannels, workFrames, true);
    auxWork.allocate (numChannels, maxIn, true);
    startBuffer.allocate (numChannels, core->getFftSize(), true);
    // The core is told the same limit that processHop later checks its frame counts against.
    core->setHopOutputCapacity (workFrames);
    resetState();
    return EngineStatus::Ok;
}

int CPliventaV3Direct::resetState()
{
    input.clear (false);
    output.clear (false);
    crossfadeLength = core->getAnalysisHop() / 4;
    work.clearFrames();
    flushRemaining = -1;
    flushHopsLeft = 0;
    startOffset = hopOutputFrames = startSkip = 0;
    startPhase = startPending = auxActive = false;
    flushFirst = true;
    startRatio = 1.0f;
    initialAnalysisHop = core->getAnalysisHop();
    positionOffset = 0;
    // Negative while latency is still being delivered: with 1024 frames of latency, two pulls of
    // 512 bring the counter to 0.
    outputCounter = -latencyFrames();
    return -latencyFrames();
}

int CPliventaV3Direct::latencyFrames() { return core->latencyFrames(); }
int CPliventaV3Direct::maxInputFramesRequired() { return core->maxInputFramesRequired(); }
int CPliventaV3Direct::getFrameHalf() { return primed ? 0 : core->getFrameHalf(); }

bool CPliventaV3Direct::readIntoWork (int frames)
{
    // Zero or fewer frames count as success and leave the work buffer untouched.
    if (frames <= 0)
        return true;
    // The size test comes first so that read is not asked for more than the work buffer holds.
    if (frames > work.getNumFrames() || ! input.read (work.getChannels(), frames))
    {
        ++failedReads;
        return false;
    }
    return true;
}

int CPliventaV3Direct::pushInput (float** in, int frames)
{
    // A plain push counts as the start too: processFirstBlock returns 0 from here on.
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
        // aux must hold one synthesis hop whatever `frames` says, since that parameter counts the
        // main input alone.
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
    // Fetched once, before the loop, because the core's state moves on with each stage.
    const int steps = getStepCount();
    for (int i = 0; i < steps; ++i)
        processHop();
}

int CPliventaV3Direct::processPlain (float** in, int frames, float** out)
{
    pushInput (in, frames);
    runStepsOfHop();
    // Without an output pointer the hop's frames stay in the work buffer and 0 is returned; a
    // later pullOutput can still fetch them before the next hop overwrites them.
    return out != nullptr ? pullOutput (out) : 0;
}

int CPliventaV3Direct::processWithAux (float** in, float** aux, int frames, float** out)
{
    pushInputWithAux (in, aux, frames);
    runStepsOfHop();
    return out != nullptr ? pullOutput (out) : 0;
}

int CPliventaV3Direct::getStepCount()
{
    return core->getStepCount (startPhase ? crossfadeLength - startOffset : 0);
}

int CPliventaV3Direct::processHop()
{
    if (startPending)
    {
        startOffset += startSkip;
        startPending = false;
    }
    // Input and output are the same buffer, so a hop's output replaces its input. The mobile core
    // returns 0 until the stage that completes the hop, so hopOutputFrames is meaningful after the
    // last step, not in between.
    const int c = core->processStage (work.getChannels(), auxActive ? auxWork.getChannels() : nullptr, work.getChannels(),
                                      core->getCurrentStep());
    // A core never makes more than its work buffer holds; a count beyond it is a failure.
    hopOutputFrames = c <= work.getNumFrames() ? c : toInt (EngineStatus::NoData);
    return 0;
}

int CPliventaV3Direct::pullOutput (float** out)
{
    const int frames = hopOutputFrames;
    if (frames < 0)
        return frames;  // a failed hop: nothing to hand out
    if (out != nullptr && frames > 0)
    {
        float** src = work.getChannels();
        // memmove allows a caller's buffer that overlaps the work buffer, and a channel already in
        // place is skipped.
        for (int c = 0; c < numChannels; ++c)
            if (out[c] != src[c])
                std::memmove (out[c], src[c], sizeof (float) * static_cast<size_t> (frames));
    }
    outputCounter += frames;
    return frames;
}

int CPliventaV3Direct::getHopOutputFrames()
{
    if (! startPhase)
        return hopOutputFrames;
    const float s = static_cast<float> (core->getSynthesisHop());
    // Takes off the frames that startRatio removes from the synthesis hop. For a hop of 512,
    // startRatio 1.5 and pitch factor 2: 512 / 1.5 truncates to 341, the difference 171 becomes
    // 85.5, and 85 frames are subtracted. A startRatio of 1 subtracts nothing.
    return hopOutputFrames - static_cast<int> ((s - static_cast<float> (static_cast<int> (s / startRatio))) / core->getPitchFactor());
}

int CPliventaV3Direct::getHopInputFramesAt (int i)
{
    if (! core->isInputHop (i))
        return 0;
    return core->getInputHop();
}

int CPliventaV3Direct::inputFramesRequiredForHop() { return getHopInputFramesAt (0); }

// Feeds hops to the core's analysis without producing output. A count of zero or below does
// nothing, which processFirstBlock relies on when half a frame spans one hop or less.
void CPliventaV3Direct::runAnalysisOnlyHops (int count)
{
    for (int i = 0; i < count; ++i)
        if (input.read (work.getChannels(), core->getHopInputFrames()))
            core->pushAnalysisBlock (work.getChannels());
        else
            ++failedReads;
}

int CPliventaV3Direct::processFirstBlock (float** in, int frames, float** out)
{
    if (primed)
        return 0;
    const int latency = latencyFrames();
    const int hopIn = std::max (1, core->getHopInputFrames());
    const int blocks = core->getFrameHalf() / hopIn;
    initialAnalysisHop = core->getAnalysisHop();
    outputCounter = -latency;

    if (in != nullptr && frames > 0)
        input.setPending (in, frames);
    // Half a frame is consumed in total: with 1024 frames and hops of 256, three hops are analysed
    // only and the fourth, read below, runs through all its steps.
    runAnalysisOnlyHops (blocks - 1);
    readIntoWork (hopIn);
    input.commitPending();

    runStepsOfHop();
    flushFirst = true;
    const int r = out != nullptr ? pullOutput (out) : 0;
    // Frames already handed out by the first hop no longer count as latency, hence the
    // subtraction.
    positionOffset = computeStartOffset (latency - r);
    primed = true;
    return r;
}

int CPliventaV3Direct::processFirstBlockWithLookAhead (float** in, int frames, float** out, int)
{
    // The plain priming start: its output is aligned by the same latency bookkeeping.
    return processFirstBlock (in, frames, out);
}

int CPliventaV3Direct::computeStartOffset (int outputFrames)
{
    const float x = static_cast<float> (outputFrames);
    const float perStage = static_cast<float> (core->getAnalysisHop()) / static_cast<float> (std::max (1, core->getStageCount()));
    // Converts output frames to hops, then to input frames. With 2048 frames, a synthesis hop of
    // 512, inverse pitch factor 1 and 256 input frames per stage, that is 4 hops or -1024. If the
    // core stands at 256, the result is -1280, so getCorePosition then reports -1024.
    const float inputFrames = -(x / (static_cast<float> (core->getSynthesisHop()) * core->getInversePitchFactor())) * perStage;
    return static_cast<int> (inputFrames - static_cast<float> (core->inputPosition()));
}

EngineStatus CPliventaV3Direct::setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime)
{
    if (startPhase || ! CPliventaCoreBase::factorsAcceptable (stretch, pitch))
        return EngineStatus::FactorRefused;
    // The core works on copies, so a refused call leaves the caller's stretch as it was.
    float s = stretch, p = pitch;
    const int r = core->setFactors (&s, &p, false, keepOutputTime);
    if (r == 0)
        stretch = s;
    // The core's int is cast unchanged, so its return codes must be EngineStatus values.
    return static_cast<EngineStatus> (r);
}

EngineStatus CPliventaV3Direct::setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime)
{
    if (startPhase || ! CPliventaCoreBase::factorsAcceptable (stretch, pitch))
        return EngineStatus::FactorRefused;
    float s = stretch, p = pitch;
    const int r = core->setFactors (&s, &p, true, keepOutputTime);
    if (r == 0)
        pitch = p;
    return static_cast<EngineStatus> (r);
}

int CPliventaV3Direct::reset()
{
    // The core goes first because resetState reads its analysis hop and latency.
    core->reset();
    return resetState();
}

int64_t CPliventaV3Direct::getPosition() { return core->inputPositionWithOffset() + positionOffset; }
int64_t CPliventaV3Direct::getCorePosition() { return core->inputPosition() + positionOffset; }

bool CPliventaV3Direct::queueInput (float** in, int frames)
{
    // An empty request succeeds even with a null pointer; a negative count or a null pointer with
    // frames to queue is refused.
    if (in == nullptr || frames <= 0)
        return frames == 0;
    // A block that does not fit is refused whole, never queued in part.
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
        // With n = 2048, s = 512, a = 256 and an empty queue: (2 + 1) * 256 + 1024 = 1792 frames.
        // The hop budget below then becomes 7 + 2 + 2 = 11 for one stage.
        flushRemaining = ((n / 2) / s + 1) * a + input.getNumFrames() + n / 2;
        // Hops that take no input (repeated stages, the repeat mode) must not make it endless.
        flushHopsLeft = (flushRemaining / a + 2) * std::max (1, core->getStageCount()) + 2;
        flushFirst = false;
    }
    // The test is strict, so a remainder of exactly 0 still runs one more hop: 1792 frames at 256
    // per hop give eight hops before NoData.
    if (flushRemaining < 0 || flushHopsLeft <= 0)
        return toInt (EngineStatus::NoData);
    --flushHopsLeft;

    // Must precede the read, as the cleared frames are the silence behind a partial hop.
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
    // The stretch is not known yet, so pitch is tested with a neutral 1; the solved pair is tested
    // again in setFactorsAdjustingPitch.
    if (! CPliventaCoreBase::factorsAcceptable (1.0f, pitch))
        return EngineStatus::FactorRefused;

    const int h = core->getFftSize() / 2;
    const int64_t p = core->inputPosition();
    const int64_t remainingIn = targetInput - p - h - positionOffset;
    if (remainingIn < h)
        return EngineStatus::InvalidArgument;
    if (static_cast<int64_t> (targetOutput) - h - outputCounter < h)
        return EngineStatus::InvalidArgument;

    // An output counter exactly one frame ahead is treated as level with the input, so equal
    // targets give a stretch of exactly 1.
    const int64_t q = (outputCounter == p + positionOffset + 1) ? p + positionOffset : outputCounter;
    const float u = static_cast<float> (targetOutput - q - h) / static_cast<float> (remainingIn);
    float estimate = u;
    float b = 0.0f;

    if (std::fabs (pitch * u) > 0.001f)
    {
        // The hop sizes the new factor brings move the input position by a little; refine the
        // stretch until that drift over the remaining input is accounted for.
        int runningHop = core->getAnalysisHop() / std::max (1, core->getStageCount());
        // Fixed-point search that ends once the estimate moves by 0.001 or less, or after 256
        // rounds. Averaging with the previous hop damps the steps: 200 followed by 256 gives 228.
        for (int iteration = 0; iteration < 256; ++iteration)
        {
            const float combined = pitch * estimate;
            const int stages = core->getCascadeStageCount (combined);
            float planned = combined / static_cast<float> (stages);
            core->chooseAnalysisHop (&planned);
            runningHop = (runningHop + core->getAnalysisHop() / stages) / 2;
            // If chooseAnalysisHop leaves planned unchanged, the bracket equals the estimate. With
            // estimate 1, an initial hop of 256, a running hop of 228 and 2800 frames left, b is
            // -28 / 2800 = -0.01.
            b = -(planned * static_cast<float> (stages) / pitch) * static_cast<float> (initialAnalysisHop - runningHop)
                / static_cast<float> (remainingIn);
            const float next = u + b;
            const bool settled = std::fabs (next - estimate) <= 0.001f;
            estimate = next;
            if (settled)
                break;
        }
        // The search changed the core's real hop sizes. Choosing again for the stage factor in
        // force replaces the trial hops, which would otherwise remain if the factors were refused
        // below.
        float current = core->getStageFactor();
        core->chooseAnalysisHop (&current);
    }

    // The target is handed over relative to the core's present input position, not as an absolute
    // one.
    core->setTargetPosition (static_cast<int> (targetInput - p), enable);
    return setFactorsAdjustingPitch (u + b, pitch, true);
}
