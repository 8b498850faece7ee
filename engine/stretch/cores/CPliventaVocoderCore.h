#pragma once
// The hop machine shared by the two phase-vocoder cores (Efficient and Mobile): the step
// and cascade bookkeeping, the output-time booking at the end of a hop, the resampling of
// each hop's output, the mode flags and the cut-off. Each core keeps its own vocoder, its
// hop sizes, its factor rules and its drift correction; the vocoder is reached through the
// few hooks below.

#include "engine/foundation/CTBuffer.h"
#include "engine/stretch/filters/CFastResample.h"
#include "engine/stretch/cores/CPliventaCoreBase.h"

class CPliventaVocoderCore : public CPliventaCoreBase
{
public:
    CPliventaVocoderCore (int channels, float sampleRate, float minCombinedFactor);

    int init() override;
    int allocate() override;
    void reset() override;
    int processStageOfType (float** in, float** out, int step) override;
    int resampleOutput (float** in, int frames, float** out, float step) override;
    void pushAnalysisBlock (float** in) override;
    void primeLeadIn (float** clipStart, int frames) override;
    int getCurrentStep() override { return currentStep; }
    void setCutoffFrequency (float hz, bool keepStored) override;
    int setModeFlags (bool modeFlag, bool modeFlag2) override;
    int setFormantWarp (float) override { return 0; }
    float getFormantWarp() override { return 0.0f; }
    int setLifterLength (int) override { return 0; }
    int getLifterLength() override { return 0; }
    int getFrameHalf() override { return getFftSize() / 2; }
    int latencyFrames() override;
    int getStagesPerRepeatFrame() override { return (phasesPerChannel - repeatStartPhase) * channels; }
    int getStagesPerFrame() override { return phasesPerChannel * channels; }
    bool isInputHop (int k) override;
    void scaleHops (float x) override;
    int maxInputFramesRequired() override;

protected:
    /// The vocoder's phases of a hop, per channel: three of analysis, then two of synthesis.
    static constexpr int phasesPerChannel = 5;
    /// A cascade of more stages than this maps every bin to itself (identity bin mapping): each
    /// bin keeps its own phase instead of following its peak's, as under the mode flag.
    static constexpr int lockedPhaseStages = 6;
    /// Hops simulated at most while counting steps: getStepCount never loops without end.
    static constexpr int stepCountGuard = 1000000;

    /// Allocates the vocoder's buffers; throws std::bad_alloc.
    virtual void initVocoder() = 0;
    /// Takes channel c's input block into the vocoder without analysing it.
    virtual void takeVocoderBlock (float** in, int c) = 0;
    virtual void setVocoderIdentityBinMapping (bool on) = 0;
    virtual void setVocoderCutoffBin (int bin) = 0;
    /// Hands fftSize, analysisHop, synthesisHop and stageFactor to the vocoder.
    virtual void setVocoderHops() = 0;
    /// Tells the vocoder whether the clip rises out of quiet from its first sample (a vocoder
    /// that places no rise in its first frame takes no notice).
    virtual void setVocoderClipRise (bool rises) { (void) rises; }

    int binForFrequency (float hz) const noexcept;
    /// Start of a stage: input position and channel coupling at step 0, and the input block
    /// a repeated stage still takes in when modeFlag2 is set.
    void beginStage (float** in, float** auxIn, int step);
    /// After the vocoder ran currentStep: moves to the next step; true at the end of a hop.
    bool advanceStage();
    /// Books a hop's `frames` output frames, delivered at resampling step r.
    void bookHopOutput (int frames, float r);
    /// The hop's output resampled in place by currentRatio (as it stands with the bypass).
    int emitHop (float** out, int frames);
    /// Stages of the k-th hop from now.
    int stagesOfHop (int k);
    /// False when a hop at combined factor c over `stages` stages would not fit the output
    /// block; the hops and the stage count are left as they were.
    bool hopFitsOutput (float c, int stages, float pitch);
    /// A new stage count restarts the hop when the cascade changes.
    void restartHopForStages (int stages);
    /// The checks every factor setter makes: both factors acceptable, the combined factor at
    /// least minCombinedFactor and its hops fitting the output block. Returns the cascade's
    /// stage count (the hop restarted when it changes), or 0 when the factors are refused.
    int acceptFactors (const float* stretch, const float* pitch);
    /// acceptFactors, then the pitch factor and the stage factor (combined / stages) of
    /// accepted factors. Returns the stage count, or 0 (nothing changed).
    int takeFactors (const float* stretch, const float* pitch);
    /// analysisHop by the stage factor *x (a quarter frame up to 1.5 when
    /// `quarterFrameUpTo1_5`); synthesisHop := analysisHop x *x; *x := their ratio.
    /// Returns synthesisHop.
    int chooseHopsForFactor (float* x, bool quarterFrameUpTo1_5);
    /// The vocoder takes the hops; the cut-off follows the pitch; inputHop := analysisHop.
    void applyFactorHops (bool identityBinMapping);

    CFastResample resampler;
    CTBuffer<float> leadIn;  ///< what the clip would have held before its start
    int32_t repeatStartPhase = 3;  ///< a repeated stage skips the three analysis phases
};
