/*
 * Turns mono input into band-limited blocks for the pitch tracker. process() gathers the samples
 * into averages, resamples those into a second buffer and filters that buffer in place, so a call
 * overwrites the block before it. An unfinished average, the resampler and both filters carry
 * state from call to call, which joins consecutive blocks into one stream until reset(). init()
 * has to run first, since it creates the stages and buffers the other methods use.
 */
#include "engine/stretch/psola/CPTPreProcess.h"
#include "engine/stretch/filters/CEQ.h"
#include "engine/stretch/filters/CResample.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <new>

CPTPreProcess::CPTPreProcess (int rate, int dec) : decimation (dec), inputRate (rate) {}

CPTPreProcess::~CPTPreProcess()
{
    destroyResampler (&resampler);
    destroyEQ (&lowPass);
    destroyEQ (&highPass);
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&averaged));
    VectorKernelTable::get().freeAndNull (reinterpret_cast<void**> (&resampled));
}

void CPTPreProcess::init()
{
    auto need = [] (EngineStatus s) {
        if (s != EngineStatus::Ok)
            throw std::bad_alloc();
    };
    need (createResampler (&resampler, 3, maxInputFrames, 1, 0));
    need (createEQ (&lowPass, trackerRate, 1, 3));
    lowPass->setParameters (4000.0f, 0.0f, 1.0f);
    need (createEQ (&highPass, trackerRate, 1, 4));
    highPass->setParameters (30.0f, 0.0f, 1.0f);
    averaged = VectorKernelTable::get().allocZeroed (maxInputFrames);
    // Upsampling from a low rate makes the block longer than its input.
    const double ratio = std::max (1.0, trackerRate / static_cast<double> (effectiveRate()));
    // For 8000 Hz input without decimation the ratio is 1.378125: 16384 frames become 22579.2,
    // rounded up to 22580, and the 64 spare frames make 22644.
    resampledCapacity = static_cast<int> (std::ceil (maxInputFrames * ratio)) + 64;
    resampled = VectorKernelTable::get().allocZeroed (resampledCapacity);
}

int CPTPreProcess::process (const float* samples, int frames)
{
    frames = std::min (std::max (frames, 0), maxInputFrames);
    int n = 0;
    if (decimation == 1)
    {
        std::copy_n (samples, frames, averaged);
        n = frames;
    }
    else
    {
        for (int i = 0; i < frames; ++i)
        {
            // The tiny offset is lost in rounding against ordinary samples, but leaves a group of
            // zeros with a small positive sum instead of exact zero.
            partialSum += samples[i] + 1e-15f;
            // A group may span calls: with a decimation of 4, 10 frames give 2 averages and leave
            // 2 samples in partialSum, which the next call's first 2 complete.
            if (++partialCount == decimation)
            {
                averaged[n++] = partialSum / static_cast<float> (decimation);
                partialSum = 0.0f;
                partialCount = 0;
            }
        }
    }
    const int produced = resampler->process (averaged, resampled, effectiveRate(), static_cast<float> (trackerRate), 1, n);
    if (produced <= 0)
        return 0;
    lowPass->processInterleaved (resampled, resampled, produced);
    highPass->processInterleaved (resampled, resampled, produced);
    return produced;
}

int CPTPreProcess::inputFramesFor (int outputFrames) const
{
    return resampler->getOutputFramesFor (outputFrames, effectiveRate(), static_cast<float> (trackerRate)) * decimation;
}

void CPTPreProcess::reset()
{
    resampler->reset();
    lowPass->clear();
    highPass->clear();
    // A group left unfinished would otherwise mix old samples into the first average after the
    // reset.
    partialSum = 0.0f;
    partialCount = 0;
}

EngineStatus createPTPreProcess (CPTPreProcess** out, int inputRate, int decimation)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (inputRate < 1 || decimation < 1)
        return EngineStatus::InvalidArgument;
    return constructAndInit<CPTPreProcess> (out, inputRate, decimation);
}

void destroyPTPreProcess (CPTPreProcess** p)
{
    deleteThroughAddress (p);
}
