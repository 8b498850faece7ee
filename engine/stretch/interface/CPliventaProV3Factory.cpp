/*
 * Builds and destroys engines. createEngine checks the arguments, then either makes the dialogue
 * engine or picks a core and wraps it in a CPliventaProV3. The caller's pointer is set only after
 * init() has succeeded, and each failure path frees what was built so far. Teardown goes through
 * destroyEngine, which also copes with an engine whose init() failed. The factor check here is the
 * one the CPliventaProV3 setters use.
 */
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/cores/CPliventaEffV3Core.h"
#include "engine/stretch/cores/CPliventaEffV3mobileCore.h"
#include "engine/stretch/cores/CPliventaProCore.h"
#include "engine/stretch/interface/CPliventaProV3.h"
#include "engine/stretch/cores/CpliventaLUMOV3.h"

#include <new>

namespace
{
bool isLumoMode (int mode)
{
    return mode == static_cast<int> (EngineMode::Lumo) || mode == static_cast<int> (EngineMode::LumoWithPitchTracker);
}

EngineStatus checkArguments (int blockSize, int numChannels, float sampleRate, float minCombinedFactor)
{
    // The order of the tests decides the status: a block size of 0 with a sample rate of 0 gives
    // InvalidArgument, not SampleRateOutOfRange.
    if (blockSize > CPliventaProV3If::maxBlockSize || blockSize < 1)
        return EngineStatus::InvalidArgument;
    // Written so that a NaN fails every range.
    if (! (sampleRate >= CPliventaProV3If::minSampleRate && sampleRate <= CPliventaProV3If::maxSampleRate))
        return EngineStatus::SampleRateOutOfRange;
    if (numChannels < 1 || numChannels > CPliventaProV3If::maxChannels)
        return EngineStatus::ChannelCountOutOfRange;
    // Above the largest stretch no factor pair could be accepted.
    if (! (minCombinedFactor > 0.0f && minCombinedFactor <= CPliventaProV3If::maxStretch))
        return EngineStatus::InvalidArgument;
    return EngineStatus::Ok;
}

EngineStatus createLumo (CPliventaProV3If** engine, int blockSize, int numChannels, float sampleRate, int mode,
                         float minCombinedFactor)
{
    // Declared outside the try so that the handler can tell a constructor that threw (still null)
    // from an init() that threw (an engine to destroy).
    CpliventaLUMOV3* lumo = nullptr;
    try
    {
        lumo = new CpliventaLUMOV3 (blockSize, numChannels, sampleRate, minCombinedFactor, mode);
        const EngineStatus s = lumo->init();
        if (s == EngineStatus::Ok)
        {
            *engine = lumo;
            return s;
        }
        CPliventaProV3If::destroyEngine (lumo);
        // Only InvalidArgument is passed on; every other init() failure is reported as
        // OutOfMemory.
        return s == EngineStatus::InvalidArgument ? s : EngineStatus::OutOfMemory;
    }
    catch (const std::bad_alloc&)
    {
        if (lumo != nullptr)
            CPliventaProV3If::destroyEngine (lumo);
        return EngineStatus::OutOfMemory;
    }
}
CPliventaCoreBase* makeCore (int mode, int numChannels, float sampleRate, float minCombinedFactor)
{
    switch (mode)
    {
        case static_cast<int> (EngineMode::Pro):
            return new CPliventaProCore (numChannels, sampleRate, minCombinedFactor);
        case static_cast<int> (EngineMode::Efficient):
            return new CPliventaEffV3Core (numChannels, sampleRate, minCombinedFactor);
        // Mobile and all unlisted mode values land here, so an unknown mode is not an error.
        default:
            return new CPliventaEffV3mobileCore (numChannels, sampleRate, minCombinedFactor);
    }
}

EngineStatus createCoreEngine (CPliventaProV3If** engine, int blockSize, int numChannels, float sampleRate, int mode,
                               float minCombinedFactor)
{
    CPliventaCoreBase* core = nullptr;
    CPliventaProV3* facade = nullptr;
    try
    {
        core = makeCore (mode, numChannels, sampleRate, minCombinedFactor);
        // The product is truncated before the test. If the analysis hop were 256, a factor of 0.01
        // would give 2.56, cut to 2, and pass; 0.005 would give 1.28, cut to 1, and be refused.
        if (static_cast<int> (core->getAnalysisHop() * minCombinedFactor) < CPliventaProV3If::leastHopFrames)
        {
            // No facade exists yet, so the core is still owned here and is deleted directly.
            delete core;
            return EngineStatus::InvalidArgument;
        }
        // If this throws, `core` is still set and the handler deletes it. Once it succeeds, the
        // pointer must be cleared or the core would be deleted twice.
        facade = new CPliventaProV3 (core, blockSize, numChannels);
        core = nullptr;  // owned by the facade's adapter from here on
        // The Pro core's upper band runs on pitch marks.
        if (mode == static_cast<int> (EngineMode::Pro))
            facade->limitInputTo (CPliventaProV3If::maxMarkedInputFrames);
        if (facade->init() != EngineStatus::Ok)
        {
            CPliventaProV3If::destroyEngine (facade);
            return EngineStatus::OutOfMemory;
        }
        *engine = facade;
        return EngineStatus::Ok;
    }
    catch (const std::bad_alloc&)
    {
        // At most one of the two pointers is set here. If makeCore threw, both are null; if the
        // facade's constructor threw, only `core` is set; if init() threw, only `facade` is set.
        if (facade != nullptr)
            CPliventaProV3If::destroyEngine (facade);
        delete core;
        return EngineStatus::OutOfMemory;
    }
}
} // namespace

EngineStatus CPliventaProV3If::createEngine (CPliventaProV3If** engine, int blockSize, int numChannels,
                                             float sampleRate, int mode, float minCombinedFactor)
{
    if (engine == nullptr)
        return EngineStatus::InvalidArgument;
    *engine = nullptr;
    // `*engine` is already null at this point, so an early return leaves the caller no stale
    // pointer.
    const EngineStatus checked = checkArguments (blockSize, numChannels, sampleRate, minCombinedFactor);
    if (checked != EngineStatus::Ok)
        return checked;
    if (isLumoMode (mode))
        return createLumo (engine, blockSize, numChannels, sampleRate, mode, minCombinedFactor);
    return createCoreEngine (engine, blockSize, numChannels, sampleRate, mode, minCombinedFactor);
}

// The product can fail where both factors pass alone: with a minimum of 0.5, a stretch of 0.5 and
// a pitch of 0.8 give 0.4 and are refused. Infinity fails the upper bounds.
bool CPliventaProV3If::factorsInRange (float stretch, float pitch, float minCombinedFactor) noexcept
{
    // Written so that a NaN fails every range.
    return stretch >= minCombinedFactor && stretch <= maxStretch && pitch >= minPitch && pitch <= maxPitch
           && stretch * pitch >= minCombinedFactor;
}

EngineStatus CPliventaProV3If::destroyEngine (CPliventaProV3If* engine)
{
    if (engine == nullptr)
        return EngineStatus::InvalidArgument;
    // The release call is not part of the interface, so the concrete type is looked up first. It
    // must run before the delete, because the facade reaches its core through the adapter that its
    // destructor frees.
    if (auto* facade = dynamic_cast<CPliventaProV3*> (engine))
        facade->releaseCoreObjects();
    else if (auto* lumo = dynamic_cast<CpliventaLUMOV3*> (engine))
        lumo->releaseSubObjects();
    delete engine;
    return EngineStatus::Ok;
}
