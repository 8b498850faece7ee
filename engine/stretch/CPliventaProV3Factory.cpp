/*
 * Builds and destroys engines behind the public interface, with an engine made for the two Lumo
 * modes. createEngine nulls the caller's pointer and checks the arguments before createLumo
 * constructs and initialises the object. The pointer is published only after init reports Ok, so a
 * failure leaves it null. destroyEngine also serves as the clean-up path for an engine whose init
 * failed.
 */
#include "engine/stretch/CPliventaProV3If.h"
#include "engine/stretch/CpliventaLUMOV3.h"

#include <new>

namespace
{
bool isLumoMode (int mode)
{
    return mode == static_cast<int> (EngineMode::Lumo) || mode == static_cast<int> (EngineMode::LumoWithPitchTracker);
}

// The first failing check decides the status: block size 0 together with 4000 Hz gives
// InvalidArgument, not SampleRateOutOfRange.
EngineStatus checkArguments (int blockSize, int numChannels, float sampleRate, float minCombinedFactor)
{
    if (blockSize > 1024 || blockSize < 1)
        return EngineStatus::InvalidArgument;
    // Written so that a NaN fails every range.
    if (! (sampleRate >= 8000.0f && sampleRate <= 384000.0f))
        return EngineStatus::SampleRateOutOfRange;
    if (numChannels < 1 || numChannels > 48)
        return EngineStatus::ChannelCountOutOfRange;
    if (! (minCombinedFactor > 0.0f))
        return EngineStatus::InvalidArgument;
    return EngineStatus::Ok;
}

EngineStatus createLumo (CPliventaProV3If** engine, int blockSize, int numChannels, float sampleRate, int mode,
                         float minCombinedFactor)
{
    // Declared outside the try so the handler can tell the cases apart: still null if construction
    // threw, set if init did.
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
        // An init failure other than InvalidArgument reaches the caller as OutOfMemory, whatever
        // init returned.
        return s == EngineStatus::InvalidArgument ? s : EngineStatus::OutOfMemory;
    }
    catch (const std::bad_alloc&)
    {
        if (lumo != nullptr)
            CPliventaProV3If::destroyEngine (lumo);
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
    const EngineStatus checked = checkArguments (blockSize, numChannels, sampleRate, minCombinedFactor);
    if (checked != EngineStatus::Ok)
        return checked;
    if (isLumoMode (mode))
        return createLumo (engine, blockSize, numChannels, sampleRate, mode, minCombinedFactor);
    return EngineStatus::InvalidArgument;
}

EngineStatus CPliventaProV3If::destroyEngine (CPliventaProV3If* engine)
{
    if (engine == nullptr)
        return EngineStatus::InvalidArgument;
    // Sub-objects are released before the delete, while the object is still complete.
    if (auto* lumo = dynamic_cast<CpliventaLUMOV3*> (engine))
        lumo->releaseSubObjects();
    delete engine;
    return EngineStatus::Ok;
}
