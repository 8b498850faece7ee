/*
 * Binds the shared entry list to the AVX kernels: the namespace aliases and Level have to be
 * declared before the .inl is included, since it is expanded against them.
 */
#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelAdapters.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/foundation/VectorisedPhaseOps.h"
#include "simd/vector/SimdVector.h"

// The AVX level: the AVX build's kernels.
namespace
{
namespace own = simd::avx;
namespace borrowed = simd::avx;
struct Level
{
    // 32 bytes is one AVX register, or eight floats, the width wrapPhase8Wide works in.
    static constexpr auto allocFloats = GenericVectorOps::allocFloatsAligned32;
    static constexpr auto wrapPhase = VectorisedPhaseOps::wrapPhase8Wide;
    static constexpr auto createFFT = createFFTAVX;
    static constexpr auto destroyFFT = destroyFFTAVX;
};
#include "engine/foundation/VectorKernelLevelEntries.inl"
} // namespace

void fillAvxEntries (VectorKernelTable& t) { fillLevelEntries (t); }
