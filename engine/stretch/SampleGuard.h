#pragma once
// Every engine stage that keeps input samples in its own state (overlapping frames, grain
// sources, filter histories) takes them in through copyGuardedSamples. Nothing a caller passes
// can then push the stage's arithmetic out of the float range: a NaN or an infinity that
// entered an overlapping frame or a running phase would stay there for the rest of the
// stream, and a finite sample of 1e22 squares to infinity in the first magnitude spectrum.

namespace SampleGuard
{
/// The largest magnitude a sample keeps inside the engine: 2^16, 96 dB above full scale, far
/// beyond any level audio reaches, and small enough that the squared magnitudes and energies
/// of the largest frames (32768 samples at 384 kHz) stay well inside the float range.
constexpr float largestSample = 65536.0f;

/// x limited to +-largestSample; NaN and infinities become 0 (they carry no level to keep).
inline float guardedSample (float x)
{
    if (x >= -largestSample && x <= largestSample)
        return x;
    if (x > largestSample && x <= 3.402823466e38f)
        return largestSample;
    if (x < -largestSample && x >= -3.402823466e38f)
        return -largestSample;
    return 0.0f;
}

/// dst[i] := guardedSample(src[i]) for n samples; dst may equal src.
void copyGuardedSamples (float* dst, const float* src, int n);
} // namespace SampleGuard
