#pragma once
// The Mobile core: the Efficient core's hop machine over the lighter mobile vocoder, with
// no upper band, no target position and a simpler drift correction of the resampling
// ratio. Steps: 5 per channel for a hop that analyses new input, 2 per channel for a
// repeated cascade stage.

#include "engine/stretch/vocoder/CPhaseVocoderV3mobile.h"
#include "engine/stretch/cores/CPliventaVocoderCore.h"

class CPliventaEffV3mobileCore final : public CPliventaVocoderCore
{
public:
    CPliventaEffV3mobileCore (int channels, float sampleRate, float minCombinedFactor);
    ~CPliventaEffV3mobileCore() override;

    void releaseSubObjects() override {}
    void prepare() override;
    int processStage (float** in, float** auxIn, float** out, int step) override;
    int getStepCount (int frames) override;
    int setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime) override;
    int chooseAnalysisHop (float* stageFactorInOut) override;

    /// The resampling step for an output-time error: pitchFactor pulled towards the
    /// expected time, within a factor of 2 either way.
    float simplifiedRatio (double error) const;
    /// The forecast follows the simplified rule.
    float forecastHopRatio (RatioForecast& forecast) override;

private:
    /// Takes the next synthesis hop up where the whole-frame hops would write back a factor
    /// below the range the engine accepts.
    void keepWrittenBackFactorInRange (const float* stretch, const float* pitch, bool adjustPitch, int stages);

    void initVocoder() override { vocoder.init (fftSize, analysisHop, synthesisHop, 1.0f, channels); }
    void takeVocoderBlock (float** in, int c) override { vocoder.processHop (in, nullptr, -(c + 1)); }
    void setVocoderIdentityBinMapping (bool on) override { vocoder.setIdentityBinMapping (on); }
    void setVocoderCutoffBin (int bin) override { vocoder.setCutoffBin (bin); }
    void setVocoderHops() override
    {
        vocoder.setHops (fftSize, analysisHop, synthesisHop, stageFactor);
        vocoder.setFrameRepeats (modeFlag ? 1 : stageCount);
    }

    CPhaseVocoderV3mobile vocoder;
};
