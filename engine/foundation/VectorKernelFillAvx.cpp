#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/SimdKernelWrappers.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

// The AVX level: the AVX build's kernels. Entries whose kernels are not built yet keep the
// generic operation.
void fillAvxEntries (VectorKernelTable& t)
{
    using namespace SimdKernelWrappers;
    t.allocFloats = GenericVectorOps::allocFloatsAligned32;
    t.zero = inPlace<simd::avx::zero>;
    t.addInPlace = withSource<simd::avx::addInPlace>;
    t.addConstInPlace = withValue<simd::avx::addConstInPlace>;
    t.subtractInPlace = withSource<simd::avx::subtractInPlace>;
    t.multiplyInPlace = withSource<simd::avx::multiplyInPlace>;
    t.multiplyConstInPlace = withValue<simd::avx::multiplyConstInPlace>;
    t.divideInPlace = withSource<simd::avx::divideInPlace>;
    t.addProduct = withTwoSources<simd::avx::addProduct>;
    t.absInPlace = inPlace<simd::avx::absInPlace>;
    t.sqrtInPlace = inPlace<simd::avx::sqrtInPlace>;
    t.thresholdLessThanValue = threshold<simd::avx::thresholdLessThanValue>;
    t.thresholdGreaterThanValue = threshold<simd::avx::thresholdGreaterThanValue>;
    t.dotProduct = dotProduct<simd::avx::dotProduct>;
    t.rms = rootMeanSquare<simd::avx::normL2>;
    t.multiplyPackedInPlace = packedProduct<simd::avx::multiplyPackedInPlace>;
}
