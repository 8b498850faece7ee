#include "engine/stretch/cores/CPliventaCoreBase.h"

#include "engine/foundation/EngineAllocation.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    fftSize = fs < 32000.0f ? 2048 : fs < 64000.0f ? 4096 : fs < 128000.0f ? 8192 : fs < 256000.0f ? 16384 : 32768;
    analysisHop = synthesisHop = startAnalysisHop = fftSize / 8;
}

void CPliventaCoreBase::setIndependentChannels (bool on) { independentChannels = on ? 1 : 0; }

void CPliventaCoreBase::reset()
{
    analysisHop = synthesisHop = inputHop = outputHop = fftSize / 8;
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
int CPliventaCoreBase::getMinimumHop() { return fftSize >> 6; }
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
    int n = std::max (2, static_cast<int> (std::min (x * 0.25f, 1.0e6f)) - 1);
    for (int guard = 0; guard < 1000000; ++guard, ++n)
    {
        const float q = x / static_cast<float> (n);
        if (q <= 4.0f && q - static_cast<float> (static_cast<int> (q)) != 0.0f)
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
            const float b = 0.6f * l[i];
            const float c = 0.4f * r[i];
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
            a[i] = (x + y) / 1.2f;
            b[i] = (x - y) / 0.8f;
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
    if (std::fabs (error) < 1.0 || ! std::isfinite (error))
    {
        peak = 0.0f;
        return pitchFactor;
    }
    peak = std::max (peak, static_cast<float> (scaledRatioError (error)));
    const float d = std::max (3.0f * static_cast<float> (outputHop), peak);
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
    return static_cast<int> (std::lround (2.0f * inversePitchFactor));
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
    return std::min (1.25 * std::fabs (error), static_cast<double> (std::numeric_limits<float>::max()));
}

double CPliventaCoreBase::ratioPull (float d, double error) noexcept
{
    const double q = (static_cast<double> (d) + error) / static_cast<double> (d);
    return std::max (0.5, std::min (2.0, q));
}

bool CPliventaCoreBase::factorsAcceptable (float stretch, float pitch) noexcept
{
    return std::isfinite (stretch) && std::isfinite (pitch) && stretch > 0.0f && pitch > 0.0f;
}
