#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelAdapters.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"
#include "simd/vector/SimdVector.h"

// The SSE2 level: the SSE3 level's kernels, all of which run without SSE3 instructions.
// sinCos, whose kernel is not built yet, keeps the generic operation.
void fillSse2Entries (VectorKernelTable& t)
{
    namespace k = simd::sse3;
    using namespace VectorKernelAdapters;
    t.allocFloats = GenericVectorOps::allocFloatsAligned16;
    t.zero = inPlace<k::zero>;
    t.maxWithIndex = extremeWithIndex<k::maxWithIndex>;
    t.mean = mean<k::mean>;
    t.stdDev = stdDev<k::stdDev>;
    t.minWithIndex = extremeWithIndex<k::minWithIndex>;
    t.rms = rms<k::normL2>;
    t.maxEveryInPlace = fromSource<k::maxEveryInPlace>;
    t.addInPlace = fromSource<simd::sse42::addInPlace>;
    t.addConstInPlace = withConstant<simd::sse42::addConstInPlace>;
    t.subtractInPlace = fromSource<simd::sse42::subtractInPlace>;
    t.multiplyInPlace = fromSource<simd::sse42::multiplyInPlace>;
    t.multiplyConstInPlace = withConstant<k::multiplyConstInPlace>;
    t.divideInPlace = fromSource<k::divideInPlace>;
    t.addProduct = product<simd::sse42::addProduct>;
    t.absInPlace = inPlace<k::absInPlace>;
    t.expInPlace = inPlace<k::expInPlace>;
    t.sqrtInPlace = inPlace<k::sqrtInPlace>;
    t.lnWithFloor = lnWithFloor<k::thresholdLessThanValue, k::lnInPlace>;
    t.dotProduct = dotProduct<k::dotProduct>;
    t.thresholdLessThanValue = threshold<k::thresholdLessThanValue>;
    t.thresholdGreaterThanValue = threshold<k::thresholdGreaterThanValue>;
    t.multiplyPackedInPlace = multiplyPacked<k::multiplyPackedInPlace>;
    t.phase = phase<k::phase>;
    t.magnitude = magnitude<k::magnitude>;
    t.createFFT = createFFTSSE2;
    t.destroyFFT = destroyFFTSSE2;
}
