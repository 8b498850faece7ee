#pragma once
// CPliventaEffV3Core: the phase-vocoder core of the Efficient mode, and the inner core of the
// Pro core. A combined factor stretch x pitch is realised as a time stretch by the vocoder;
// resampling each hop's output by the pitch factor then brings the duration back to the
// stretch and moves the pitch. Combined factors above 6 run as a cascade of stages in which
// each analysis frame is synthesised several times.
//
// Steps: a hop that analyses new input takes 5 steps per channel (step s runs stage s mod 5
// of channel s / 5 in the vocoder); a hop of a repeated cascade stage takes only the two
// synthesis stages (3 and 4) per channel.

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"
#include "engine/stretch/cores/CPliventaVocoderCore.h"

class CPliventaEffV3Core : public CPliventaVocoderCore
{
public:
    CPliventaEffV3Core (int channels, float sampleRate, float minCombinedFactor);
    ~CPliventaEffV3Core() override;

    void releaseSubObjects() override;
    void prepare() override;
    int processStage (float** in, float** auxIn, float** out, int step) override;
    int getStepCount (int frames) override;
    int setFactors (float* stretch, float* pitch, bool adjustPitch, bool keepOutputTime) override;
    void scaleHops (float x) override;
    int chooseAnalysisHop (float* stageFactorInOut) override;
    int setTargetPosition (int targetPosition, bool enable) override;
    bool isTargetReached() override;

    // Used by the Pro core around its inner Efficient core.
    bool getVocoderMode() const noexcept { return vocoder.getMode(); }
    void setVocoderMode (bool on) noexcept { vocoder.setMode (on); }
    void setVocoderFrequencyLimit (float hz) noexcept;
    /// The period (input frames) that the upper band's grains carry, and the lowest
    /// frequency of the band they were placed by (see CPhaseVocoderV3::setCarriedPeriod).
    void setVocoderCarriedPeriod (double frames, float bandFloorHz) noexcept;
    void setVocoderFlag (bool on) noexcept { vocoder.setAuxEnabled (on); }
    void setVocoderClipRise (bool rises) override { vocoder.setClipRisesOutOfQuiet (rises); }

    const CPhaseVocoderV3& getVocoder() const noexcept { return vocoder; }
    /// Output frames of the next `hops` hops before resampling (the synthesis hop varies by a
    /// frame so that its mean realises the exact stage factor).
    int plannedSynthesisFrames (int hops) const noexcept;

    /// The forecast books each hop's planned synthesis frames.
    RatioForecast startRatioForecast() override;
    float forecastHopRatio (RatioForecast& forecast) override;

private:
    void initVocoder() override;
    void takeVocoderBlock (float** in, int c) override { vocoder.processHop (in, nullptr, nullptr, -(c + 1)); }
    void setVocoderIdentityBinMapping (bool on) override { vocoder.setIdentityBinMapping (on); }
    void setVocoderCutoffBin (int bin) override { vocoder.setCutoffBin (bin); }
    void setVocoderHops() override;
    int synthesisHopAfter (double carry) const noexcept;
    void planNextSynthesisHop (int producedFrames);

    CPhaseVocoderV3 vocoder;
    // Whole-frame hops cannot realise most factors exactly: the hops' mean does. The carry is
    // the output frames owed so far (mean hops minus frames produced), kept within [0, 1).
    double meanSynthesisHop = 0.0;
    double synthesisCarry = 0.0;
};
