#pragma once
// Smooth spectral envelope (the formant structure) of one magnitude spectrum, by iterated
// cepstral smoothing that lifts the envelope onto the spectral peaks.

#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/EngineStatus.h"

class CtvkfFFT_If;
struct VectorKernelTable;

class CSpectralEnvelopeV3 : public CEngineAllocated
{
public:
    /// Rounds of smoothing at most; the last envelope is returned when the peaks have
    /// not settled within them.
    static constexpr int maxRounds = 64;

    explicit CSpectralEnvelopeV3 (int fftSize);
    virtual ~CSpectralEnvelopeV3();
    void init();

    /// Keeps `order` low-quefrency coefficients (at most N / 2) behind a cos^2 taper.
    void setOrder (int order);
    int getOrder() const { return order; }

    /// The smoothing stops once no bin's log magnitude (natural log) stands more than this
    /// above the envelope; 1.0 until set.
    void setThreshold (float naturalLogDistance);

    /// `magnitude`: N / 2 linear magnitudes in an array with room for N floats (used as
    /// scratch). `envelope`: N floats in the packed-spectrum layout, linear amplitude, so
    /// that a packed spectrum can be divided or multiplied by it element by element.
    /// Returns the rounds run.
    int compute (float* magnitude, float* envelope);

private:
    int size;
    int order;
    int lifterLength = 0;
    float threshold = 1.0f;
    float* cepstrum = nullptr;
    float* smoothedCepstrum = nullptr;
    float* lifter = nullptr;
    // The table that made the FFT object releases it: after the level is lowered the current
    // table refuses an object of another level, which would then leak.
    const VectorKernelTable* fftTable = nullptr;
    CtvkfFFT_If* fft = nullptr;
    // The rounds' passes at the width of the level the FFT object was made for.
    void (*smoothTowards) (float* cepstrum, float* smoothed, const float* lifter, int count) = nullptr;
    float (*raiseToEnvelope) (float* x, float* envelope, float scale, int n) = nullptr;
};

EngineStatus createSpectralEnvelope (CSpectralEnvelopeV3** out, int fftSize);
