#include "engine/stretch/cores/CPliventaEffV3Core.h"

#include <algorithm>
#include <cmath>

CPliventaEffV3Core::CPliventaEffV3Core (int numChannels, float rate, float minFactor)
    : CPliventaVocoderCore (numChannels, rate, minFactor)
{
    vocoder.setMode (false);
}

CPliventaEffV3Core::~CPliventaEffV3Core() = default;

void CPliventaEffV3Core::releaseSubObjects() {}

void CPliventaEffV3Core::initVocoder() { vocoder.init (fftSize, analysisHop, synthesisHop, 1.0f, channels); }

void CPliventaEffV3Core::prepare()
{
    vocoder.reset();
    vocoder.setMode (true);
    vocoder.setHops (fftSize, analysisHop, synthesisHop, 1.0f);
    vocoder.setMode (false);
    meanSynthesisHop = synthesisHop;
    synthesisCarry = 0.0;
}

int CPliventaEffV3Core::processStage (float** in, float** auxIn, float** out, int step)
{
    beginStage (in, auxIn, step);
    const int produced = vocoder.processHop (in, auxIn, out, currentStep);
    if (! advanceStage())
        return 0;

    // End of the hop: book the output times, undo the coupling, resample by the pitch.
    bookHopOutput (produced, computeAdaptiveRatio (deliveredOutputTime - expectedOutputTime));
    synthesisHop = produced;
    decodeChannelCoupling (out);
    planNextSynthesisHop (produced);
    return emitHop (out, produced);
}

namespace
{
// The most frames owed either way: a hop forced away from the plan (scaled hops, a hop length
// below one frame) cannot build up a debt.
constexpr double greatestCarry = 1.0;
// A synthesis hop is held under a billion frames, so its int cast stays defined.
constexpr double greatestHopFrames = 1.0e9;

// Frames owed after a hop of `produced` frames, bounded by greatestCarry.
double carryAfter (double carry, double meanHop, int produced) noexcept
{
    const double next = carry + meanHop - static_cast<double> (produced);
    return std::isfinite (next) ? std::max (-greatestCarry, std::min (greatestCarry, next)) : 0.0;
}
} // namespace

int CPliventaEffV3Core::synthesisHopAfter (double carry) const noexcept
{
    const double frames = std::floor (meanSynthesisHop + carry);
    return frames >= 1.0 ? static_cast<int> (std::min (frames, greatestHopFrames)) : 1;
}

void CPliventaEffV3Core::planNextSynthesisHop (int producedFrames)
{
    synthesisCarry = carryAfter (synthesisCarry, meanSynthesisHop, producedFrames);
    const int next = synthesisHopAfter (synthesisCarry);
    if (next != synthesisHop)
    {
        synthesisHop = next;
        vocoder.setSynthesisHop (synthesisHop);
    }
}

CPliventaCoreBase::RatioForecast CPliventaEffV3Core::startRatioForecast()
{
    RatioForecast f = CPliventaVocoderCore::startRatioForecast();
    f.carry = synthesisCarry;
    f.frames = synthesisHop;
    return f;
}

float CPliventaEffV3Core::forecastHopRatio (RatioForecast& f)
{
    const float r = CPliventaVocoderCore::forecastHopRatio (f);
    f.carry = carryAfter (f.carry, meanSynthesisHop, f.frames);
    f.frames = synthesisHopAfter (f.carry);
    return r;
}

int CPliventaEffV3Core::plannedSynthesisFrames (int hops) const noexcept
{
    double carry = synthesisCarry;
    int next = synthesisHop, total = 0;
    for (int j = 0; j < hops; ++j)
    {
        total += next;
        carry = carryAfter (carry, meanSynthesisHop, next);
        next = synthesisHopAfter (carry);
    }
    return total;
}

int CPliventaEffV3Core::getStepCount (int frames)
{
    if (frames == 0)
        return stepsInHop;
    // Simulate whole hops from here until `frames` more output frames exist.
    double d = -static_cast<double> (frames);
    double e = expectedOutputTime, c = deliveredOutputTime;
    int sum = 0;
    for (int k = 0; static_cast<int64_t> (d) <= 0 && k < stepCountGuard; ++k)
    {
        sum += stagesOfHop (k);
        const float r = computeAdaptiveRatio (c - e);
        e += static_cast<double> (outputHop) / pitchFactor;
        c += static_cast<double> (outputHop) / r;
        d += static_cast<double> (outputHop) / r;
        if (outputHop <= 0)
            break;
    }
    return sum;
}

int CPliventaEffV3Core::chooseAnalysisHop (float* x) { return chooseHopsForFactor (x, false); }

void CPliventaEffV3Core::setVocoderHops()
{
    vocoder.setHops (fftSize, analysisHop, synthesisHop, stageFactor);
    // Each analysed frame is synthesised once per cascade stage (the mode flag's repeats take
    // fresh input instead).
    vocoder.setFrameRepeats (modeFlag ? 1 : stageCount);
}

int CPliventaEffV3Core::setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime)
{
    const int n = takeFactors (stretch, pitch);
    if (n == 0)
        return 2;
    // The hops are whole frames; the synthesis hop then varies by a frame so that its mean
    // realises the exact stage factor. A quantised factor would move the pitch by up to
    // several cents, since the resampling step must follow the vocoder's real time factor.
    const float exactStageFactor = stageFactor;
    chooseAnalysisHop (&stageFactor);
    stageFactor = exactStageFactor;
    meanSynthesisHop = static_cast<double> (analysisHop) * static_cast<double> (exactStageFactor);
    writeBackFactors (stretch, pitch, adjustPitch, n);

    const int half = fftSize / 2;
    if (atStart)
    {
        startAnalysisHop = analysisHop;
        position = -half;
        synthesisCarry = 0.0;
    }
    synthesisHop = synthesisHopAfter (synthesisCarry);
    applyFactorHops (stageCount > lockedPhaseStages || modeFlag);
    // The shortest hop: estimates of the output a hop yields never run ahead of it.
    outputHop = synthesisHopAfter (0.0);

    const float t = static_cast<float> (analysisHop - startAnalysisHop + half);
    const float u = t - static_cast<float> (half) * inverseStageFactor;
    const double shiftedStart = static_cast<double> (t * inversePitchFactor - t);
    if (keepOutputTime && ! atStart)
    {
        expectedOutputTime = nominalOutputTime - shiftedStart;
        positionOffset = static_cast<int> (u) - positionOffsetBase;
        currentRatio = computeAdaptiveRatio (deliveredOutputTime - expectedOutputTime);
    }
    else
    {
        deliveredOutputTime = nominalOutputTime - shiftedStart;
        if (atStart)
        {
            positionOffsetBase = static_cast<int> (u);
            positionOffset = 0;
        }
        else
        {
            positionOffset = static_cast<int> (u) - positionOffsetBase;
        }
        expectedOutputTime = deliveredOutputTime;
        currentRatio = pitchFactor;
    }

    if (modeFlag)
        stageCount = 2;
    return 0;
}

void CPliventaEffV3Core::setVocoderFrequencyLimit (float hz) noexcept { vocoder.setFrequencyLimitBin (binForFrequency (hz)); }

void CPliventaEffV3Core::setVocoderCarriedPeriod (double frames, float bandFloorHz) noexcept
{
    vocoder.setCarriedPeriod (frames, binForFrequency (bandFloorHz));
}

void CPliventaEffV3Core::scaleHops (float x)
{
    meanSynthesisHop *= x;
    CPliventaVocoderCore::scaleHops (x);
}

int CPliventaEffV3Core::setTargetPosition (int targetPosition, bool enable)
{
    return vocoder.setTargetPosition (targetPosition, enable);
}

bool CPliventaEffV3Core::isTargetReached() { return vocoder.isTargetReached(); }
