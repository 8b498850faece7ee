#pragma once
// The formant stage: a 50 % overlap short-time Fourier transform that yields, frame for
// frame, the full band with its spectral envelope warped by the formant warp factor, and
// the same spectrum above a split frequency (the upper band). With a warp of exactly 1 the
// full band is the input itself, delayed by half a frame.
// Sources: CFFTSplitV3.cpp (the frames, the split, the quiet lead), CFFTSplitV3Partials.cpp
// (a frame's period and partials), CFFTSplitV3Envelope.cpp (the envelope and its warp).

#include "engine/foundation/CTBuffer.h"
#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/EngineStatus.h"
#include "engine/stretch/interface/CPliventaProV3If.h"

#include <cmath>

class CtvkfFFT_If;
struct VectorKernelTable;
class CSpectralEnvelopeV3;
class CPartialPeaks;

class CFFTSplitV3 : public CEngineAllocated
{
public:
    static constexpr int maxChannels = CPliventaProV3If::maxChannels;

    CFFTSplitV3 (int sampleRate, int channels, float splitHz, int frameLength, int capacity);
    virtual ~CFFTSplitV3();
    void init();

    /// Appends `frames` frames (a null `in` appends one hop of silence), processes every
    /// complete frame and writes one hop per frame to both outputs from index 0. Returns the
    /// frames written per output; an append beyond the input capacity is refused (0, nothing
    /// appended).
    int process (float** in, float** fullOut, float** upperOut, int frames);
    void reset();

    /// Values that are not finite and above 0 are ignored.
    void setWarpFactor (float warp);
    float getWarpFactor() const { return warpFactor; }
    /// The order the envelope keeps at most. On a frame whose partials lie closer together
    /// than that order resolves, the envelope keeps fewer coefficients (see `limitOrderToPartials`).
    void setLifterLength (int length);
    int getEnvelopeOrder() const { return voicingOrder; }
    /// The order the last warped frame's envelope used.
    int getOrderInUse() const;
    int getHopSize() const { return hop; }
    int getCutoffBin() const { return static_cast<int> (cutoffBin); }
    int getUnwarpedBins() const { return unwarpedBins; }
    int getFreeInput() const { return capacity - inputFill; }

private:
    void applyOrder (int order);
    int partialPeriod (const float* magnitude);
    void limitOrderToPartials (const float* magnitude);
    void processFrame (int channel);
    struct PartialSpan
    {
        int lowestBin = 0, highestBin = 0; // 0 when the frame holds no partial
        float leastGain = HUGE_VALF, greatestGain = 0.0f;
        int count = 0; // the partials, lowest first, in partialBins
    };
    PartialSpan findPartials (const float* magnitude);
    int dropStepLeakage (const float* magnitude, int* bins, int count);
    float stepLeakage (int bin) const;
    // Where a bin reads the envelope under the warp, half a bin on: the warp is positive and
    // finite, so truncating it rounds to the source bin without a call.
    float sourcePlace (int bin) const { return static_cast<float> (bin) * warpFactor + 0.5f; }
    float warpedEnvelopeAt (int bin, const PartialSpan& span) const;
    int firstBinBeyondSource() const;
    int restingPeaks (const float* magnitude, float floor, int* bins) const;
    // `magnitude`: the frame's plain magnitudes, which `markProminentBins` was given.
    bool standsOut (const float* magnitude, int bin) const;
    void markProminentBins (const float* magnitude);
    bool warpEnvelope (const PartialSpan& span, float* warped) const;
    void readAcrossGaps (const PartialSpan& span, int from, int beyond, float* warped) const;
    float acrossGap (int a, int b, int j) const;
    float gainOf (int bin, int beyond, const float* warped) const;
    void followOutermostPartials (const PartialSpan& span, int from, int beyond, float* warped) const;
    void scaleEnvelope (float* warped, int from, int to, float gain) const;
    void holdBetweenPartials (const PartialSpan& span, int from, int beyond, float* warped) const;
    void lobeMagnitudes (float* magnitude) const;
    PartialSpan estimateEnvelope();
    void fillBetweenPeaks (float* magnitude, const float* plain) const;
    void removeLowBand();
    void windowedInput (const float* frame, float* out, int count) const;
    int quietLead (const float* frame) const;
    void keepQuietLead (const float* frame, float* out, int lead) const;

    int sampleRate;
    float warpFactor = 1.0f;
    int channels;
    int inputFill = 0;
    int overlapFill = 0;
    int capacity;
    int frameLength;
    int hop;
    float cutoffBin;
    int unwarpedBins = 0;
    int voicingOrder = 1;
    const float* frameInput = nullptr; // the samples of the frame in hand, and its channel
    int frameChannel = 0;
    float lastStep[maxChannels] = {}; // each channel's stepLeakage in the frame before
    float* input[maxChannels] = {};
    float* fullBandOla[maxChannels] = {};
    float* upperBandOla[maxChannels] = {};
    float* spectrum = nullptr;
    float* scratch = nullptr;
    float* envelope = nullptr;
    float* plainMagnitudes = nullptr; // the frame's, while its envelope and partials are found
    float* valleys = nullptr; // every bin's left valleys, then its right ones, while the bins are marked
    float* window = nullptr;
    float* windowLag = nullptr;
    // The table that made the FFT object releases it: after the level is lowered the current
    // table refuses an object of another level, which would then leak.
    const VectorKernelTable* fftTable = nullptr;
    CtvkfFFT_If* fft = nullptr;
    CSpectralEnvelopeV3* envelopeEstimator = nullptr;
    CPartialPeaks* partialPeaks = nullptr;
    CTBuffer<int> partialBins;
    CTBuffer<int> prominentBins; // 1 where a bin stands out of its valleys, else 0
    bool periodicFrame = false; // whether the frame in hand has a period (`partialPeriod`)
    CTBuffer<float> stepTables; // the leaning window, and the cosine and sine of one turn
    float stepLean = 0.0f;
};

/// SampleRateOutOfRange below 8000 Hz, ChannelCountOutOfRange outside 1 .. 48,
/// InvalidArgument for a frame length the FFT cannot take; OutOfMemory leaves *out null.
EngineStatus createFFTSplit (CFFTSplitV3** out, int sampleRate, int channels, float splitHz, int frameLength, int capacity);
