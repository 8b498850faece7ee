#pragma once
// The mid-order complex FFT of the SSE builds, written once over a build `P` that supplies its
// stage plan (`P::planStages`), its bit-reversed gather fused with the first pass
// (`P::firstPassGather<Inverse>`), the prefetch distance of the passes form's first pass
// (`P::reversedPrefetchBytes`) and its radix-8 form (`P::sumsFirst`). SSE2 only, internal
// linkage: each build's unit keeps its own copy.
#include "simd/fft_avx/RadixPasses.h"
#include "simd/fft_avx/SseVector.h"

#include <cstdint>

namespace simd::fftdetail
{
namespace
{
template <typename P>
struct SseRadixFft
{
    static constexpr int width = SseVector::width;
    static int planStages (int m, Stage* out) { return P::planStages (m, out); }

    /// Natural order in and out: the gather runs into dst when it is a separate aligned array,
    /// else into the work buffer.
    template <bool Inverse>
    static void transform (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work)
    {
        Stage plan[maxStages];
        const int stages = P::planStages (log2Of (n), plan);
        float* w = (src != dst && aligned16 (dst)) ? dst : work;
        P::template firstPassGather<Inverse> (src, w, n, bitReverse);
        runPlanWhole<SseVector, Inverse, P::sumsFirst> (w, dst, StageOutput::interleavedTo, n, plan, stages, twiddles);
    }

    /// In place on bit-reversed data, through the work buffer when data is not aligned.
    template <bool Inverse>
    static void passes (float* data, int n, const float* twiddles, float* work, int flag)
    {
        Stage plan[maxStages];
        const int stages = P::planStages (log2Of (n), plan);
        float* w = aligned16 (data) ? data : work;
        firstPassReversed<Inverse, P::reversedPrefetchBytes> (data, w, n);
        runPlanWhole<SseVector, Inverse, P::sumsFirst> (w, data, flag == 1 ? StageOutput::interleavedTo : StageOutput::blockedTo,
                                                        n, plan, stages, twiddles);
    }
};
} // namespace
} // namespace simd::fftdetail
