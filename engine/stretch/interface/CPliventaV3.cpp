#include "engine/stretch/interface/CPliventaV3.h"

#include "engine/foundation/EngineAllocation.h"

#include "engine/stretch/interface/CPliventaProV3If.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The input queue holds twice the largest request, so a caller may hand over somewhat more
// than asked.
constexpr int inputQueueRequests = 2;
// The work buffer holds at least two frames, the output queue two frames or blocks.
constexpr int framesHeld = 2;
// A core that yields nothing for this many hops in a row is stuck: the block fails.
constexpr int idleHopLimit = 4096;
// Estimates are held under a billion frames, so their int casts stay defined.
constexpr float greatestHopEstimate = 1.0e9f;
constexpr double greatestBlockNeed = 1.0e9;
// Combined factors tried for the largest need, evenly spaced in log over the range.
constexpr int factorSteps = 512;
// Frames added to the start latency before and after its resampling, for rounding.
constexpr int latencyMargin = 8;
// The largest input request a block may make.
constexpr int64_t greatestInputFrames = 1 << 28;
} // namespace

CPliventaV3::CPliventaV3 (CPliventaCoreBase* core, int size, int channels)
    : direct (core, channels), blockSize (size), maxBlockSize (size), numChannels (channels)
{
}

CPliventaV3::~CPliventaV3() = default;

void* CPliventaV3::operator new (std::size_t bytes) { return engineAllocate (bytes, 8); }
void CPliventaV3::operator delete (void* p) noexcept { engineDeleteNoexcept (p); }

EngineStatus CPliventaV3::init()
{
    if (direct.init() != EngineStatus::Ok)
        return EngineStatus::OutOfMemory;

    CPliventaCoreBase& core = direct.getCore();
    const int fft = core.getFftSize();
    maxInputFrames = std::max (1, computeMaxInputFrames());
    const int maxIn = maxInputFrames;
    input.setup (numChannels, inputQueueRequests * maxIn, 0, true);
    auxInput.setup (numChannels, inputQueueRequests * maxIn, 0, true);
    const int workFrames = std::max (framesHeld * fft, direct.getWorkFrames());
    output.setup (numChannels, std::max (framesHeld * std::max (fft, blockSize), blockSize + workFrames), 0, true);
    work.allocate (numChannels, workFrames, true);
    auxWork.allocate (numChannels, workFrames, true);
    clearBuffers();
    inputFramesNeeded = 0;
    return EngineStatus::Ok;
}

void CPliventaV3::clearBuffers()
{
    input.clear (false);
    output.clear (false);
    work.clearFrames();
    outputOffset = 0;
    firstCall = true;
}

EngineStatus CPliventaV3::process (float** in, int frames, float** out)
{
    return processWithAux (in, nullptr, frames, out);
}

bool CPliventaV3::appendToOutput (int frameOffset, int frames)
{
    if (frames <= 0)
        return true;
    float** view = work.getSpare();
    float** src = work.getChannels();
    for (int c = 0; c < numChannels; ++c)
        view[c] = src[c] + frameOffset;
    output.setPending (view, frames);
    return output.commitPending();
}

void CPliventaV3::acceptHopOutput (int frames)
{
    // Output is discarded while the start latency is not yet used up.
    outputOffset += frames;
    if (outputOffset < 1)
        return;
    if (outputOffset < frames)
        appendToOutput (frames - outputOffset, outputOffset);
    else
        appendToOutput (0, frames);
}

EngineStatus CPliventaV3::finishCall (EngineStatus status)
{
    if (status == EngineStatus::Ok)
    {
        // The unread input stays queued for the next call.
        input.commitPending();
        auxInput.commitPending();
    }
    else
    {
        // A failed call keeps none of the caller's block, and nothing may point into it
        // once the call has returned.
        input.dropPending();
        auxInput.dropPending();
    }
    return status;
}

EngineStatus CPliventaV3::processWithAux (float** in, float** aux, int frames, float** out)
{
    if (in == nullptr || out == nullptr || frames < 0)
        return EngineStatus::InvalidArgument;
    // The drain has fed the driver's tail with silence: input now would land after it.
    if (drainStarted)
        return EngineStatus::WrongState;
    // Checked against the block's real need too, not only the caller's last question: a hop
    // that found too little input would leave the block half consumed, and a retry would
    // feed the same audio twice.
    if (frames < inputFramesNeeded || frames < inputFramesForNextBlock())
        return EngineStatus::InvalidArgument;
    if (input.getNumFrames() + frames > input.getCapacity())
        return EngineStatus::InvalidArgument;
    if (aux != nullptr && auxInput.getNumFrames() + blockSize > auxInput.getCapacity())
        return EngineStatus::InvalidArgument;

    input.setPending (in, frames);
    if (aux != nullptr)
        auxInput.setPending (aux, blockSize);

    EngineStatus status = EngineStatus::Ok;
    try
    {
        status = finishCall (runBlock (aux));
    }
    catch (...)
    {
        // Storage that could not grow, half-way through a hop: the caller's block is let go,
        // and the engine starts afresh, since the interrupted hop cannot be resumed.
        finishCall (EngineStatus::OutOfMemory);
        reset();
        throw;
    }
    if (status == EngineStatus::Ok)
    {
        output.read (out, blockSize);
        inputGiven = inputGiven || frames > 0;
    }
    return status;
}

EngineStatus CPliventaV3::runBlock (float** aux)
{
    if (firstCall)
    {
        const int h = direct.getFrameHalf();
        if (h > 0 && ! input.read (work.getChannels(), h))
        {
            ++failedReads;
            return EngineStatus::InvalidArgument;
        }
        const int r = direct.processFirstBlock (work.getChannels(), h, work.getChannels());
        if (r < 0)
            return static_cast<EngineStatus> (r);
        acceptHopOutput (r);
        firstCall = false;
    }
    return runHopsUntilBlockIsFull (aux);
}

EngineStatus CPliventaV3::runHopsUntilBlockIsFull (float** aux)
{
    int idleHops = 0;
    while (output.getNumFrames() < blockSize)
    {
        const int d = direct.inputFramesRequiredForHop();
        if (d > 0 && ! input.read (work.getChannels(), d))
        {
            ++failedReads;
            return EngineStatus::InvalidArgument;  // never run a hop on stale input
        }

        int e = 0;
        if (aux != nullptr)
        {
            const int s = direct.getCore().getSynthesisHop();
            if (! auxInput.read (auxWork.getChannels(), s))
            {
                ++failedReads;
                return EngineStatus::InvalidArgument;
            }
            e = direct.processWithAux (work.getChannels(), auxWork.getChannels(), d, work.getChannels());
        }
        else
        {
            e = direct.processPlain (work.getChannels(), d, work.getChannels());
        }
        if (e < 0)
            return static_cast<EngineStatus> (e);

        acceptHopOutput (e);
        // A core that keeps yielding nothing must not hang the caller.
        idleHops = e > 0 ? 0 : idleHops + 1;
        if (idleHops > idleHopLimit)
            return EngineStatus::WrongState;
    }
    return EngineStatus::Ok;
}

int CPliventaV3::hopOutputEstimate (float ratio)
{
    const float e = static_cast<float> (direct.getCore().getOutputHop()) / ratio - 1.0f;
    return e >= 1.0f ? static_cast<int> (std::min (e, greatestHopEstimate)) : 1;
}

int CPliventaV3::inputFramesRequired()
{
    const int64_t need = inputFramesForNextBlock();
    inputFramesNeeded = static_cast<int> (std::max<int64_t> (need, 0));
    if (need > 0)
        stretchInUse = stretch;
    return inputFramesNeeded;
}

int64_t CPliventaV3::inputFramesForNextBlock()
{
    // Each hop is counted with the resampling step it will really use: while a kept output
    // time is being caught up, the step changes from hop to hop, and a block counted with
    // today's step alone could run short of input half-way.
    CPliventaCoreBase& core = direct.getCore();
    CPliventaCoreBase::RatioForecast forecast = core.startRatioForecast();
    int64_t need = -static_cast<int64_t> (input.getNumFrames());
    int64_t have = output.getNumFrames();
    if (firstCall)
    {
        // The priming hop runs only in a driver not primed yet (after creation or reset()).
        const int half = direct.getFrameHalf();
        need += half;
        have -= direct.latencyFrames();
        if (half > 0)
            have += hopOutputEstimate (core.forecastHopRatio (forecast));
    }
    int hops = 0;
    for (; have < blockSize; ++hops)
    {
        need += direct.getHopInputFramesAt (hops);
        have += hopOutputEstimate (core.forecastHopRatio (forecast));
    }
    // One hop's input in reserve: the first hop after a factor change can yield less than
    // its new hop (the synthesis and the resampler move over from the old one), and a block
    // that ran short of input would fail half-way. What the reserve does not use stays
    // queued and is counted against the next ask.
    if (hops > 0)
        need += core.getInputHop();
    return need;
}

int CPliventaV3::maxInputFramesRequired() { return maxInputFrames; }

int64_t CPliventaV3::worstBlockNeed (float combined, float pitch, int64_t latency)
{
    CPliventaCoreBase& core = direct.getCore();
    const int stages = core.getCascadeStageCount (combined);
    float x = combined / static_cast<float> (stages);
    core.chooseAnalysisHop (&x);
    // The hops' ratio is the quantised stage factor; a hop may take more input than one
    // analysis hop (the Pro core's formant hop spans several), and each analysis hop within it
    // may come out a frame short of the mean.
    const double analysis = std::max (1, core.getAnalysisHop());
    double in = std::max ({ analysis, static_cast<double> (core.getInputHop()), static_cast<double> (core.getHopInputFrames()) });
    double out = in * static_cast<double> (core.getSynthesisHop()) / analysis - std::ceil (in / analysis);
    if (stages > 1)
    {
        // A cascade runs on the smallest hops, whatever a single stage would choose.
        const double scale = static_cast<double> (std::max (1, core.getMinimumHop())) / in;
        in *= std::min (1.0, scale);
        out *= std::min (1.0, scale);
    }
    // Each hop counted as the estimate counts it: the block at twice the pitch step (the most
    // a kept output time pulls it), the start latency at the pitch step (nothing pulls yet).
    // A cascade's input hop is followed by stages - 1 hops that take none; two more hops
    // cover the reserve and the rounding.
    const double p = pitch;
    const double blockHops = std::ceil (maxBlockSize / std::max (1.0, out / (2.0 * p) - 1.0));
    const double latencyHops = std::ceil (static_cast<double> (latency) / std::max (1.0, out / p - 1.0));
    const double hops = blockHops + latencyHops + 2.0;
    const double inputHops = std::ceil (hops / stages) + 1.0;
    return static_cast<int64_t> (std::min (inputHops * std::ceil (in), greatestBlockNeed));
}

int CPliventaV3::computeMaxInputFrames()
{
    // Every factor pair is tried through its combined factor (which picks the hops) with the
    // largest pitch that combined factor allows (the smallest stretch: the least output per
    // input frame) and the smallest (the longest start latency).
    CPliventaCoreBase& core = direct.getCore();
    const float lowest = core.getMinCombinedFactor();
    const float highest = CPliventaProV3If::maxStretch * CPliventaProV3If::maxPitch;
    const int64_t latencyAtOne = std::max (0, direct.latencyFrames());
    const int64_t half = core.getLargestFrameHalf();
    int64_t worst = 0;
    constexpr int steps = factorSteps;
    for (int i = 0; i <= steps; ++i)
    {
        const float c = lowest * std::pow (highest / lowest, static_cast<float> (i) / steps);
        const float highPitch = std::min (CPliventaProV3If::maxPitch, c / lowest);
        const float lowPitch = std::max (CPliventaProV3If::minPitch, c / CPliventaProV3If::maxStretch);
        for (const float pitch : { highPitch, lowPitch })
        {
            // The latency grows as the pitch falls (the frame's half comes out resampled).
            const int64_t latency = static_cast<int64_t> (static_cast<double> (latencyAtOne + latencyMargin) / pitch) + latencyMargin;
            worst = std::max (worst, worstBlockNeed (c, pitch, latency));
        }
    }
    // Back to the state of a reset: hops chosen for a factor here but not handed to the
    // vocoder would leave the core reading and emitting hops of another length than the
    // vocoder fills, and the rest of the emitted hop would be the raw input.
    direct.reset();
    return static_cast<int> (std::min<int64_t> (half + worst, greatestInputFrames));
}

int CPliventaV3::setOutputBlockLength (int frames)
{
    if (frames < 1 || frames > maxBlockSize)
        return -1;
    blockSize = frames;
    return inputFramesRequired();
}

EngineStatus CPliventaV3::setFactorsAdjustingStretch (float& newStretch, float newPitch, bool keepOutputTime)
{
    const EngineStatus r = direct.setFactorsAdjustingStretch (newStretch, newPitch, keepOutputTime);
    return takeFactors (r, newStretch, newPitch);
}

EngineStatus CPliventaV3::setFactorsAdjustingPitch (float newStretch, float& newPitch, bool keepOutputTime)
{
    const EngineStatus r = direct.setFactorsAdjustingPitch (newStretch, newPitch, keepOutputTime);
    return takeFactors (r, newStretch, newPitch);
}

EngineStatus CPliventaV3::takeFactors (EngineStatus driverResult, float newStretch, float newPitch)
{
    if (driverResult != EngineStatus::Ok)
        return driverResult;
    stretch = newStretch;
    pitch = newPitch;
    if (firstCall)
        outputOffset = -direct.latencyFrames();
    return EngineStatus::Ok;
}

int CPliventaV3::reset()
{
    clearBuffers();
    drainStarted = inputGiven = false;
    return direct.reset();
}

int CPliventaV3::drainOutput (float** out)
{
    if (out == nullptr)
        return toInt (EngineStatus::InvalidArgument);
    if (! inputGiven)
    {
        // Nothing given: no tail to render, only the silence the driver would make of it.
        drainStarted = true;
        return toInt (EngineStatus::NoData);
    }
    if (! drainStarted)
    {
        // Input the caller gave beyond the last hop goes to the driver's tail.
        drainStarted = true;
        const int held = std::min (input.getNumFrames(), work.getNumFrames());
        if (held > 0 && input.read (work.getChannels(), held))
            direct.queueInput (work.getChannels(), held);
    }

    while (output.getNumFrames() < blockSize)
    {
        const int k = direct.flush (work.getChannels());
        if (k <= 0)
            break;
        acceptHopOutput (k);
    }

    const int held = output.getNumFrames();
    if (held <= 0)
        return toInt (EngineStatus::NoData);
    const int frames = std::min (held, blockSize);
    output.read (out, frames);
    return frames;
}

int CPliventaV3::bufferedOutputFrames() { return output.getNumFrames(); }

int CPliventaV3::setIndependentChannels (bool on) { return direct.setIndependentChannels (on); }
int CPliventaV3::setCutoffFrequency (float hz) { return direct.setCutoffFrequency (hz); }
int CPliventaV3::setCoreModeFlags (bool a, bool b) { return direct.setCoreModeFlags (a, b); }

float CPliventaV3::inputPosition()
{
    return static_cast<float> (direct.getPosition()) - static_cast<float> (bufferedOutputFrames()) / stretchInUse;
}
