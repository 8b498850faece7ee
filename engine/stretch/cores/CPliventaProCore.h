#pragma once
// The Pro core (general mode). Per hop:
//   step 0     formant stage: warped full band and the band above 1500 Hz;
//   step 1     PSOLA analysis of the upper band (pitch marks);
//   step 2     PSOLA synthesis stretches the upper band by the combined factor;
//   inner hops an inner driver runs an Efficient core over the full band, handing it the
//              PSOLA result (the upper band) for the bins above its frequency limit;
//   last step  bookkeeping of the output times and resampling by the adaptive ratio.
// The inner core's own resampling is bypassed; this core's resampler moves the pitch.

#include "engine/foundation/CBuffSrc.h"
#include "engine/foundation/CTBuffer.h"
#include "engine/stretch/filters/CFastResample.h"
#include "engine/stretch/cores/CPliventaCoreBase.h"
#include "engine/stretch/interface/CPliventaProV3If.h"

class CPliventaV3Direct;
class CPliventaEffV3Core;
class CPitchMarksIf;
class CPSOLAAnalysisIf;
class CFFTSplitV3;
namespace PSOLASynthForPliventaProV3 { class CPSOLASynthesisIf; }

class CPliventaProCore final : public CPliventaCoreBase
{
public:
    /// Below the split the vocoder keeps a voice's lower partials in tune; above it (the upper
    /// band) the grains keep each period's shape.
    static constexpr float splitFrequency = 1500.0f;

    CPliventaProCore (int channels, float sampleRate, float minCombinedFactor);
    ~CPliventaProCore() override;

    void releaseSubObjects() override;
    int init() override;
    int allocate() override;
    void prepare() override {}
    int processStage (float** in, float** auxIn, float** out, int step) override;
    int processStageOfType (float** in, float** out, int step) override;
    int resampleOutput (float** in, int frames, float** out, float step) override;
    void pushAnalysisBlock (float** in) override;
    void primeLeadIn (float** clipStart, int frames) override;
    int getStepCount (int frames) override;
    float forecastHopRatio (RatioForecast& forecast) override;
    int getCurrentStep() override { return currentStep; }
    int setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime) override;
    void setIndependentChannels (bool on) override;
    void setCutoffFrequency (float hz, bool keepStored) override;
    int setModeFlags (bool modeFlag, bool modeFlag2) override;
    void reset() override;
    int64_t inputPosition() override;
    int64_t inputPositionWithOffset() override;
    int setFormantWarp (float warp) override;
    float getFormantWarp() override;
    int setLifterLength (int length) override;
    int getLifterLength() override;
    void scaleHops (float x) override;
    int getFrameHalf() override;
    int getLargestFrameHalf() override;
    int getHopInputFrames() override;
    int getSubStageIndex() override;
    int getStageCount() override;
    bool getModeFlag2() override;
    int latencyFrames() override;
    int maxInputFramesRequired() override;
    int chooseAnalysisHop (float* stageFactorInOut) override;
    int getStagesPerRepeatFrame() override;
    int getStagesPerFrame() override;
    int getMinimumHop() override;
    bool isInputHop (int k) override;
    int setTargetPosition (int targetPosition, bool enable) override;
    bool isTargetReached() override;

    /// The result of the last synthesis call that found no marks (0 otherwise), and the
    /// number of hops whose inner hops found too little full-band input.
    int getStarvedHops() const noexcept { return starvedHops; }
    int getMarkCount() const;
    int getFormantFrameLength() const noexcept { return formantFrameLength; }
    const CPliventaEffV3Core* getInnerCore() const noexcept { return innerCore; }

private:
    // The steps of a hop, in order; the inner hops' steps follow the first three, and the hop's
    // close is its last.
    static constexpr int formantStep = 0;
    static constexpr int markStep = 1;
    static constexpr int upperBandStep = 2;
    static constexpr int firstInnerStep = 3;
    static constexpr int outerSteps = 4;  ///< the three above and the close
    int runFormantStage (float** in);
    int placeMarks();
    int synthesiseUpperBand();
    int closeHop (float** out);
    void runInnerStep (float** in, int step);
    void resetSubObjects();
    void refreshHops();
    int countInnerHopSteps();
    void refreshInnerStepCounts();
    bool innerHopStartsFrame (int index) const;
    int innerHopStepCount (bool freshFrame) const;
    int innerHopsPerHop() const;
    int formantHop() const;
    void pushAnalysisBlock (float** in, bool marked);
    float** upperBandAt (int offset);
    int upperLeadFor (float combined) const;
    double markSpanAt (double position) const;

    CPliventaV3Direct* innerDriver = nullptr;
    CPliventaEffV3Core* innerCore = nullptr;   // owned by innerDriver
    CPitchMarksIf* marks = nullptr;
    CPSOLAAnalysisIf* analysis = nullptr;
    PSOLASynthForPliventaProV3::CPSOLASynthesisIf* synthesis = nullptr;
    CFastResample resampler;
    CFFTSplitV3* formantStage = nullptr;
    CTBuffer<float> leadIn;      ///< what the clip would have held before its start
    int32_t leadInFrames = 0;    ///< lead-in frames the stages took before the clip's first
    int32_t formantFrameLength = 0;
    int32_t blockFrames = 0;
    int32_t hopOutputOffset = 0;
    int32_t plannedHopFrames = 0;  ///< output frames of the current hop before resampling
    int32_t maxInputFrames = 0;
    int32_t innerSteps = 0;
    int32_t innerHopSteps = 0;
    int32_t innerStepBase = firstInnerStep;
    float hopScale = 1.0f;
    bool inputStarved = false;
    CTBuffer<float> upperBand;
    CTBuffer<float> fullBand;
    CBuffSrc fullBandQueue;
    float* offsetPointers[CPliventaProV3If::maxChannels] = {};  ///< upperBandAt()'s channel pointers
    int starvedHops = 0;
    int32_t upperLead = 0;  ///< full-band frames the queue holds back for the upper band (upperLeadFor)
    bool fed = false;       ///< input taken since the reset: the lead stays as the first input found it
};
