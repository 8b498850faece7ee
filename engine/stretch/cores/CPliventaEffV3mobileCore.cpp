#include "engine/stretch/cores/CPliventaEffV3mobileCore.h"
#include "engine/stretch/interface/CPliventaProV3If.h"

#include <algorithm>
#include <cmath>

CPliventaEffV3mobileCore::CPliventaEffV3mobileCore (int numChannels, float rate, float minFactor)
    : CPliventaVocoderCore (numChannels, rate, minFactor)
{
}

CPliventaEffV3mobileCore::~CPliventaEffV3mobileCore() = default;

void CPliventaEffV3mobileCore::prepare()
{
    vocoder.reset();
    vocoder.setHops (fftSize, analysisHop, synthesisHop, 1.0f);
}

float CPliventaEffV3mobileCore::simplifiedRatio (double error) const
{
    // Compared, not converted: a huge error does not fit an integer.
    if (! (std::fabs (error) >= 1.0))
        return pitchFactor;
    // An error is pulled back over half a frame at least.
    const float d = std::max (static_cast<float> (fftSize / 2), static_cast<float> (scaledRatioError (error)));
    return static_cast<float> (ratioPull (d, error)) * pitchFactor;
}

float CPliventaEffV3mobileCore::forecastHopRatio (RatioForecast& f) { return bookForecastHop (f, simplifiedRatio (f.error)); }

int CPliventaEffV3mobileCore::processStage (float** in, float** auxIn, float** out, int step)
{
    // The upper band's block is coupled like the input but plays no part here.
    beginStage (in, auxIn, step);
    vocoder.processHop (in, out, currentStep);
    if (! advanceStage())
        return 0;

    bookHopOutput (outputHop, simplifiedRatio (deliveredOutputTime - expectedOutputTime));
    decodeChannelCoupling (out);
    return emitHop (out, outputHop);
}

int CPliventaEffV3mobileCore::getStepCount (int frames)
{
    if (frames == 0)
        return stepsInHop;
    double d = -static_cast<double> (frames);
    const double error = deliveredOutputTime - expectedOutputTime;
    int sum = 0;
    for (int k = 0; static_cast<int64_t> (d) <= 0 && k < stepCountGuard && outputHop > 0; ++k)
    {
        sum += stagesOfHop (k);
        if (static_cast<int64_t> (error) != 0)
            currentRatio = simplifiedRatio (error);
        d += static_cast<double> (outputHop) / pitchFactor;
    }
    return sum;
}

int CPliventaEffV3mobileCore::chooseAnalysisHop (float* x)
{
    const int s = chooseHopsForFactor (x, true);
    inputHop = analysisHop;
    outputHop = synthesisHop;
    return s;
}

void CPliventaEffV3mobileCore::keepWrittenBackFactorInRange (const float* stretch, const float* pitch, bool adjustPitch,
                                                             int stages)
{
    // Whole-frame hops round the stage factor down, by up to one frame in an analysis hop: at
    // the lower edge of the range (the creation minimum, the smallest pitch) the factor written
    // back would fall below it, and a host handing back the factors really used would be
    // refused. The hop one frame longer stays within the range, a frame above the request.
    const float used = stageFactor * static_cast<float> (stages);
    const float s = adjustPitch ? *stretch : stageFactor * inversePitchFactor * static_cast<float> (stages);
    const float p = adjustPitch ? used / *stretch : *pitch;
    if (CPliventaProV3If::factorsInRange (s, p, minCombinedFactor))
        return;
    ++synthesisHop;
    outputHop = synthesisHop;
    stageFactor = static_cast<float> (synthesisHop) / static_cast<float> (analysisHop);
}

int CPliventaEffV3mobileCore::setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime)
{
    const int n = takeFactors (stretch, pitch);
    if (n == 0)
        return 2;
    chooseAnalysisHop (&stageFactor);
    keepWrittenBackFactorInRange (stretch, pitch, adjustPitch, n);
    writeBackFactors (stretch, pitch, adjustPitch, n);

    if (atStart)
        position = -(fftSize / 2);
    applyFactorHops (stageCount > lockedPhaseStages);
    outputHop = synthesisHop;

    const double a = (1.0 / pitchFactor - 1.0) * (fftSize / 2);
    if (keepOutputTime && ! atStart)
    {
        expectedOutputTime = nominalOutputTime - a;
        currentRatio = simplifiedRatio (deliveredOutputTime - expectedOutputTime);
    }
    else
    {
        deliveredOutputTime = expectedOutputTime = nominalOutputTime - a;
        currentRatio = pitchFactor;
    }
    if (modeFlag)
        stageCount = 2;
    return 0;
}
