#pragma once
// CPliventaV3 turns the driver's variable-sized hop output into blocks of one fixed length:
// every process() call takes one input block, runs as many hops as needed and returns exactly
// blockSize frames. It predicts the input the next block needs, discards the driver's start
// latency, and can feed an upper band (the Pro core's grains) in step with the main input.

#include "engine/foundation/CBuffSrc.h"
#include "engine/foundation/CTBuffer.h"
#include "engine/stretch/interface/CPliventaV3Direct.h"
#include "engine/stretch/interface/CPliventaV3If.h"

#include <cstdint>

class CPliventaV3 : public CPliventaV3If
{
public:
    /// Takes ownership of `core` (through the driver it builds).
    CPliventaV3 (CPliventaCoreBase* core, int blockSize, int numChannels);
    ~CPliventaV3() override;

    /// Initialises driver and core and sizes the queues. OutOfMemory when the core cannot
    /// allocate; other allocation failures throw std::bad_alloc.
    EngineStatus init();

    EngineStatus process (float** in, int frames, float** out) override;
    int inputFramesRequired() override;
    int setOutputBlockLength (int frames) override;
    /// The bound worked out at init(): it does not change afterwards.
    int maxInputFramesRequired() override;
    int getMaxInputFrames() const noexcept { return maxInputFrames; }
    EngineStatus setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime) override;
    EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime) override;
    int reset() override;
    int drainOutput (float** out) override;
    int bufferedOutputFrames() override;
    int setIndependentChannels (bool on) override;
    int setCutoffFrequency (float hz) override;
    float inputPosition() override;
    int setCoreModeFlags (bool modeFlag, bool modeFlag2) override;

    /// process() with an upper band of blockSize frames fed in step (null for none).
    EngineStatus processWithAux (float** in, float** aux, int frames, float** out);
    /// Empties the queues and arms the priming again.
    void clearBuffers();

    CPliventaV3Direct& getDirect() noexcept { return direct; }
    int getBlockSize() const noexcept { return blockSize; }
    int getOutputOffset() const noexcept { return outputOffset; }
    /// Internal reads (adapter and driver) that found too little input.
    int getFailedReads() const noexcept { return failedReads + direct.getFailedReads(); }

    static void* operator new (std::size_t bytes);
    static void operator delete (void* p) noexcept;

    CPliventaV3 (const CPliventaV3&) = delete;
    CPliventaV3& operator= (const CPliventaV3&) = delete;

private:
    /// Keeps the factors the driver accepted (and, before the first block, the start offset
    /// they bring); passes a refusal on unchanged.
    EngineStatus takeFactors (EngineStatus driverResult, float newStretch, float newPitch);
    /// Output frames a hop is counted as yielding at resampling step `ratio`.
    int hopOutputEstimate (float ratio);
    /// Input frames the next block needs, without side effects.
    int64_t inputFramesForNextBlock();
    /// The most input one block can need at any factors the engine interface accepts (the
    /// creation minimum to the largest stretch and pitch), at the creation block size.
    int computeMaxInputFrames();
    /// The block's need at combined factor `combined` and pitch `pitch`, at the worst
    /// resampling step a kept output time may bring (twice the pitch).
    int64_t worstBlockNeed (float combined, float pitch, int64_t latency);
    /// The block's hops (priming the driver first on the first call).
    EngineStatus runBlock (float** aux);
    EngineStatus runHopsUntilBlockIsFull (float** aux);
    bool appendToOutput (int frameOffset, int frames);
    void acceptHopOutput (int frames);
    /// Ends a process call: commits the caller's unread input on success, drops it on failure.
    EngineStatus finishCall (EngineStatus status);

    CPliventaV3Direct direct;
    int blockSize;
    int maxBlockSize;
    int outputOffset = 0;
    int inputFramesNeeded = 0;
    int numChannels;
    bool firstCall = true;
    float stretch = 1.0f, stretchInUse = 1.0f, pitch = 1.0f;
    CBuffSrc input, auxInput, output;
    CTBuffer<float> work, auxWork;
    int failedReads = 0;
    int maxInputFrames = 1;
    bool drainStarted = false;
    bool inputGiven = false;  ///< a block was rendered since creation or the last reset
};
