#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/SimdKernelWrappers.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

// The SSE3 level: the SSE3 build's kernels, and the SSE4.2 build's for add, subtract,
// multiply, addConst and addProduct (which use nothing beyond SSE2). Entries whose kernels
// are not built yet keep the generic operation.
void fillSse3Entries (VectorKernelTable& t)
{
    using namespace SimdKernelWrappers;
    t.allocFloats = GenericVectorOps::allocFloatsAligned16;
    t.zero = inPlace<simd::sse3::zero>;
    t.addInPlace = withSource<simd::sse42::addInPlace>;
    t.addConstInPlace = withValue<simd::sse42::addConstInPlace>;
    t.subtractInPlace = withSource<simd::sse42::subtractInPlace>;
    t.multiplyInPlace = withSource<simd::sse42::multiplyInPlace>;
    t.multiplyConstInPlace = withValue<simd::sse3::multiplyConstInPlace>;
    t.divideInPlace = withSource<simd::sse3::divideInPlace>;
    t.addProduct = withTwoSources<simd::sse42::addProduct>;
    t.absInPlace = inPlace<simd::sse3::absInPlace>;
    t.sqrtInPlace = inPlace<simd::sse3::sqrtInPlace>;
    t.thresholdLessThanValue = threshold<simd::sse3::thresholdLessThanValue>;
    t.thresholdGreaterThanValue = threshold<simd::sse3::thresholdGreaterThanValue>;
    t.dotProduct = dotProduct<simd::sse3::dotProduct>;
    t.rms = rootMeanSquare<simd::sse3::normL2>;
    t.multiplyPackedInPlace = packedProduct<simd::sse3::multiplyPackedInPlace>;
}
