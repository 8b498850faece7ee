#pragma once
// The walk every build's split passes share: bins k and n - k in steps of `Bins` low points, the
// table read front to back, restarted under each coarse entry in the two-level form. Each build
// supplies the step (its loads, arithmetic and stores) over its own vector vocabulary V.
// Internal linkage: every build's unit compiles its own copy. A build whose steps are compiled
// for a wider instruction set than its unit includes this header inside that region, so that
// the walk can inline them.
#include <cstdint>

namespace simd::fftdetail
{
namespace
{
/// Calls step (a, t, cRe, cIm) for every step: a is the step's first low point, t its table
/// entries (2 Bins floats) and (cRe, cIm) the coarse entry in all lanes (two-level form only).
template <class V, bool TwoLevel, int Bins, class Step>
inline void walkSplitSteps (int n, const float* table, Step step)
{
    using T = typename V::T;
    constexpr int fineBins = 1024;
    const int coarseCount = TwoLevel ? n / (2 * fineBins) : 1;
    const float* coarse = table + 2 * fineBins;
    const int steps = TwoLevel ? fineBins / Bins : n / (2 * Bins);
    int a = 1;
    for (int j = 0; j < coarseCount; ++j)
    {
        const T cRe = V::set1 (TwoLevel ? coarse[2 * j] : 0.0f);
        const T cIm = V::set1 (TwoLevel ? coarse[2 * j + 1] : 0.0f);
        const float* t = table;
        for (int s = 0; s < steps; ++s, a += Bins, t += 2 * Bins)
            step (a, t, cRe, cIm);
    }
}
} // namespace
} // namespace simd::fftdetail
