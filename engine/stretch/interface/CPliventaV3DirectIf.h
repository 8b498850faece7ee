#pragma once
// The variable-block driver's interface: runs one core hop by hop and hands out the
// (variable) number of output frames each hop produced.

#include "engine/foundation/EngineStatus.h"

#include <cstdint>

class CPliventaV3DirectIf
{
public:
    virtual ~CPliventaV3DirectIf() = default;

    /// Primes the core with half a frame of input; returns the output frames of the first hop
    /// (0, consuming nothing, once primed).
    virtual int processFirstBlock (float** in, int frames, float** out) = 0;
    virtual int latencyFrames() = 0;
    /// A priming start that renders ahead and cross-fades into the regular output.
    virtual int processFirstBlockWithLookAhead (float** in, int frames, float** out, int mode) = 0;
    /// Runs one core step of the current hop.
    virtual int processHop() = 0;
    /// Queues `frames` input frames and takes one hop's input into the work buffer.
    virtual int pushInput (float** in, int frames) = 0;
    /// Moves the last hop's output to `out` (which may be the work buffer); returns its frames.
    virtual int pullOutput (float** out) = 0;
    /// Core steps the current hop still needs.
    virtual int getStepCount() = 0;
    virtual int getHopOutputFrames() = 0;
    /// Half a frame before priming, 0 afterwards.
    virtual int getFrameHalf() = 0;
    /// Input frames the next hop takes (0 for a repeated cascade stage).
    virtual int inputFramesRequiredForHop() = 0;
    virtual int maxInputFramesRequired() = 0;
    virtual EngineStatus setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime) = 0;
    virtual EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime) = 0;
    /// Resets core and queues and arms the priming again, as after init; returns -latencyFrames().
    virtual int reset() = 0;
    /// Input position of the next output frame (core position plus the driver's start offset).
    virtual int64_t getPosition() = 0;
    /// After the last input: one more hop fed from the queued tail and silence; its frames,
    /// or -1 when the tail is exhausted.
    virtual int flush (float** out) = 0;
    virtual int setIndependentChannels (bool on) = 0;
    virtual int setCutoffFrequency (float hz) = 0;
    virtual int setCoreModeFlags (bool modeFlag, bool modeFlag2) = 0;
    /// Chooses the stretch that brings input position `targetInput` to output `targetOutput`.
    virtual EngineStatus solveStretchForTarget (int targetInput, int targetOutput, float& pitch, bool enable) = 0;
    virtual int getPositions (int& inputPos, int& outputPos) = 0;
    virtual bool isTargetReached() = 0;
};
