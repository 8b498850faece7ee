#pragma once
// What the formant stage's sources (CFFTSplitV3.cpp, CFFTSplitV3Partials.cpp,
// CFFTSplitV3Envelope.cpp) share.

#include "engine/foundation/VectorKernelTable.h"

namespace CFFTSplitV3Shared
{
// Peaks more than 80 dB below the frame's strongest are leakage or noise, not partials.
constexpr float partialFloor = 1e-4f;

inline float largestOf (const float* values, int count)
{
    float largest = 0.0f;
    int at = 0;
    VectorKernelTable::get().maxWithIndex (values, &largest, &at, count);
    return largest;
}
} // namespace CFFTSplitV3Shared
