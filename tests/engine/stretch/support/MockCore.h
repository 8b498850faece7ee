#pragma once
// A small test-only core: it takes input hops like the vocoder cores, writes each hop's
// output as the input read back at the analysis position (so at factor 1 it is the input
// delayed by half a frame) and resamples it by the pitch with the engine's fast resampler.
// Its latency and hop bookkeeping follow the phase-vocoder cores, so the adapter and the
// driver can be checked sample for sample without any spectral processing.

#include "engine/stretch/filters/CFastResample.h"
#include "engine/stretch/cores/CPliventaCoreBase.h"

#include <vector>

class MockCore : public CPliventaCoreBase
{
public:
    MockCore (int channels, float sampleRate, float minCombinedFactor);

    int allocate() override;
    void prepare() override;
    int processStage (float** in, float** auxIn, float** out, int step) override;
    int processStageOfType (float** in, float** out, int step) override { return processStage (in, nullptr, out, step); }
    int resampleOutput (float** in, int frames, float** out, float step) override;
    void pushAnalysisBlock (float** in) override;
    int getStepCount (int frames) override;
    int getCurrentStep() override { return currentStep; }
    int setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime) override;
    void setCutoffFrequency (float hz, bool keepStored) override;
    int setModeFlags (bool, bool) override { return 0; }
    int setFormantWarp (float) override { return 0; }
    float getFormantWarp() override { return 0.0f; }
    int setLifterLength (int) override { return 0; }
    int getLifterLength() override { return 0; }
    void scaleHops (float x) override;
    int getFrameHalf() override { return fftSize / 2; }
    int latencyFrames() override;
    int maxInputFramesRequired() override;
    int chooseAnalysisHop (float* x) override;
    int getStagesPerRepeatFrame() override { return channels; }
    int getStagesPerFrame() override { return 2 * channels; }
    bool isInputHop (int k) override;

    int64_t framesTaken() const { return taken; }

private:
    void take (float** in);
    float inputAt (int c, int64_t index) const;

    CFastResample resampler;
    std::vector<std::vector<float>> history;  // ring of recent input per channel
    int64_t taken = 0;                         // input frames taken so far
    int64_t synthesised = 0;                   // output frames before resampling
};
