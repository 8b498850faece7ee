#pragma once
// The engine of every mode but the monophonic ones: forwards the engine interface to one
// fixed-block adapter, which owns the driver, which owns the core chosen by the mode.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/foundation/EngineAllocation.h"

#include <limits>

class CPliventaV3;
class CPliventaCoreBase;

class CPliventaProV3 final : public CPliventaProV3If, public CEngineAllocated
{
public:
    using CEngineAllocated::operator new;
    using CEngineAllocated::operator delete;

    /// Takes ownership of `core` (through the adapter it builds) once constructed; when the
    /// construction throws, the core still belongs to the caller.
    CPliventaProV3 (CPliventaCoreBase* core, int blockSize, int numChannels);
    ~CPliventaProV3() override;

    /// Allocation failures (std::bad_alloc) during processing come back as OutOfMemory.
    EngineStatus process (float** in, int inFrames, float** out) override;
    int inputFramesRequired() override;
    int setOutputBlockLength (int frames) override;
    int maxInputFramesRequired() const override;
    EngineStatus setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime) override;
    EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime) override;
    EngineStatus setFormantWarp (float warp) override;
    EngineStatus setLifterLength (int length) override;
    void reset() override;
    int drainOutput (float** out) override;
    int bufferedOutputFrames() override;
    void setIndependentChannels (bool on) override;
    float inputPosition() override;
    EngineStatus setCoreModeFlags (bool a, bool b) override;

    void releaseCoreObjects();
    EngineStatus init();
    CPliventaCoreBase* getCore();
    /// process() refuses input that would take the clip past `frames` (no limit after
    /// construction).
    void limitInputTo (long long frames) noexcept { inputLimit = frames; }
    /// Test seam: counts `frames` as taken in this clip, to reach the limit without rendering.
    void assumeInputTaken (long long frames) noexcept { inputTaken = frames; }

private:
    CPliventaV3* adapter;
    float minCombinedFactor = 1.0f;
    long long inputLimit = std::numeric_limits<long long>::max();
    long long inputTaken = 0;  ///< frames given to process() since creation or the last reset
};
