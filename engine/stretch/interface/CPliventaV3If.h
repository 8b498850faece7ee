#pragma once
// The fixed-block adapter's interface: one input block in, exactly one output block of the
// current block length out.

#include "engine/foundation/EngineStatus.h"

class CPliventaV3If
{
public:
    virtual ~CPliventaV3If() = default;

    virtual EngineStatus process (float** in, int frames, float** out) = 0;
    virtual int inputFramesRequired() = 0;
    virtual int setOutputBlockLength (int frames) = 0;
    virtual int maxInputFramesRequired() = 0;
    virtual EngineStatus setFactorsAdjustingStretch (float& stretch, float pitch, bool keepOutputTime) = 0;
    virtual EngineStatus setFactorsAdjustingPitch (float stretch, float& pitch, bool keepOutputTime) = 0;
    virtual int reset() = 0;
    virtual int drainOutput (float** out) = 0;
    virtual int bufferedOutputFrames() = 0;
    virtual int setIndependentChannels (bool on) = 0;
    virtual int setCutoffFrequency (float hz) = 0;
    virtual float inputPosition() = 0;
    virtual int setCoreModeFlags (bool modeFlag, bool modeFlag2) = 0;
};
