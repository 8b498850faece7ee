#pragma once
// Split-table and quarter-sine builders written once for every build. Scalar code in an
// unnamed namespace: each build's unit compiles its own copy.
#include "simd/fft_avx/FftBuildTraits.h"

#include <cmath>

namespace simd::fftdetail
{
namespace
{
/// sin(2 pi i / N) for i <= N/8, cos(2 pi (N/4 - i) / N) above; double, rounded once.
inline float* computeQuarterSineTable (int order, float* table)
{
    const std::int64_t N = std::int64_t (1) << order;
    const double w = 6.283185307179586 / double (N);
    const std::int64_t eighth = N / 8, quarter = N / 4;
    for (std::int64_t i = 0; i <= eighth; ++i)
        table[i] = float (std::sin (w * double (i)));
    for (std::int64_t i = eighth + 1; i <= quarter; ++i)
        table[i] = float (std::cos (w * double (quarter - i)));
    return alignUp32 (table + quarter + 1);
}

enum class SplitDirection { forward, inverse };

struct SplitEntryValues
{
    float first;
    float second;
};

/// Entry of bin k, 1 <= k <= N/4; `unscaled` selects (cos, -sin) whatever the direction.
inline SplitEntryValues splitEntry (SplitDirection dir, bool unscaled, const float* s,
                                    std::int64_t quarter, std::int64_t k, std::int64_t stride)
{
    const float c = s[(quarter - k) * stride];
    const float sn = s[k * stride];
    if (dir == SplitDirection::forward && ! unscaled)
        return { 0.5f * c, float (0.5 - 0.5 * double (sn)) };
    return { c, 0.0f - sn };
}

/// Interleaved (AVX and SSE4.2) layout: bins pair-swapped 2, 1, 4, 3, ...; two-level tables
/// from `twoLevelOrder` on (1024 fine entries, then N/4096 coarse ones).
inline pair* buildInterleavedSplitTable (SplitDirection dir, int twoLevelOrder, int order,
                                         const float* s, int tableOrder, pair* out)
{
    const std::int64_t N = std::int64_t (1) << order;
    const std::int64_t stride = std::int64_t (1) << (tableOrder - order);
    const std::int64_t quarter = N / 4;
    const bool twoLevel = order >= twoLevelOrder;
    const std::int64_t fine = twoLevel ? 1024 : quarter;
    for (std::int64_t t = 0; t < fine / 2; ++t)
    {
        const SplitEntryValues even = splitEntry (dir, twoLevel, s, quarter, 2 * t + 2, stride);
        const SplitEntryValues odd = splitEntry (dir, twoLevel, s, quarter, 2 * t + 1, stride);
        out[2 * t] = { even.first, even.second };
        out[2 * t + 1] = { odd.first, odd.second };
    }
    std::int64_t slots = fine;
    if (twoLevel)
    {
        for (std::int64_t j = 0; 1024 * j < quarter; ++j)
            out[fine + j] = { s[(quarter - 1024 * j) * stride], 0.0f - s[1024 * j * stride] };
        slots += quarter / 1024;
    }
    return alignUp32 (out + slots);
}
} // namespace
} // namespace simd::fftdetail
