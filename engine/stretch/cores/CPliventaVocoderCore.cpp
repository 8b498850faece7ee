#include "engine/stretch/cores/CPliventaVocoderCore.h"
#include "engine/stretch/cores/LeadInExtrapolation.h"
#include "engine/foundation/EngineStatus.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The last of a channel's phases in a hop.
constexpr int lastPhase = 4;
// Larger factors take shorter analysis hops, so the synthesis hop (analysis hop x factor) stays
// under about a quarter of the frame (0.275 of it at most; 0.375 for the mobile core's quarter-
// frame hops) and the frames overlap enough. The hops are shares of the frame.
constexpr float quarterFrameLimit = 1.5f;
constexpr double eighthFrameLimit = 2.2;
constexpr double sixteenthFrameLimit = 3.2;
constexpr double thirtySecondFrameLimit = 5.2;
constexpr float sixtyFourthFrameLimit = 10.0f;
// Hops and input blocks are held under these counts, so their int casts stay defined.
constexpr float greatestHopFrames = 1.0e9f;
constexpr float greatestInputFrames = 1.0e8f;
} // namespace

CPliventaVocoderCore::CPliventaVocoderCore (int numChannels, float rate, float minFactor)
    : CPliventaCoreBase (numChannels, rate, minFactor), resampler (numChannels, CFastResample::provisionalCapacity, CFastResample::cubicInterpolation)
{
}

int CPliventaVocoderCore::init()
{
    int failed = CPliventaCoreBase::init();
    if (resampler.init (fftSize) != 0)
        failed = 1;
    resampler.reset();
    cutoffFrequency = sampleRate * 0.5f;
    stepsInHop = phasesPerChannel * channels;
    return failed != 0 ? 1 : 0;
}

int CPliventaVocoderCore::allocate()
{
    try
    {
        initVocoder();
        leadIn.allocate (channels, LeadInExtrapolation::leadInFrames (fftSize), true);
    }
    catch (const std::bad_alloc&)
    {
        return 1;
    }
    CPliventaCoreBase::reset();
    return 0;
}

void CPliventaVocoderCore::reset()
{
    CPliventaCoreBase::reset();
    resampler.reset();
    cutoffFrequency = sampleRate * 0.5f;
    stepsInHop = phasesPerChannel * channels;
}

int CPliventaVocoderCore::processStageOfType (float** in, float** out, int step)
{
    return processStage (in, nullptr, out, step);
}

int CPliventaVocoderCore::resampleOutput (float** in, int frames, float** out, float step)
{
    return resampler.process (in, frames, out, step);
}

void CPliventaVocoderCore::pushAnalysisBlock (float** in)
{
    encodeChannelCoupling (in, analysisHop);
    position += inputHop;
    for (int c = 0; c < channels; ++c)
        takeVocoderBlock (in, c);
}

void CPliventaVocoderCore::primeLeadIn (float** clipStart, int frames)
{
    // The lead-in goes in as analysis blocks before the clip's own: the first frames then
    // reach back into a continuation of the clip instead of silence. The position stays where
    // the clip's first block starts it.
    const double start = position;
    setVocoderClipRise (LeadInExtrapolation::clipRisesOutOfQuiet (clipStart, frames, channels));
    LeadInExtrapolation::feedLeadIn (clipStart, frames, leadIn.getChannels(), channels, leadIn.getNumFrames(), analysisHop,
                                     [this] (float** block) { pushAnalysisBlock (block); });
    position = start;
}

void CPliventaVocoderCore::beginStage (float** in, float** auxIn, int step)
{
    currentStep = step;
    if (step == 0)
    {
        position += inputHop;
        encodeChannelCoupling (in, analysisHop);
        if (auxIn != nullptr)
            encodeChannelCoupling (auxIn, synthesisHop);
    }
    if (modeFlag2 && subStageIndex != 0 && currentStep == hopStartStep)
        pushAnalysisBlock (in);
}

bool CPliventaVocoderCore::advanceStage()
{
    const int stepsPerHop = phasesPerChannel * channels;
    if (currentStep % stepsPerHop == stepsPerHop - 1)
        subStageIndex = modeFlag ? 1 : (subStageIndex + 1) % std::max (1, stageCount);

    if (subStageIndex != 0)
    {
        if (currentStep % phasesPerChannel == lastPhase)
            currentStep += repeatStartPhase;
        hopStartStep = repeatStartPhase;
    }
    else
    {
        hopStartStep = 0;
    }

    currentStep = (currentStep + 1) % stepsPerHop;
    if (currentStep != hopStartStep)
        return false;
    stepsInHop = (phasesPerChannel - hopStartStep) * channels;
    return true;
}

void CPliventaVocoderCore::bookHopOutput (int frames, float r)
{
    atStart = false;
    currentRatio = r;
    const double o = static_cast<double> (frames) / pitchFactor;
    nominalOutputTime += o;
    expectedOutputTime += o;
    deliveredOutputTime += static_cast<double> (frames) / r;
}

int CPliventaVocoderCore::emitHop (float** out, int frames)
{
    if (resamplerBypass)
        return frames;
    return resampleOutput (out, frames, out, currentRatio);
}

int CPliventaVocoderCore::stagesOfHop (int k)
{
    return ((k + subStageIndex) % std::max (1, stageCount) != 0) ? getStagesPerRepeatFrame() : getStagesPerFrame();
}

bool CPliventaVocoderCore::hopFitsOutput (float c, int stages, float pitch)
{
    const int a = analysisHop, s = synthesisHop, in = inputHop, out = outputHop, savedStages = stageCount;
    stageCount = stages;
    float planned = c / static_cast<float> (stages);
    const int plannedSynthesis = chooseAnalysisHop (&planned);
    analysisHop = a;
    synthesisHop = s;
    inputHop = in;
    outputHop = out;
    stageCount = savedStages;
    // A hop's resampled output, at the slowest step the ratio may take, must fit the hop's
    // output block.
    const double worst = static_cast<double> (plannedSynthesis) / (leastPull * pitch) + resampleMarginFrames;
    return ! (worst > hopOutputCapacity || plannedSynthesis > fftSize);
}

void CPliventaVocoderCore::restartHopForStages (int stages)
{
    const bool restart = stages > 1 ? stages != stageCount : (! modeFlag && stageCount != 1);
    if (restart)
    {
        // The hop starts afresh at stage 0, whose hops begin at step 0: a repeat's later start
        // step left behind would shorten the hop that setModeFlags counts next, and a hop
        // would then take its input without ever ending.
        subStageIndex = 0;
        currentStep = hopStartStep = 0;
        stepsInHop = phasesPerChannel * channels;
    }
    stageCount = stages;
}

int CPliventaVocoderCore::binForFrequency (float hz) const noexcept
{
    const float relative = std::max (0.0f, std::min (1.0f, hz / sampleRate));
    return static_cast<int> (relative * static_cast<float> (fftSize));
}

void CPliventaVocoderCore::setCutoffFrequency (float hz, bool keepStored)
{
    if (! keepStored)
        cutoffFrequency = hz;
    setVocoderCutoffBin (binForFrequency (hz));
}

int CPliventaVocoderCore::setModeFlags (bool a, bool b)
{
    if (a != modeFlag)
    {
        modeFlag = a;
        if (a)
        {
            if (stageCount > 1)
            {
                modeFlag = modeFlag2 = false;
                return toInt (EngineStatus::InvalidArgument);
            }
            setVocoderIdentityBinMapping (true);
            stageCount = 2;
        }
        else
        {
            setVocoderIdentityBinMapping (false);
            subStageIndex = hopStartStep = currentStep = 0;
            stageCount = 1;
        }
        stepsInHop = (phasesPerChannel - hopStartStep) * channels;
    }
    modeFlag2 = modeFlag && b;
    return 0;
}

int CPliventaVocoderCore::latencyFrames()
{
    if (expectedOutputTime - deliveredOutputTime == 0.0)
        return static_cast<int> (static_cast<float> (fftSize / 2) * inversePitchFactor)
               + (resamplerBypass ? 0 : resamplerDelayFrames());
    return fftSize / 2 + (resamplerBypass ? 0 : 2);
}

bool CPliventaVocoderCore::isInputHop (int k)
{
    return (subStageIndex + k) % std::max (1, stageCount) == 0 || modeFlag2;
}

int CPliventaVocoderCore::acceptFactors (const float* stretch, const float* pitch)
{
    if (stretch == nullptr || pitch == nullptr || ! factorsAcceptable (*stretch, *pitch))
        return 0;
    const float c = *stretch * *pitch;
    if (minCombinedFactor > c || ! std::isfinite (c))
        return 0;
    const int stages = c > maxSingleStageFactor ? getCascadeStageCount (c) : 1;
    if (! hopFitsOutput (c, stages, *pitch))
        return 0;
    restartHopForStages (stages);
    return stages;
}

int CPliventaVocoderCore::takeFactors (const float* stretch, const float* pitch)
{
    const int stages = acceptFactors (stretch, pitch);
    if (stages == 0)
        return 0;
    pitchFactor = *pitch;
    inversePitchFactor = 1.0f / *pitch;
    stageFactor = *pitch * *stretch / static_cast<float> (stages);
    return stages;
}

int CPliventaVocoderCore::chooseHopsForFactor (float* x, bool quarterFrameUpTo1_5)
{
    const int n = fftSize;
    analysisHop = n / 4;
    const float f = *x;
    const double fd = f;
    // The float factor is compared with double limits: 2.2f and 3.2f lie above 2.2 and 3.2.
    if (stageCount > 1 || f > maxSingleStageFactor)
        analysisHop = n / 32;
    else if (quarterFrameUpTo1_5 && f <= quarterFrameLimit)
        analysisHop = n / 4;
    else if (fd <= eighthFrameLimit)
        analysisHop = n / 8;
    else if (fd <= sixteenthFrameLimit)
        analysisHop = n / 16;
    else if (fd <= thirtySecondFrameLimit)
        analysisHop = n / 32;
    else if (f <= sixtyFourthFrameLimit)
        analysisHop = n / 64;
    const float product = static_cast<float> (analysisHop) * f;
    synthesisHop = product >= 1.0f ? static_cast<int> (std::min (product, greatestHopFrames)) : 1;
    *x = static_cast<float> (synthesisHop) / static_cast<float> (analysisHop);
    return synthesisHop;
}

void CPliventaVocoderCore::applyFactorHops (bool identityBinMapping)
{
    setVocoderHops();
    setCutoffFrequency (std::min (cutoffFrequency, 0.5f * sampleRate * inversePitchFactor), true);
    setVocoderIdentityBinMapping (identityBinMapping);
    inputHop = analysisHop;
}

void CPliventaVocoderCore::scaleHops (float x)
{
    synthesisHop = outputHop = std::max (1, static_cast<int> (static_cast<float> (synthesisHop) * x));
    analysisHop = inputHop = std::max (1, static_cast<int> (static_cast<float> (analysisHop) * x));
    setVocoderHops();
}

int CPliventaVocoderCore::maxInputFramesRequired()
{
    // The hops of the smallest combined factor need the most input; then back to the current.
    float lowest = minCombinedFactor;
    chooseAnalysisHop (&lowest);
    const float hopIn = static_cast<float> (std::max (1, getHopInputFrames()));
    const float f = (static_cast<float> (getFrameHalf()) + static_cast<float> (outputHop)) / (hopIn * minCombinedFactor) + 1.0f;
    const int result = static_cast<int> (std::min (hopIn * f, greatestInputFrames));
    float current = stageFactor;
    chooseAnalysisHop (&current);
    return result;
}
