#pragma once
// CPhaseVocoderV3: the multichannel phase vocoder behind the Efficient and Pro cores.
//
// Per hop it takes analysisHop new frames per channel and produces synthesisHop frames per
// channel (time factor synthesisHop / analysisHop). Stages of one hop, one processHop call
// each, per channel:
//   0 push and zero-phase windowed FFT (plus channel 0's time-weighted spectrum)
//   1 phase, magnitude and channel 0's instantaneous frequency
//   2 peak picking on frequency-reassigned bins (channel 0 only)
//   3 transient detection (channel 0) and identity phase locking: every bin is rotated by
//     the phase rotation of the peak it belongs to; channel 0's rotations serve every
//     channel, which keeps the channels' phase relations
//   4 inverse FFT, overlap-add and normalisation by the summed window products
// An optional auxiliary input can replace the output in the upper bins.

#include "engine/foundation/CTBuffer.h"
#include "engine/foundation/CtvkfFFT_If.h"

/// Owner of one heap object, replaced through reset.
template <typename T>
class CScopedPtrIf
{
public:
    virtual ~CScopedPtrIf() = default;
    virtual void reset (T* object) = 0;
};

template <typename T>
class CScopedPtr : public CScopedPtrIf<T>
{
public:
    CScopedPtr() = default;
    ~CScopedPtr() override { delete held; }
    void reset (T* object) override
    {
        if (object != held)
            delete held;
        held = object;
    }
    T* get() const noexcept { return held; }
    T* operator->() const noexcept { return held; }
    explicit operator bool() const noexcept { return held != nullptr; }

    CScopedPtr (const CScopedPtr&) = delete;
    CScopedPtr& operator= (const CScopedPtr&) = delete;

private:
    T* held = nullptr;
};

/// One FFT object of the vector table's level (frame M, no zero padding, no window).
class CFFT : public CEngineAllocated
{
public:
    explicit CFFT (int size);
    ~CFFT();
    bool isValid() const noexcept { return fft != nullptr; }
    void forward (float* dst, const float* src) { if (fft != nullptr) fft->forward (dst, src); }
    void inverse (float* dst, const float* src) { if (fft != nullptr) fft->inverse (dst, src); }

    CFFT (const CFFT&) = delete;
    CFFT& operator= (const CFFT&) = delete;

private:
    const VectorKernelTable* table;
    CtvkfFFT_If* fft = nullptr;
};

class CPhaseVocoderV3
{
public:
    enum TvkTransientState_t : int
    {
        Stationary = 0,
        OnsetPending = 1,  ///< energy late in the frame: hold the last stationary magnitude
        Onset = 2,         ///< reset the phases to the analysis phases at the onset
        PostOnset = 3
    };

    CPhaseVocoderV3();
    virtual ~CPhaseVocoderV3();

    /// Allocates every buffer for frame length N and `channels` channels; 0. Allocation
    /// failure throws std::bad_alloc.
    int init (int frameLength, int analysisHop, int synthesisHop, float ratio, int channels);
    /// Start state: hops 0 (the next setHops recomputes windows and tables), pass-through on.
    void reset();
    /// New hop sizes and time factor; windows and normalisation follow.
    void setHops (int frameLength, int analysisHop, int synthesisHop, float ratio);
    /// A synthesis hop that differs by a frame or so at the same analysis hop and factor (a
    /// varying hop whose mean realises the factor): the windows stay, and the normalisation
    /// follows the running overlap sum of the hops as they come.
    void setSynthesisHop (int synthesisHop);
    /// One stage of a hop (step = 5 x channel + stage); a negative step -(c + 1) only takes
    /// channel c's input block; -512 or below does nothing. Returns the synthesis hop.
    int processHop (float** in, float** auxIn, float** out, int step);

    void setMode (bool on) noexcept { mode = on; }
    bool getMode() const noexcept { return mode; }
    void setIdentityBinMapping (bool on) noexcept;
    void setCutoffBin (int bin) noexcept;
    void setFrequencyLimitBin (int bin) noexcept { frequencyLimitBin = bin; }
    void setAuxEnabled (bool on) noexcept { auxEnabled = on; }
    int setTargetPosition (int targetPosition, bool enable);
    bool isTargetReached() const noexcept { return targetPosition <= targetOffset; }

    // Read-only views for diagnostics and tests.
    int getCutoffBin() const noexcept { return cutoffBin; }
    int getPeakCount() const noexcept { return peakCount; }
    int getHopCount() const noexcept { return hopCount; }
    int getOnsetShift() const noexcept { return onsetShift; }
    int getStartCountdown() const noexcept { return startCountdown; }
    /// Windows built since construction (analysis or compression synthesis window).
    int getWindowBuildCount() const noexcept { return windowBuildCount; }
    bool isPassThrough() const noexcept { return passThrough; }
    bool isIdentityBinMapping() const noexcept { return identityBinMapping; }
    const int* getPeakList() const noexcept { return peakList[0]; }
    const int* getBinToPeak() const noexcept { return binToPeak[0]; }
    TvkTransientState_t getPeakState (int bin) const noexcept { return peakState[0][bin]; }

    static void* operator new (std::size_t bytes) { return engineAllocate (bytes, 8); }
    static void operator delete (void* p) noexcept { engineDeleteNoexcept (p); }

    CPhaseVocoderV3 (const CPhaseVocoderV3&) = delete;
    CPhaseVocoderV3& operator= (const CPhaseVocoderV3&) = delete;

private:
    void allocateBuffers();
    void takeInput (float** in, int c);
    void analyseFrame (int c);
    void computePhaseAndMagnitude (int c);
    void analyseAuxBlock (float** auxIn, int c);
    int pickPeaks();
    void detectTransients();
    void propagatePhases (int c, bool aux);
    void synthesiseFrame (float** out, int c, bool aux);
    void shapeWindowTail (int hop, bool fallingHalf);
    void buildAnalysisWindow (int power);
    void buildCompressionSynthesisWindow();
    void followSynthesisHop (int s);
    void updateTargetOffset();
    void setAllPeaks (TvkTransientState_t from, TvkTransientState_t to);

    // Per channel
    CTBuffer<float> inputFrames, spectra, auxFrames, outputAccumulator, analysisPhase, synthesisPhase,
        heldMagnitude, auxAccumulator, magnitudes;
    // Shared
    CTBuffer<float> magnitudeHistory, outputSpectrum;
    CTBuffer<TvkTransientState_t> peakState, binState;
    CTBuffer<float> currentPhase, newPeakPhase, regionFlux, regionCentroid, peakRotation, peakCos, peakSin,
        instFrequency, timeWeighted, regionEnergy, scratch, expectedAdvance, analysisWindow, synthesisWindow,
        windowProduct, normalisation, sinCosScratch, cosine, peakPhaseWork, auxWindow, auxPassMask, mainPassMask,
        timeRamp;
    CTBuffer<int> peakList, binToPeak, peakScratch;

    CScopedPtr<CFFT> fft;

    int frameLength = 0;
    int halfFrame = 0;
    int hopOutput = 0;
    int analysisHop = 0;
    int synthesisHop = 0;
    int channels = 0;
    int cutoffBin = 0;
    int frequencyLimitBin = 0;
    int fftSize = 0;
    int hopCount = 0;
    int peakCount = 0;
    int phaseIndex = 0;
    int lastPhaseIndex = 0;
    int startCountdown = 0;
    int lastShift = 0;  ///< output frames between the previous frame and the current one (0 before any)
    float ratio = 0.0f;
    float pendingRatio = 0.0f;
    float overlapGain = 1.0f;
    int targetPosition = 0;
    int targetOffset = 0;
    int onsetShift = 0;
    bool identityBinMapping = false;
    bool mode = false;
    bool auxEnabled = false;
    bool passThrough = true;
    bool targetEnabled = true;
    bool hopVaries = false;           ///< setSynthesisHop was used: normalise by the running sum throughout
    bool auxTailMirrorArmed = false;  ///< the hop changed: mirror the auxiliary window after the next hop
    bool auxTailMirrorDue = false;
    int windowBuildCount = 0;
};
