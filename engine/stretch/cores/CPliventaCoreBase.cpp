#include "engine/stretch/cores/CPliventaCoreBase.h"

#include "engine/foundation/EngineAllocation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The frame: 2048 frames below 32 kHz, doubled with each doubling of the band, so it holds 85 to
// 93 ms at the usual rates: bins of about 11 Hz, which part a low voice's partials.
constexpr int lowRateFftSize = 2048;
constexpr float lowRateBand = 32000.0f;
// The hops a core starts with: an eighth of the frame, eight frames overlapping.
constexpr int startHopShare = 8;
// The shortest analysis hop any factor picks: a sixty-fourth of the frame.
constexpr int shortestHopShift = 6;
// A cascade's stages stretch by at most 4 each; its stage count is searched up to this guard.
constexpr float largestCascadeStage = 4.0f;
constexpr int cascadeSearchGuard = 1000000;
// Stereo coupling: the first channel carries 0.6 l + 0.4 r, the second 0.6 l - 0.4 r. Unequal
// weights, so that no usual image (mono, one side only, anti-phase) leaves a coupled channel
// silent; decoding divides by twice each weight.
constexpr float leftWeight = 0.6f;
constexpr float rightWeight = 0.4f;
constexpr float twiceLeftWeight = 1.2f;
constexpr float twiceRightWeight = 0.8f;
// An output-time error under a frame is rounding: the step stays the pitch factor.
constexpr double leastRatioError = 1.0;
// An error is pulled back over at least three hops, so the pitch moves gently.
constexpr float leastPullHops = 3.0f;
// The span of a pull is at least 1.25 times the error, which keeps one pull under a factor of 1.8.
constexpr double errorSpanScale = 1.25;
// The output resampler's delay: two frames of its input (CFastResample).
constexpr float resamplerDelayInputFrames = 2.0f;
} // namespace

CPliventaCoreBase::CPliventaCoreBase (int numChannels, float rate, float minFactor)
    : minCombinedFactor (minFactor),
      sampleRate (rate),
      cutoffFrequency (rate * 0.5f),
      channels (numChannels)
{
    computeFrameSizes();
}

CPliventaCoreBase::~CPliventaCoreBase() = default;

void CPliventaCoreBase::releaseSubObjects() {}

int CPliventaCoreBase::init()
{
    computeFrameSizes();
    return allocate();
}

void CPliventaCoreBase::computeFrameSizes()
{
    const float fs = sampleRate;
    fftSize = fs < lowRateBand                ? lowRateFftSize
              : fs < 2.0f * lowRateBand ? 2 * lowRateFftSize
              : fs < 4.0f * lowRateBand ? 4 * lowRateFftSize
              : fs < 8.0f * lowRateBand ? 8 * lowRateFftSize
                                        : 16 * lowRateFftSize;
    analysisHop = synthesisHop = startAnalysisHop = fftSize / startHopShare;
}

void CPliventaCoreBase::setIndependentChannels (bool on) { independentChannels = on ? 1 : 0; }

void CPliventaCoreBase::reset()
{
    analysisHop = synthesisHop = inputHop = outputHop = fftSize / startHopShare;
    currentStep = stepsInHop = hopStartStep = positionOffset = positionOffsetBase = 0;
    modeFlag = modeFlag2 = resamplerBypass = false;
    nominalOutputTime = deliveredOutputTime = expectedOutputTime = 0.0;
    ratioErrorPeak = 0.0f;
    position = -(fftSize / 2);
    stageFactor = pitchFactor = currentRatio = inversePitchFactor = inverseStageFactor = 1.0f;
    stageCount = 1;
    subStageIndex = 0;
    atStart = true;
    prepare();
}

int64_t CPliventaCoreBase::inputPosition()
{
    // Within a cascade the reported position moves on by inputHop / stageCount per repeated stage.
    const int n = stageCount > 0 ? stageCount : 1;
    const int s = subStageIndex;
    const float q = static_cast<float> ((s - 1 + n) % n) / static_cast<float> (n) * static_cast<float> (inputHop);
    return static_cast<int64_t> (position + static_cast<double> (q));
}

int64_t CPliventaCoreBase::inputPositionWithOffset() { return inputPosition() + positionOffset; }
void CPliventaCoreBase::setPosition (int64_t newPosition) { position = static_cast<double> (newPosition); }

int CPliventaCoreBase::getAnalysisHop() { return analysisHop; }
int CPliventaCoreBase::getSynthesisHop() { return synthesisHop; }
int CPliventaCoreBase::getHopInputFrames() { return inputHop; }
int CPliventaCoreBase::getInputHop() { return inputHop; }
int CPliventaCoreBase::getOutputHop() { return outputHop; }
float CPliventaCoreBase::getSampleRate() { return sampleRate; }
int CPliventaCoreBase::getFftSize() { return fftSize; }
float CPliventaCoreBase::getStageFactor() { return stageFactor; }
float CPliventaCoreBase::getPitchFactor() { return pitchFactor; }
float CPliventaCoreBase::getCurrentRatio() { return currentRatio; }
float CPliventaCoreBase::getInversePitchFactor() { return inversePitchFactor; }
int CPliventaCoreBase::getSubStageIndex() { return subStageIndex; }
int CPliventaCoreBase::getStageCount() { return stageCount; }
bool CPliventaCoreBase::getModeFlag2() { return modeFlag2; }
bool CPliventaCoreBase::getModeFlag() { return modeFlag; }

void CPliventaCoreBase::setResamplerBypass (bool bypass) { resamplerBypass = bypass; }
int CPliventaCoreBase::getMinimumHop() { return fftSize >> shortestHopShift; }
bool CPliventaCoreBase::isInputHop (int) { return true; }
float CPliventaCoreBase::getMinCombinedFactor() { return minCombinedFactor; }
int CPliventaCoreBase::setTargetPosition (int, bool) { return 0; }
bool CPliventaCoreBase::isTargetReached() { return true; }
float CPliventaCoreBase::getMaxSingleStageFactor() { return maxSingleStageFactor; }

int CPliventaCoreBase::getCascadeStageCount (float x)
{
    if (! (x > maxSingleStageFactor))  // also NaN
        return 1;
    if (! std::isfinite (x))
        return 1;  // factor setters refuse such factors; never loop on them

    // Below x / 4 - 1 stages the stage factor is certainly above 4, so start just there.
    int n = std::max (2, static_cast<int> (std::min (x * (1.0f / largestCascadeStage), static_cast<float> (cascadeSearchGuard))) - 1);
    for (int guard = 0; guard < cascadeSearchGuard; ++guard, ++n)
    {
        const float q = x / static_cast<float> (n);
        if (q <= largestCascadeStage && q - static_cast<float> (static_cast<int> (q)) != 0.0f)
            return n;
    }
    return n;
}

void CPliventaCoreBase::encodeChannelCoupling (float** ch, int frames)
{
    if (channels == 2)
    {
        if (independentChannels != 0)
            return;
        float* l = ch[0];
        float* r = ch[1];
        for (int i = 0; i < frames; ++i)
        {
            const float b = leftWeight * l[i];
            const float c = rightWeight * r[i];
            l[i] = b + c;
            r[i] = b - c;
        }
    }
    else if (channels > 2)
    {
        // Each channel ends up holding the sum of itself and every higher channel.
        for (int i = 0; i < frames; ++i)
            for (int k = channels - 2; k >= 0; --k)
                ch[k][i] += ch[k + 1][i];
    }
}

void CPliventaCoreBase::decodeChannelCoupling (float** ch)
{
    const int frames = synthesisHop;
    if (channels == 2)
    {
        if (independentChannels != 0)
            return;
        float* a = ch[0];
        float* b = ch[1];
        for (int i = 0; i < frames; ++i)
        {
            const float x = a[i];
            const float y = b[i];
            a[i] = (x + y) / twiceLeftWeight;
            b[i] = (x - y) / twiceRightWeight;
        }
    }
    else if (channels > 2)
    {
        for (int i = 0; i < frames; ++i)
            for (int k = 0; k <= channels - 2; ++k)
                ch[k][i] -= ch[k + 1][i];
    }
}

float CPliventaCoreBase::adaptiveRatioFor (double error, float& peak) const noexcept
{
    if (std::fabs (error) < leastRatioError || ! std::isfinite (error))
    {
        peak = 0.0f;
        return pitchFactor;
    }
    peak = std::max (peak, static_cast<float> (scaledRatioError (error)));
    const float d = std::max (leastPullHops * static_cast<float> (outputHop), peak);
    return static_cast<float> (ratioPull (d, error) * pitchFactor);
}

float CPliventaCoreBase::computeAdaptiveRatio (double error) { return adaptiveRatioFor (error, ratioErrorPeak); }

CPliventaCoreBase::RatioForecast CPliventaCoreBase::startRatioForecast()
{
    RatioForecast f;
    f.error = deliveredOutputTime - expectedOutputTime;
    f.peak = ratioErrorPeak;
    f.frames = outputHop;
    return f;
}

float CPliventaCoreBase::forecastHopRatio (RatioForecast& f) { return bookForecastHop (f, adaptiveRatioFor (f.error, f.peak)); }

float CPliventaCoreBase::bookForecastHop (RatioForecast& f, float ratio) const noexcept
{
    f.error += static_cast<double> (f.frames) / ratio - static_cast<double> (f.frames) / pitchFactor;
    ++f.hop;
    return ratio;
}

int CPliventaCoreBase::resamplerDelayFrames() const noexcept
{
    return static_cast<int> (std::lround (resamplerDelayInputFrames * inversePitchFactor));
}

void CPliventaCoreBase::writeBackFactors (float* stretch, float* pitch, bool adjustPitch, int stages)
{
    inverseStageFactor = 1.0f / stageFactor;
    if (adjustPitch)
    {
        const float p = static_cast<float> (stages) * stageFactor / *stretch;
        pitchFactor = p;
        inversePitchFactor = 1.0f / p;
        *pitch = p;
    }
    else
        *stretch = stageFactor * inversePitchFactor * static_cast<float> (stages);
}

double CPliventaCoreBase::scaledRatioError (double error) noexcept
{
    return std::min (errorSpanScale * std::fabs (error), static_cast<double> (std::numeric_limits<float>::max()));
}

double CPliventaCoreBase::ratioPull (float d, double error) noexcept
{
    const double q = (static_cast<double> (d) + error) / static_cast<double> (d);
    return std::max (leastPull, std::min (greatestPull, q));
}

bool CPliventaCoreBase::factorsAcceptable (float stretch, float pitch) noexcept
{
    return std::isfinite (stretch) && std::isfinite (pitch) && stretch > 0.0f && pitch > 0.0f;
}
