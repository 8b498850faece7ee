// The table entries every SIMD level takes from a kernel build, written once. The level
// fillers include this once per kernel build, inside a namespace of their own within an
// anonymous namespace, after naming the kernel builds there:
//   namespace own = simd::<build>;       the build whose kernels the level runs
//   namespace borrowed = simd::<build>;  the build of add, subtract, multiply, addConst and
//                                        addProduct (the SSE3 and SSE2 levels borrow the
//                                        SSE4.2 entries, which use nothing beyond SSE2)
// The rest of a level (alignment, phase width, FFT classes) comes in as a LevelDescription.
void fillLevelEntries (VectorKernelTable& t, const LevelDescription& level)
{
    using namespace VectorKernelAdapters;
    t.allocFloats = level.allocFloats;
    t.zero = inPlace<own::zero>;
    t.maxWithIndex = extremeWithIndex<own::maxWithIndex>;
    t.mean = mean<own::mean>;
    t.stdDev = stdDev<own::stdDev>;
    t.minWithIndex = extremeWithIndex<own::minWithIndex>;
    t.rms = rms<own::normL2>;
    t.maxEveryInPlace = fromSource<own::maxEveryInPlace>;
    t.addInPlace = fromSource<borrowed::addInPlace>;
    t.addConstInPlace = withConstant<borrowed::addConstInPlace>;
    t.subtractInPlace = fromSource<borrowed::subtractInPlace>;
    t.multiplyInPlace = fromSource<borrowed::multiplyInPlace>;
    t.multiplyConstInPlace = withConstant<own::multiplyConstInPlace>;
    t.divideInPlace = fromSource<own::divideInPlace>;
    t.addProduct = product<borrowed::addProduct>;
    t.absInPlace = inPlace<own::absInPlace>;
    t.expInPlace = inPlace<own::expInPlace>;
    t.sqrtInPlace = inPlace<own::sqrtInPlace>;
    t.lnWithFloor = lnWithFloor<own::thresholdLessThanValue, own::lnInPlace>;
    t.dotProduct = dotProduct<own::dotProduct>;
    t.thresholdLessThanValue = threshold<own::thresholdLessThanValue>;
    t.thresholdGreaterThanValue = threshold<own::thresholdGreaterThanValue>;
    t.multiplyPackedInPlace = multiplyPacked<own::multiplyPackedInPlace>;
    t.phase = phase<own::phase>;
    t.magnitude = magnitude<own::magnitude>;
    t.sinCos = sinCos<own::sinCos>;
    t.complexMultiplyAccumulate = VectorisedPhaseOps::complexMultiplyAccumulate4Wide;
    t.wrapPhase = level.wrapPhase;
    t.createFFT = level.createFFT;
    t.destroyFFT = level.destroyFFT;
}
