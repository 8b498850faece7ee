/*
 * Fills the table for SSE2 by expanding the shared entry list with the aliases and Level declared
 * ahead of it.
 */
#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelAdapters.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/foundation/VectorisedPhaseOps.h"
#include "simd/vector/SimdVector.h"

// The SSE2 level: the SSE3 level's kernels, all of which run without SSE3 instructions.
namespace
{
namespace own = simd::sse3;
namespace borrowed = simd::sse42;
struct Level
{
    static constexpr auto allocFloats = GenericVectorOps::allocFloatsAligned16;
    static constexpr auto wrapPhase = VectorisedPhaseOps::wrapPhase4Wide;
    // Only this FFT pair differs from the SSE3 level's description; allocator, phase width and
    // kernel aliases are the same in both.
    static constexpr auto createFFT = createFFTSSE2;
    static constexpr auto destroyFFT = destroyFFTSSE2;
};
#include "engine/foundation/VectorKernelLevelEntries.inl"
} // namespace

void fillSse2Entries (VectorKernelTable& t) { fillLevelEntries (t); }
