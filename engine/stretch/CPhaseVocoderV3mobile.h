#pragma once
// The lighter phase vocoder of the Mobile core: the same five stages per channel as
// CPhaseVocoderV3 (analysis, phase and magnitude, peak picking, phase locking, overlap-add),
// without auxiliary input, target position or time-weighted spectrum. Its transient rule
// only resets the phases of regions whose spectral flux jumps; every channel follows channel
// 0's phase rotations; the overlap normalisation is computed from the windows directly.

#include "engine/foundation/CTBuffer.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/stretch/CPhaseVocoderV3.h"

class CPhaseVocoderV3mobile
{
public:
    enum TvkTransientState_t : int
    {
        Stationary = 0,
        OnsetPending = 1,
        Onset = 2,
        PostOnset = 3
    };

    CPhaseVocoderV3mobile();
    virtual ~CPhaseVocoderV3mobile();

    /// Allocates every buffer (zeroed) for frame length N; 0. Throws std::bad_alloc.
    int init (int frameLength, int analysisHop, int synthesisHop, float ratio, int channels);
    void reset();
    void setHops (int frameLength, int analysisHop, int synthesisHop, float ratio);
    /// One stage of a hop (step = 5 x channel + stage); -(c + 1) only takes channel c's
    /// block, -512 or below does nothing. Returns the synthesis hop.
    int processHop (float** in, float** out, int step);

    void setIdentityBinMapping (bool on) noexcept { identityBinMapping = on; }
    void setCutoffBin (int bin) noexcept;
    int getCutoffBin() const noexcept { return cutoffBin; }
    int getPeakCount() const noexcept { return peakCount; }
    int getHopCount() const noexcept { return hopCount; }
    TvkTransientState_t getPeakState (int bin) const noexcept { return peakState[0][bin]; }

    static void* operator new (std::size_t bytes) { return engineAllocate (bytes, 8); }
    static void operator delete (void* p) noexcept { engineDeleteNoexcept (p); }

    CPhaseVocoderV3mobile (const CPhaseVocoderV3mobile&) = delete;
    CPhaseVocoderV3mobile& operator= (const CPhaseVocoderV3mobile&) = delete;

private:
    void takeInput (float** in, int c);
    void analyseFrame (int c);
    void computePhaseAndMagnitude (int c);
    int pickPeaks();
    void detectOnsets();
    void propagatePhases (int c);
    void synthesiseFrame (float** out, int c);
    void computeNormalisation();

    CTBuffer<float> inputFrames, spectra, outputAccumulator, analysisPhase, synthesisPhase, magnitudes, outputSpectrum;
    CTBuffer<TvkTransientState_t> peakState;
    CTBuffer<float> channel0AnalysisPhase, channel0SynthesisPhase, magnitudeHistory, currentPhase, newPeakPhase,
        regionFlux, peakRotation, peakCos, peakSin, instFrequency, scratch, expectedAdvance, analysisWindow,
        synthesisWindow, normalisation, sinCosScratch, cosine, peakPhaseWork;
    CTBuffer<int> peakList, binToPeak, peakScratch;
    CScopedPtr<CFFT> fft;

    int frameLength = 0, halfFrame = 0, hopOutput = 0, analysisHop = 0, synthesisHop = 0, channels = 0;
    int cutoffBin = 0, frequencyLimitBin = 0, fftSize = 0, hopCount = 0, peakCount = 0;
    int phaseIndex = 0, lastPhaseIndex = 0;
    float ratio = 0.0f, pendingRatio = 0.0f;
    bool identityBinMapping = false;
};
