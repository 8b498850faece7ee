#pragma once

/// The portable implementation of every entry of VectorKernelTable, in single precision,
/// with the table's argument order (destination first). The SIMD levels keep the entries
/// that have no hand-vectorised kernel (freeAndNull, packFromSplit, unpackToSplit,
/// complexAddInPlace, spareNoOp, conjugatePacked) from here.
namespace GenericVectorOps
{
float* allocFloats (int count);       ///< aligned 8
float* allocFloatsAligned16 (int count);
float* allocFloatsAligned32 (int count);
void freeAndNull (void** p);
void zero (float* dst, int n);
/// Starts from -1e37 at index 0; an element >= the current maximum replaces it, so the
/// last of equal maxima wins and a NaN is never taken.
void maxWithIndex (const float* src, float* max, int* index, int n);
/// Starts from 1e37 at index 0; only a strictly smaller element replaces it.
void minWithIndex (const float* src, float* min, int* index, int n);
void mean (const float* src, float* result, int n);
void stdDev (const float* src, float* result, int n);
void rms (const float* src, float* result, int n);
void maxEveryInPlace (float* dst, const float* src, int n);
void addInPlace (float* dst, const float* src, int n);
void addConstInPlace (float* dst, float value, int n);
void subtractInPlace (float* dst, const float* src, int n);
void multiplyInPlace (float* dst, const float* src, int n);
void multiplyConstInPlace (float* dst, float value, int n);
void divideInPlace (float* dst, const float* divisor, int n);
void addProduct (float* dst, const float* a, const float* b, int n);
void absInPlace (float* dst, int n);
void expInPlace (float* dst, int n);
void sqrtInPlace (float* dst, int n);
void lnWithFloor (float* dst, float floor, float replacement, int n);
void dotProduct (const float* a, const float* b, float* result, int n);
void thresholdLessThanValue (float* dst, float level, float value, int n);
void thresholdGreaterThanValue (float* dst, float level, float value, int n);
void packFromSplit (float* packed, const float* re, const float* im, int n);
void unpackToSplit (float* re, float* im, const float* packed, int n);
void complexAddInPlace (float* dst, const float* src, int pairs);
void multiplyPackedInPlace (float* dst, const float* src, int pairs);
void spareNoOp();
void phase (float* dst, const float* src, int pairs);
void complexMultiplyAccumulate (float* acc, const float* a, const float* b, int pairs);
void magnitude (float* dst, const float* src, int pairs);
void conjugatePacked (float* packed, int n);
void wrapPhase (float* dst, const float* src, int n);
void sinCos (float* sinOut, float* cosOut, const float* src, int n);
int realIndex (int k);
int imagIndex (int k);

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr float minusInverseTwoPi = -0.15915494f;
} // namespace GenericVectorOps
