#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelAdapters.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/foundation/VectorisedPhaseOps.h"
#include "simd/vector/SimdVector.h"

// The SSE3 level: the SSE3 build's kernels, and the SSE4.2 build's for add, subtract,
// multiply, addConst and addProduct (which use nothing beyond SSE2).
namespace
{
namespace own = simd::sse3;
namespace borrowed = simd::sse42;
struct Level
{
    static constexpr auto allocFloats = GenericVectorOps::allocFloatsAligned16;
    static constexpr auto wrapPhase = VectorisedPhaseOps::wrapPhase4Wide;
    static constexpr auto createFFT = createFFTSSE3;
    static constexpr auto destroyFFT = destroyFFTSSE3;
};
#include "engine/foundation/VectorKernelLevelEntries.inl"
} // namespace

void fillSse3Entries (VectorKernelTable& t) { fillLevelEntries (t); }
