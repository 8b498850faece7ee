#pragma once
// The Mobile core: the Efficient core's hop machine over the lighter mobile vocoder, with
// no auxiliary input, no target position and a simpler drift correction of the resampling
// ratio. Steps: 5 per channel for a hop that analyses new input, 2 per channel for a
// repeated cascade stage.

#include "engine/stretch/CFastResample.h"
#include "engine/stretch/CPhaseVocoderV3mobile.h"
#include "engine/stretch/CPliventaCoreBase.h"

class CPliventaEffV3mobileCore final : public CPliventaCoreBase
{
public:
    CPliventaEffV3mobileCore (int channels, float sampleRate, float minCombinedFactor);
    ~CPliventaEffV3mobileCore() override;

    void releaseSubObjects() override {}
    int init() override;
    int allocate() override;
    void prepare() override;
    int processStage (float** in, float** auxIn, float** out, int step) override;
    int processStageOfType (float** in, float** out, int step) override;
    int resampleOutput (float** in, int frames, float** out, float step) override;
    void pushAnalysisBlock (float** in) override;
    int getStepCount (int frames) override;
    int getCurrentStep() override { return currentStep; }
    int setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime) override;
    void setCutoffFrequency (float hz, bool keepStored) override;
    int setModeFlags (bool modeFlag, bool modeFlag2) override;
    void reset() override;
    int setFormantWarp (float) override { return 0; }
    float getFormantWarp() override { return 0.0f; }
    int setLifterLength (int) override { return 0; }
    int getLifterLength() override { return 0; }
    void scaleHops (float x) override;
    int getFrameHalf() override { return fftSize / 2; }
    int latencyFrames() override;
    int maxInputFramesRequired() override;
    int chooseAnalysisHop (float* stageFactorInOut) override;
    int getStagesPerRepeatFrame() override { return (5 - repeatStartPhase) * channels; }
    int getStagesPerFrame() override { return 5 * channels; }
    bool isInputHop (int k) override;

    /// The resampling step for an output-time error: pitchFactor pulled towards the
    /// expected time, within a factor of 2 either way.
    float simplifiedRatio (double error) const;

private:
    CPhaseVocoderV3mobile vocoder;
    CFastResample resampler;
    int32_t repeatStartPhase = 3;
};
