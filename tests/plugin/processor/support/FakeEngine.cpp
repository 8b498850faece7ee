/*
 * Passes audio through one queue per channel: a process call appends its input, hands out one
 * block and draws the next demand from a seeded generator. Tests and engines meet in one log and
 * one settings object, both shared by the whole process. useFakeEngine stores the settings, clears
 * the log and makes the factory current, and createFake reads the settings when it builds an
 * engine, so useFakeEngine must run before the engine is made.
 */
#include "FakeEngine.h"

#include <algorithm>
#include <cstring>

namespace plv_test
{

FakeEngineLog& fakeEngineLog()
{
    static FakeEngineLog log;
    return log;
}

FakeEngineSettings& fakeEngineSettings()
{
    static FakeEngineSettings settings;
    return settings;
}

// A queue holds twice the largest demand plus 8 frames: a block of 512 with a jitter of 300 gives
// 1632. Its size is computed from block and jitterMax, so those must stay declared before queue. A
// seed of 0 becomes 1.
FakeEngine::FakeEngine (int blockSize, int channels, const FakeEngineSettings& settings)
    : block (blockSize),
      numChannels (channels),
      jitterMax (std::max (0, settings.jitter)),
      pitchAdjustment (settings.pitchAdjustment),
      failFromCall (settings.failFromCall),
      state (settings.seed != 0 ? settings.seed : 1),
      queue (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (2 * (blockSize + jitterMax) + 8)))
{
    // inputFramesRequired may be asked before the first process call, so a demand has to exist
    // already.
    chooseNextDemand();
}

void FakeEngine::chooseNextDemand()
{
    // The unsigned arithmetic wraps, so a given seed repeats the same demands. The low bits of
    // such a generator have short periods, hence the shift by 8 before the remainder, which lies
    // between 0 and jitterMax.
    state = state * 1664525u + 1013904223u;
    const int jitter = jitterMax > 0 ? static_cast<int> ((state >> 8) % static_cast<std::uint32_t> (jitterMax + 1)) : 0;
    // Aim at `jitter` frames left queued after the next block; the demand averages one block
    // per block, as a pass-through must, and is sometimes 0.
    required = std::max (0, block + jitter - queued);
}

EngineStatus FakeEngine::process (float** in, int inFrames, float** out)
{
    ++fakeEngineLog().processCalls;
    // The count lives in the shared log, so calls on several engines add up. With failFromCall 3,
    // calls 1 and 2 succeed.
    if (failFromCall > 0 && fakeEngineLog().processCalls >= failFromCall)
        return EngineStatus::OutOfMemory;
    // This check also protects the copies below: required is at least block - queued, so after it
    // the queue holds at least one block and the leftover length cannot be negative.
    if (inFrames < required || inFrames < 0)
        return EngineStatus::InvalidArgument;
    const auto capacity = static_cast<int> (queue[0].size());
    if (queued + inFrames > capacity)
        return EngineStatus::InvalidArgument;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& q = queue[static_cast<std::size_t> (c)];
        std::memcpy (q.data() + queued, in[c], sizeof (float) * static_cast<std::size_t> (inFrames));
        std::memcpy (out[c], q.data(), sizeof (float) * static_cast<std::size_t> (block));
        // The leftover can be longer than a block, so source and destination may overlap and
        // memcpy would not do.
        std::memmove (q.data(), q.data() + block, sizeof (float) * static_cast<std::size_t> (queued + inFrames - block));
    }
    // The count is common to all channels, so it changes only after the loop. The next demand is
    // worked out from it.
    queued = queued + inFrames - block;
    chooseNextDemand();
    return EngineStatus::Ok;
}

EngineStatus FakeEngine::setFactorsAdjustingPitch (float stretch, float& pitch, bool)
{
    // The caller's pitch is changed in place, and the log keeps the adjusted value, not the one
    // passed in.
    pitch *= pitchAdjustment;
    fakeEngineLog().stretch = stretch;
    fakeEngineLog().pitch = pitch;
    return EngineStatus::Ok;
}

EngineStatus FakeEngine::setFormantWarp (float warp)
{
    fakeEngineLog().formantWarp = warp;
    return EngineStatus::Ok;
}

EngineStatus FakeEngine::setLifterLength (int length)
{
    fakeEngineLog().lifterLength = length;
    return EngineStatus::Ok;
}

namespace
{
EngineStatus createFake (CPliventaProV3If** engine, int blockSize, int channels, float sampleRate, int mode,
                         float minCombinedFactor)
{
    *engine = nullptr;
    if (blockSize > 1024 || blockSize < 1)
        return EngineStatus::InvalidArgument;
    if (sampleRate < 8000.0f || sampleRate > 384000.0f)
        return EngineStatus::SampleRateOutOfRange;
    if (channels < 1 || channels > 48)
        return EngineStatus::ChannelCountOutOfRange;
    if (minCombinedFactor <= 0.0f)
        return EngineStatus::InvalidArgument;
    // Reached only once the arguments have passed, so a refused creation leaves the log as it was
    // and the caller's pointer null.
    auto& log = fakeEngineLog();
    ++log.created;
    log.blockSize = blockSize;
    log.channels = channels;
    log.sampleRate = sampleRate;
    log.mode = mode;
    log.minCombinedFactor = minCombinedFactor;
    *engine = new FakeEngine (blockSize, channels, fakeEngineSettings());
    return EngineStatus::Ok;
}

EngineStatus destroyFake (CPliventaProV3If* engine)
{
    if (engine == nullptr)
        return EngineStatus::InvalidArgument;
    ++fakeEngineLog().destroyed;
    delete engine;
    return EngineStatus::Ok;
}
} // namespace

tevrak::pliventaAAX::EngineFactory fakeEngineFactory() { return { &createFake, &destroyFake }; }

void useFakeEngine (FakeEngineSettings settings)
{
    // Engines copy their settings when constructed, so those already made keep the old ones,
    // though their later calls count in the fresh log.
    fakeEngineSettings() = settings;
    fakeEngineLog() = {};
    tevrak::pliventaAAX::EngineFactory::setCurrent (fakeEngineFactory());
}

} // namespace plv_test
