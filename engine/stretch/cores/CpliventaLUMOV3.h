#pragma once
// The monophonic, pitch-synchronous engine of the dialogue mode: a PSOLA analysis marks
// the periods of the channel sum and a PSOLA synthesis renders every output block from
// those marks. No adapter, driver or core sits in between. Mode 4 resamples grains by the
// pitch factor (formants move); mode 3 lets a pitch tracker steer the analysis and keeps
// the grains' content (formants stay).

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/foundation/EngineAllocation.h"

class CPitchMarksIf;
class CPSOLAAnalysisIf;
namespace PSOLASynthForPliventaProV3 { class CPSOLASynthesisIf; }

class CpliventaLUMOV3 final : public CPliventaProV3If, public CEngineAllocated
{
public:
    using CEngineAllocated::operator new;
    using CEngineAllocated::operator delete;

    CpliventaLUMOV3 (int blockLength, int channels, float sampleRate, float minCombinedFactor, int mode);
    ~CpliventaLUMOV3() override;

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
    void setIndependentChannels (bool) override {}
    float inputPosition() override;
    EngineStatus setCoreModeFlags (bool, bool) override { return EngineStatus::Ok; }

    /// Builds the marks, the analysis and the synthesis (mode 3: with the pitch tracker
    /// steering the analysis, and grains that keep their formants). OutOfMemory.
    EngineStatus init();
    void releaseSubObjects();

    /// Test seam: counts `frames` as taken in this clip, to reach maxMarkedInputFrames without
    /// rendering up to it.
    void assumeInputTaken (long long frames) noexcept { inputTaken = frames; }

    int getFrame() const { return frame; }
    int getBufferLength() const { return bufferLength; }

private:
    EngineStatus setFactors (float stretch, float pitch);
    EngineStatus render (float** in, int frames, float** out);
    /// After the last mark: the frames the synthesis still holds, as the last (short) block.
    EngineStatus emitLastFrames (float** out);

    CPitchMarksIf* marks = nullptr;
    CPSOLAAnalysisIf* analysis = nullptr;
    PSOLASynthForPliventaProV3::CPSOLASynthesisIf* synthesis = nullptr;
    int blockLength;
    int lastInputFramesRequired = 0;
    int bufferLength = 0;
    int frame = 0;
    int lastBlockFrames = 0;
    long long inputTaken = 0;  ///< frames given to process() since creation or the last reset  ///< frames of the last block process() wrote (fewer at the clip's end)
    int synthesisBlock;
    int channels;
    float sampleRate;
    float stretch = 1.0f, pitch = 1.0f;
    float minCombinedFactor;
    int mode;
    bool finished = false;
    bool inputGiven = false;  ///< input reached the analysis since creation or the last reset
    bool draining = false;    ///< drainOutput ran since creation or the last reset
    const int creationBlockLength;
    float* outputPointers[maxChannels] = {};
};
