#include "engine/stretch/CPliventaEffV3mobileCore.h"

#include <algorithm>
#include <cmath>
#include <new>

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
    const float d = std::max (static_cast<float> (fftSize / 2), static_cast<float> (scaledRatioError (error)));
    return static_cast<float> (ratioPull (d, error)) * pitchFactor;
}

int CPliventaEffV3mobileCore::processStage (float** in, float** auxIn, float** out, int step)
{
    // The auxiliary block is coupled like the input but plays no part here.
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
    for (int k = 0; static_cast<int64_t> (d) <= 0 && k < 1000000 && outputHop > 0; ++k)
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
    const int n = fftSize;
    analysisHop = n / 4;
    const float f = *x;
    const double fd = f;
    if (stageCount > 1 || f > maxSingleStageFactor)
        analysisHop = n / 32;
    else if (f <= 1.5f)
        analysisHop = n / 4;
    else if (fd <= 1.8 || fd <= 2.2)
        analysisHop = n / 8;
    else if (fd <= 3.2)
        analysisHop = n / 16;
    else if (fd <= 5.2)
        analysisHop = n / 32;
    else if (f <= 10.0f)
        analysisHop = n / 64;
    const float product = static_cast<float> (analysisHop) * f;
    synthesisHop = product >= 1.0f ? static_cast<int> (std::min (product, 1.0e9f)) : 1;
    inputHop = analysisHop;
    outputHop = synthesisHop;
    *x = static_cast<float> (synthesisHop) / static_cast<float> (analysisHop);
    return synthesisHop;
}

int CPliventaEffV3mobileCore::setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime)
{
    if (stretch == nullptr || pitch == nullptr || ! factorsAcceptable (*stretch, *pitch))
        return 2;
    const float c = *stretch * *pitch;
    if (minCombinedFactor > c || ! std::isfinite (c))
        return 2;
    const int n = c > maxSingleStageFactor ? getCascadeStageCount (c) : 1;

    if (! hopFitsOutput (c, n, *pitch))
        return 2;
    restartHopForStages (n);

    pitchFactor = *pitch;
    inversePitchFactor = 1.0f / *pitch;
    stageFactor = c / static_cast<float> (n);
    chooseAnalysisHop (&stageFactor);
    inverseStageFactor = 1.0f / stageFactor;
    if (adjustPitch)
    {
        const float p = static_cast<float> (n) * stageFactor / *stretch;
        pitchFactor = p;
        inversePitchFactor = 1.0f / p;
        *pitch = p;
    }
    else
        *stretch = stageFactor * inversePitchFactor * static_cast<float> (n);

    if (atStart)
        position = -(fftSize / 2);
    vocoder.setHops (fftSize, analysisHop, synthesisHop, stageFactor);
    setCutoffFrequency (std::min (cutoffFrequency, 0.5f * sampleRate * inversePitchFactor), true);
    vocoder.setIdentityBinMapping (stageCount > 6);
    inputHop = analysisHop;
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

void CPliventaEffV3mobileCore::scaleHops (float x)
{
    synthesisHop = outputHop = std::max (1, static_cast<int> (static_cast<float> (synthesisHop) * x));
    analysisHop = inputHop = std::max (1, static_cast<int> (static_cast<float> (analysisHop) * x));
    vocoder.setHops (fftSize, analysisHop, synthesisHop, stageFactor);
}

int CPliventaEffV3mobileCore::maxInputFramesRequired()
{
    float lowest = minCombinedFactor;
    chooseAnalysisHop (&lowest);
    const float hopIn = static_cast<float> (std::max (1, getHopInputFrames()));
    const float f = (static_cast<float> (getFrameHalf()) + static_cast<float> (outputHop)) / (hopIn * minCombinedFactor) + 1.0f;
    const int result = static_cast<int> (std::min (hopIn * f, 1.0e8f));
    float current = stageFactor;
    chooseAnalysisHop (&current);
    return result;
}
