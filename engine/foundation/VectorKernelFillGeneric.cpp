/*
 * Points the table at the scalar functions and the generic FFT object. The table code runs this
 * before any SIMD filler, so an entry that a SIMD level does not overwrite keeps the function
 * assigned here. A new table entry therefore needs an assignment in this function too, or some
 * levels would be left without it.
 */
#include "engine/foundation/CtvkfFFTGen.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

void fillGenericEntries (VectorKernelTable& t)
{
    using namespace GenericVectorOps;
    t.allocFloats = allocFloats;
    t.freeAndNull = freeAndNull;
    t.zero = zero;
    t.maxWithIndex = maxWithIndex;
    t.minWithIndex = minWithIndex;
    t.mean = mean;
    t.stdDev = stdDev;
    t.rms = rms;
    t.maxEveryInPlace = maxEveryInPlace;
    t.addInPlace = addInPlace;
    t.addConstInPlace = addConstInPlace;
    t.subtractInPlace = subtractInPlace;
    t.multiplyInPlace = multiplyInPlace;
    t.multiplyConstInPlace = multiplyConstInPlace;
    t.divideInPlace = divideInPlace;
    t.addProduct = addProduct;
    t.absInPlace = absInPlace;
    t.expInPlace = expInPlace;
    t.sqrtInPlace = sqrtInPlace;
    t.lnWithFloor = lnWithFloor;
    t.dotProduct = dotProduct;
    t.thresholdLessThanValue = thresholdLessThanValue;
    t.thresholdGreaterThanValue = thresholdGreaterThanValue;
    t.packFromSplit = packFromSplit;
    t.unpackToSplit = unpackToSplit;
    t.complexAddInPlace = complexAddInPlace;
    t.multiplyPackedInPlace = multiplyPackedInPlace;
    t.spareNoOp = spareNoOp;
    t.phase = phase;
    t.complexMultiplyAccumulate = complexMultiplyAccumulate;
    t.magnitude = magnitude;
    t.conjugatePacked = conjugatePacked;
    t.wrapPhase = wrapPhase;
    t.sinCos = sinCos;
    t.realIndex = realIndex;
    t.imagIndex = imagIndex;
    // Creation and destruction belong together; a filler that replaces one has to replace the
    // other.
    t.createFFT = createFFTGen;
    t.destroyFFT = destroyFFTGen;
}
