#pragma once
// The pitch tracker's front end: averages `decimation` input frames, converts the result to
// 11025 Hz with a windowed-sinc resampler and band-limits it (4000 Hz low-pass; the 30 Hz
// high-pass lies below the equaliser's range and passes the signal unchanged).

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"

class CResampleBase;
namespace tKANTREL { class CEQ; }

class CPTPreProcess : public CEngineAllocated
{
public:
    static constexpr int trackerRate = 11025;
    static constexpr int maxInputFrames = 16384;

    CPTPreProcess (int inputRate, int decimation);
    ~CPTPreProcess();
    void init();

    /// Pre-processes up to maxInputFrames frames into the object's own buffer; returns the
    /// frames produced at 11025 Hz (output() holds them until the next call).
    int process (const float* samples, int frames);
    const float* output() const { return resampled; }
    /// Largest output of one call.
    int outputCapacity() const { return resampledCapacity; }
    /// Input frames needed for `outputFrames` more output frames.
    int inputFramesFor (int outputFrames) const;
    void reset();

    int getInputRate() const { return inputRate; }

private:
    float effectiveRate() const { return static_cast<float> (inputRate) / static_cast<float> (decimation); }

    CResampleBase* resampler = nullptr;
    tKANTREL::CEQ* lowPass = nullptr;
    tKANTREL::CEQ* highPass = nullptr;
    int decimation;
    int inputRate;
    float* averaged = nullptr;
    float* resampled = nullptr;
    int resampledCapacity = 0;
    float partialSum = 0.0f;
    int partialCount = 0;
};

/// OutOfMemory (or InvalidArgument for a rate or decimation below 1); *out null on failure.
EngineStatus createPTPreProcess (CPTPreProcess** out, int inputRate, int decimation);
void destroyPTPreProcess (CPTPreProcess** p);
