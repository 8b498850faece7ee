#pragma once
// Every engine stage that keeps input samples in its own state (overlapping frames, grain
// sources, filter histories) takes them in through copyGuardedSamples. Nothing a caller passes
// can then push the stage's arithmetic out of the float range: a NaN or an infinity that
// entered an overlapping frame or a running phase would stay there for the rest of the
// stream, and a finite sample of 1e22 squares to infinity in the first magnitude spectrum.

#include <cmath>
#include <limits>

namespace SampleGuard
{
/// The largest magnitude a sample keeps inside the engine: 2^16, 96 dB above full scale, far
/// beyond any level audio reaches, and small enough that the squared magnitudes and energies
/// of the largest frames (32768 samples at 384 kHz) stay well inside the float range.
constexpr float largestSample = 65536.0f;

/// x limited to +-largestSample; NaN and infinities become 0 (they carry no level to keep).
inline float guardedSample (float x)
{
    const float size = std::fabs (x);
    if (size <= largestSample)
        return x;
    return size <= std::numeric_limits<float>::max() ? std::copysign (largestSample, x) : 0.0f;
}

/// dst[i] := guardedSample(src[i]) for n samples; dst may equal src.
void copyGuardedSamples (float* dst, const float* src, int n);
} // namespace SampleGuard
