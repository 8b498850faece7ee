#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelAdapters.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"
#include "simd/vector/SimdVector.h"

// The AVX level: the AVX build's kernels. sinCos, whose kernel is not built yet, keeps the
// generic operation.
void fillAvxEntries (VectorKernelTable& t)
{
    namespace k = simd::avx;
    using namespace VectorKernelAdapters;
    t.allocFloats = GenericVectorOps::allocFloatsAligned32;
    t.zero = inPlace<k::zero>;
    t.maxWithIndex = extremeWithIndex<k::maxWithIndex>;
    t.mean = mean<k::mean>;
    t.stdDev = stdDev<k::stdDev>;
    t.minWithIndex = extremeWithIndex<k::minWithIndex>;
    t.rms = rms<k::normL2>;
    t.maxEveryInPlace = fromSource<k::maxEveryInPlace>;
    t.addInPlace = fromSource<simd::avx::addInPlace>;
    t.addConstInPlace = withConstant<simd::avx::addConstInPlace>;
    t.subtractInPlace = fromSource<simd::avx::subtractInPlace>;
    t.multiplyInPlace = fromSource<simd::avx::multiplyInPlace>;
    t.multiplyConstInPlace = withConstant<k::multiplyConstInPlace>;
    t.divideInPlace = fromSource<k::divideInPlace>;
    t.addProduct = product<simd::avx::addProduct>;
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
    t.createFFT = createFFTAVX;
    t.destroyFFT = destroyFFTAVX;
}
