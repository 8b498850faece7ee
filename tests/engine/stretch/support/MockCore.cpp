/*
 * Stands in for a real core with simple signal work: it keeps the input in a ring and copies
 * frames from it at the analysis rate, while the step, hop and time counters of CPliventaCoreBase
 * move as a caller expects. allocate() must succeed before any hop is taken, and setFactors()
 * chooses the hops that take() and processStage() use. Input enters at step 0 of a hop and output
 * leaves at its last step.
 */
#include "MockCore.h"

#include <algorithm>
#include <cmath>

namespace
{
// Frames kept per channel, 65536. take() and inputAt() must use the same modulus.
constexpr int historyFrames = 1 << 16;
}

MockCore::MockCore (int numChannels, float rate, float minFactor)
    : CPliventaCoreBase (numChannels, rate, minFactor), resampler (numChannels, 4096, 1)
{
}

int MockCore::allocate()
{
    history.assign (static_cast<size_t> (channels), std::vector<float> (historyFrames, 0.0f));
    if (resampler.init (fftSize) != 0)
        return 1;
    CPliventaCoreBase::reset();
    return 0;
}

void MockCore::prepare()
{
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    taken = synthesised = 0;
    resampler.reset();
    stepsInHop = 2 * channels;
}

// Reads inputHop frames from each channel. taken counts on without wrapping and only the index is
// reduced, so inputAt() can tell old frames from overwritten ones.
void MockCore::take (float** in)
{
    for (int i = 0; i < inputHop; ++i, ++taken)
        for (int c = 0; c < channels; ++c)
            history[static_cast<size_t> (c)][static_cast<size_t> (taken % historyFrames)] = in[c][i];
}

// Gives silence for a frame before the start, not yet taken or no longer kept. With 70000 frames
// taken, the oldest index it reads is 4465.
float MockCore::inputAt (int c, int64_t index) const
{
    if (index < 0 || index >= taken || index < taken - historyFrames + 1)
        return 0.0f;
    return history[static_cast<size_t> (c)][static_cast<size_t> (index % historyFrames)];
}

void MockCore::pushAnalysisBlock (float** in)
{
    position += inputHop;
    take (in);
}

// Returns 0 until the last step, which renders the hop and returns its frame count. With two
// channels, step 0 takes the input and step 3 renders. Later stages of a cascade start at step 2,
// so they take no new input.
int MockCore::processStage (float** in, float**, float** out, int step)
{
    const int stepsPerHop = 2 * channels;
    currentStep = step;
    if (step == 0)
    {
        position += inputHop;
        take (in);
    }
    if (step < stepsPerHop - 1)
    {
        currentStep = step + 1;
        return 0;
    }
    subStageIndex = (subStageIndex + 1) % std::max (1, stageCount);
    hopStartStep = subStageIndex != 0 ? channels : 0;
    currentStep = hopStartStep;

    // Output frame o repeats the input half a frame earlier, read at the analysis rate.
    const double rate = static_cast<double> (analysisHop) / static_cast<double> (std::max (1, synthesisHop * stageCount));
    for (int j = 0; j < outputHop; ++j, ++synthesised)
    {
        // With fftSize 2048 and rate 0.5, output frame 3000 reads input frame 1500 - 1024 = 476.
        // The first frames give a negative index, which inputAt() turns into silence.
        const int64_t source = static_cast<int64_t> (std::floor (static_cast<double> (synthesised) * rate)) - fftSize / 2;
        for (int c = 0; c < channels; ++c)
            out[c][j] = inputAt (c, source);
    }

    stepsInHop = hopStartStep == 0 ? 2 * channels : channels;
    // Uses the time error left by earlier hops, so it must come before the three times are
    // advanced below.
    const float r = computeAdaptiveRatio (deliveredOutputTime - expectedOutputTime);
    atStart = false;
    currentRatio = r;
    nominalOutputTime += static_cast<double> (outputHop) / pitchFactor;
    expectedOutputTime += static_cast<double> (outputHop) / pitchFactor;
    deliveredOutputTime += static_cast<double> (outputHop) / r;
    if (resamplerBypass)
        return outputHop;
    return resampleOutput (out, outputHop, out, currentRatio);
}

int MockCore::resampleOutput (float** in, int frames, float** out, float step) { return resampler.process (in, frames, out, step); }

int MockCore::getStepCount (int frames)
{
    if (frames == 0)
        return stepsInHop;
    return stepsInHop;
}

// Rounds the factor to whole hops and writes back the one really used: with fftSize 2048 and 1.3,
// the hops are 256 and 332 and the factor becomes 1.296875.
int MockCore::chooseAnalysisHop (float* x)
{
    analysisHop = fftSize / 8;
    synthesisHop = std::max (1, static_cast<int> (static_cast<float> (analysisHop) * *x));
    *x = static_cast<float> (synthesisHop) / static_cast<float> (analysisHop);
    return synthesisHop;
}

int MockCore::setFactors (float* stretch, float* pitch, bool adjustPitch, bool)
{
    // Refuses before anything is stored, so a failed call leaves the previous factors in force.
    if (! factorsAcceptable (*stretch, *pitch) || minCombinedFactor > *stretch * *pitch)
        return 2;
    const float c = *stretch * *pitch;
    const int n = getCascadeStageCount (c);
    // A new stage count makes the old place in the cascade meaningless, so the next hop starts
    // again with input.
    if (n != stageCount)
    {
        subStageIndex = 0;
        currentStep = 0;
        stepsInHop = 2 * channels;
    }
    stageCount = n;
    pitchFactor = *pitch;
    inversePitchFactor = 1.0f / *pitch;
    stageFactor = c / static_cast<float> (n);
    chooseAnalysisHop (&stageFactor);
    writeBackFactors (stretch, pitch, adjustPitch, n);
    inputHop = analysisHop;
    outputHop = synthesisHop;
    // Levels the delivered and expected times, so an error gathered under the old factors does not
    // bend the new ratio.
    deliveredOutputTime = expectedOutputTime = nominalOutputTime;
    currentRatio = pitchFactor;
    return 0;
}

void MockCore::setCutoffFrequency (float hz, bool keepStored)
{
    if (! keepStored)
        cutoffFrequency = hz;
}

void MockCore::scaleHops (float x)
{
    synthesisHop = outputHop = std::max (1, static_cast<int> (static_cast<float> (synthesisHop) * x));
    analysisHop = inputHop = std::max (1, static_cast<int> (static_cast<float> (analysisHop) * x));
}

int MockCore::latencyFrames()
{
    const int pad = resamplerBypass ? 0 : 2;
    if (expectedOutputTime - deliveredOutputTime == 0.0)
        return static_cast<int> (static_cast<float> (fftSize / 2) * inversePitchFactor) + pad;
    return fftSize / 2 + pad;
}

int MockCore::maxInputFramesRequired()
{
    const float hopIn = static_cast<float> (fftSize / 8);
    const float f = (static_cast<float> (fftSize / 2) + static_cast<float> (outputHop)) / (hopIn * minCombinedFactor) + 1.0f;
    return static_cast<int> (hopIn * f);
}

// Tells whether the hop k places ahead takes input: with three stages and subStageIndex 1, that is
// k = 2.
bool MockCore::isInputHop (int k) { return (subStageIndex + k) % std::max (1, stageCount) == 0; }
