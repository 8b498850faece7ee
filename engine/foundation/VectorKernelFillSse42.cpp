#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/SimdKernelWrappers.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

// The SSE4.2 level: the SSE4.2 build's kernels. Entries whose kernels are not built yet keep
// the generic operation.
void fillSse42Entries (VectorKernelTable& t)
{
    using namespace SimdKernelWrappers;
    t.allocFloats = GenericVectorOps::allocFloatsAligned16;
    t.zero = inPlace<simd::sse42::zero>;
    t.addInPlace = withSource<simd::sse42::addInPlace>;
    t.addConstInPlace = withValue<simd::sse42::addConstInPlace>;
    t.subtractInPlace = withSource<simd::sse42::subtractInPlace>;
    t.multiplyInPlace = withSource<simd::sse42::multiplyInPlace>;
    t.multiplyConstInPlace = withValue<simd::sse42::multiplyConstInPlace>;
    t.divideInPlace = withSource<simd::sse42::divideInPlace>;
    t.addProduct = withTwoSources<simd::sse42::addProduct>;
    t.absInPlace = inPlace<simd::sse42::absInPlace>;
    t.sqrtInPlace = inPlace<simd::sse42::sqrtInPlace>;
    t.thresholdLessThanValue = threshold<simd::sse42::thresholdLessThanValue>;
    t.thresholdGreaterThanValue = threshold<simd::sse42::thresholdGreaterThanValue>;
    t.dotProduct = dotProduct<simd::sse42::dotProduct>;
    t.rms = rootMeanSquare<simd::sse42::normL2>;
    t.multiplyPackedInPlace = packedProduct<simd::sse42::multiplyPackedInPlace>;
}
