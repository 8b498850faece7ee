/*
 * Fills the table for SSE4.2 by expanding the shared entry list, with both aliases naming the same
 * build so that no kernel comes from another level.
 */
#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelAdapters.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/foundation/VectorisedPhaseOps.h"
#include "simd/vector/SimdVector.h"

// The SSE4.2 level: the SSE4.2 build's kernels.
namespace
{
namespace own = simd::sse42;
namespace borrowed = simd::sse42;
struct Level
{
    // 16 bytes is one SSE register, or four floats, in step with wrapPhase4Wide below.
    static constexpr auto allocFloats = GenericVectorOps::allocFloatsAligned16;
    static constexpr auto wrapPhase = VectorisedPhaseOps::wrapPhase4Wide;
    static constexpr auto createFFT = createFFTSSE4;
    static constexpr auto destroyFFT = destroyFFTSSE4;
};
#include "engine/foundation/VectorKernelLevelEntries.inl"
} // namespace

void fillSse42Entries (VectorKernelTable& t) { fillLevelEntries (t); }
