/*
 * Drives the mobile vocoder one stage per call and steers the resampling ratio so that delivered
 * output time follows expected output time. setFactors chooses the hops and the expected time,
 * getStepCount says how many processStage calls are due, and the call that completes a hop books,
 * decodes and emits its output. All three turn the gap between the two times into a ratio through
 * simplifiedRatio.
 */
#include "engine/stretch/CPliventaEffV3mobileCore.h"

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

// An error under one frame leaves pitchFactor unchanged, and so does NaN, because the comparison
// is negated.
float CPliventaEffV3mobileCore::simplifiedRatio (double error) const
{
    // Compared, not converted: a huge error does not fit an integer.
    if (! (std::fabs (error) >= 1.0))
        return pitchFactor;
    const float d = std::max (static_cast<float> (fftSize / 2), static_cast<float> (scaledRatioError (error)));
    return static_cast<float> (ratioPull (d, error)) * pitchFactor;
}

float CPliventaEffV3mobileCore::forecastHopRatio (RatioForecast& f) { return bookForecastHop (f, simplifiedRatio (f.error)); }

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
    // Each hop adds outputHop / pitchFactor until d is at least one whole frame above zero: 1000
    // frames at 512 per hop run -1000, -488, 24, so two hops; exactly 1024 frames take three.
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
    const int s = chooseHopsForFactor (x, true);
    inputHop = analysisHop;
    outputHop = synthesisHop;
    return s;
}

int CPliventaEffV3mobileCore::setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime)
{
    const int n = takeFactors (stretch, pitch);
    if (n == 0)
        return 2;
    chooseAnalysisHop (&stageFactor);
    writeBackFactors (stretch, pitch, adjustPitch, n);

    if (atStart)
        position = -(fftSize / 2);
    applyFactorHops (stageCount > 6);
    // Copied again because applyFactorHops ran after chooseAnalysisHop took its copy.
    outputHop = synthesisHop;

    // At pitchFactor 2 and fftSize 2048 this is -512, which puts the expected time 512 frames
    // later.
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
