// The table entries every vector level takes from a kernel build, written once. Each level's
// filler includes this inside an anonymous namespace (so every unit keeps its own copy), after
// describing its level there:
//   namespace own = simd::<build>;       the build whose kernels the level runs
//   namespace borrowed = simd::<build>;  the build of add, subtract, multiply, addConst and
//                                        addProduct (the SSE3 and SSE2 levels borrow the
//                                        SSE4.2 entries, which use nothing beyond SSE2)
//   struct Level { allocFloats, wrapPhase, createFFT, destroyFFT }  alignment, phase width and
//                                        FFT classes of the level
// The fillers are built for the baseline instruction set: the adapters only call the kernels.
void fillLevelEntries (VectorKernelTable& t)
{
    using namespace VectorKernelAdapters;
    t.allocFloats = Level::allocFloats;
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
    t.wrapPhase = Level::wrapPhase;
    t.createFFT = Level::createFFT;
    t.destroyFFT = Level::destroyFFT;
}
