#pragma once
// A multichannel second-order filter section (direct form I) with seven characteristics.
// Parameters set through setParameters take effect at the next processing call, which
// recomputes the coefficients.

#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/EngineAllocation.h"

namespace tKANTREL
{

class CEqIf : public CEngineAllocated
{
public:
    /// Separate channel arrays; `in` and `out` may be the same arrays.
    virtual void process (float** in, float** out, int frames) = 0;
    /// Interleaved frames (channel c of frame n at c + n x channels); src may be dst.
    virtual void processInterleaved (const float* src, float* dst, int frames) = 0;
    virtual int setParameters (float frequencyHz, float gainDb, float quality) = 0;
    /// Parameters in force; null pointers are skipped. A bypassed low-pass reports half the
    /// sample rate, a bypassed high-pass 0 Hz.
    virtual int getParameters (float* frequencyHz, float* gainDb, float* quality) = 0;
    virtual int getType() = 0;
    virtual void clear() = 0;
    virtual ~CEqIf() = default;
};

enum EqType : int
{
    LowShelf = 0,
    HighShelf = 1,
    Peak = 2,
    LowPass = 3,
    HighPass = 4,
    PeakWithoutDirect = 5,
    OnePoleLowPass = 6
};

class CEQ final : public CEqIf
{
public:
    CEQ (float sampleRate, int channels, int type);
    ~CEQ() override;

    void init();
    void process (float** in, float** out, int frames) override;
    void processInterleaved (const float* src, float* dst, int frames) override;
    int setParameters (float frequencyHz, float gainDb, float quality) override;
    int getParameters (float* frequencyHz, float* gainDb, float* quality) override;
    int getType() override { return type; }
    void clear() override;

    bool isBypassed() const { return bypass; }
    /// b0, b1, b2, a1, a2 with the feedback terms in the usual sign (y = b.x - a.y).
    void getCoefficients (double* out5);

private:
    void computeCoefficients();
    /// Runs channel c's section over `frames` frames of x into y (x may be y).
    template <bool Interleaved>
    void filterChannel (int c, const float* x, float* y, int frames);

    int channels;
    int type;
    float sampleRate;
    float* x1 = nullptr;
    float* x2 = nullptr;
    float* y1 = nullptr;
    float* y2 = nullptr;
    // Feedback terms are kept negated: y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2.
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    bool recompute = false;
    bool bypass = false;
    float frequency = 0, gainDb = 0, quality = 0;
    float pendingFrequency = 0, pendingGainDb = 0, pendingQuality = 0;
};

} // namespace tKANTREL

/// InvalidArgument for a type outside 0..6, a channel count below 1 or a rate that is not
/// above 0; OutOfMemory otherwise on failure. *out stays null on failure.
EngineStatus createEQ (tKANTREL::CEQ** out, int sampleRate, int channels, int type);
/// Deletes *p (null accepted) and nulls it.
void destroyEQ (tKANTREL::CEQ** p);
