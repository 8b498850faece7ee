// The AVX build's scalar table builders (no vector instruction needed).
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/SplitTableBuilder.h"

namespace simd::avx
{
using namespace simd::fftdetail;

// Binds the shared table builders to the AVX build: the quarter-sine table made here can serve as
// the source that the two split builders read.
float* makeQuarterSineTable (int order, float* table) { return computeQuarterSineTable (order, table); }

pair* makeForwardSplitTable (int order, const float* source, int tableOrder, pair* out)
{
    // The source may be finer than the transform: order 8 read from the 1024-point table steps
    // 2^(10 - 8) = 4 entries.
    return buildInterleavedSplitTable (SplitDirection::forward, AvxRules::twoLevelSplitOrder, order,
                                       source, tableOrder, out);
}

pair* makeInverseSplitTable (int order, const float* source, int tableOrder, pair* out)
{
    return buildInterleavedSplitTable (SplitDirection::inverse, AvxRules::twoLevelSplitOrder, order,
                                       source, tableOrder, out);
}
} // namespace simd::avx
