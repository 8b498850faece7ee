#pragma once
// The kernels behind the entries of SimdVector.h, for tests and benchmarks. They assume
// valid pointers and a positive length.
#include "simd/vector/SimdVector.h"

namespace simd {

namespace avx {
void thresholdLessThanValueKernel(const float* src, float* dst, int len, const float* level,
                                  const float* value);
void addProductWithPrefetch(const float* a, const float* b, float* srcDst, int len);
void addProductKernel(const float* a, const float* b, float* srcDst, int len, int distanceA,
                      int distanceB, int distanceSrcDst);
// Returns 1 when a divisor compared equal to zero.
int divideKernel(const float* divisor, const float* dividend, float* dst, int len);
// Returns non-zero when an element was below zero.
int sqrtKernel(const float* src, float* dst, int len);
void dotProductKernel(const float* a, const float* b, int len, float* result);
void sumOfSquaresKernel(const float* src, int len, float* sum);
void complexMultiplyInPlaceKernel(const float* src, float* srcDst, int pairs);
void magnitudeKernel(const float* src, float* dst, int len);
void phaseKernel(const float* srcComplex, float* dst, int len);
void maxKernel(const float* src, int len, float* max);
void minKernel(const float* src, int len, float* min);
void maxEveryKernel(const float* src, float* srcDst, int len);
void expKernel(const float* src, float* dst, int len);
// count 1 to 256; returns 0, 2 (the first special input was +0) or 4 (negative).
int lnKernel(float* srcDst, int count);
void sumFast(const float* src, int len, double* sum);
void sumAccurate(const float* src, int len, double* sum);
// The sum by the hint's accumulation, rounded to float.
double sumKernel(const float* src, int len, int hint);
float meanKernel(const float* src, int len, int hint);
void stdDevKernel(const float* src, int len, float* result, int hint);
void maxWithIndexKernel(const float* src, int len, float* max, int* index);
void minWithIndexKernel(const float* src, int len, float* min, int* index);
}  // namespace avx

namespace sse42 {
void thresholdLessThanValueKernel(const float* src, float* dst, int len, const float* level,
                                  const float* value);
void thresholdGreaterThanValueKernel(const float* src, float* dst, int len, const float* level,
                                     const float* value);
void addConstKernel(float value, float* srcDst, int len);
void multiplyConstKernel(float value, float* srcDst, int len);
void addKernel(const float* src, float* srcDst, int len);
void subtractKernel(const float* src, float* srcDst, int len);
void multiplyKernel(const float* src, float* srcDst, int len);
void absKernel(const float* src, float* dst, int len);
int divideKernel(const float* divisor, const float* dividend, float* dst, int len);
int sqrtKernel(const float* src, float* dst, int len);
void dotProductKernel(const float* a, const float* b, int len, float* result);
void sumOfSquaresKernel(const float* src, int len, float* sum);
void complexMultiplyInPlaceKernel(const float* src, float* srcDst, int pairs);
void magnitudeKernel(const float* src, float* dst, int len);
void phaseKernel(const float* srcComplex, float* dst, int len);
void maxKernel(const float* src, int len, float* max);
void minKernel(const float* src, int len, float* min);
void maxEveryKernel(const float* src, float* srcDst, int len);
void expKernel(const float* src, float* dst, int len);
// count 1 to 256; returns 0, 2 (the first special input was +0) or 4 (negative).
int lnKernel(float* srcDst, int count);
void sumFast(const float* src, int len, double* sum);
void sumAccurate(const float* src, int len, double* sum);
// The sum by the hint's accumulation, rounded to float.
double sumKernel(const float* src, int len, int hint);
float meanKernel(const float* src, int len, int hint);
void stdDevKernel(const float* src, int len, float* result, int hint);
void blockMaxKernel(const float* src, int n, float* out);
void blockMinKernel(const float* src, int n, float* out);
int findValueIndex(const float* src, const float* value);
}  // namespace sse42

namespace sse3 {
void thresholdLessThanValueKernel(const float* src, float* dst, int len, const float* level,
                                  const float* value);
void thresholdGreaterThanValueKernel(const float* src, float* dst, int len, const float* level,
                                     const float* value);
void absKernel(const float* src, float* dst, int len);
int divideKernel(const float* divisor, const float* dividend, float* dst, int len);
int sqrtKernel(const float* src, float* dst, int len);
void dotProductKernel(const float* a, const float* b, int len, float* result);
void sumOfSquaresKernel(const float* src, int len, float* sum);
void complexMultiplyInPlaceKernel(const float* src, float* srcDst, int pairs);
void magnitudeKernel(const float* src, float* dst, int len);
void phaseKernel(const float* srcComplex, float* dst, int len);
void maxKernel(const float* src, int len, float* max);
void minKernel(const float* src, int len, float* min);
void maxEveryKernel(const float* src, float* srcDst, int len);
void expKernel(const float* src, float* dst, int len);
// count 1 to 256; returns 0, 2 (the first special input was +0) or 4 (negative).
int lnKernel(float* srcDst, int count);
void sumFast(const float* src, int len, double* sum);
void sumAccurate(const float* src, int len, double* sum);
// The sum by the hint's accumulation, rounded to float.
double sumKernel(const float* src, int len, int hint);
float meanKernel(const float* src, int len, int hint);
void stdDevKernel(const float* src, int len, float* result, int hint);
void blockMaxKernel(const float* src, int n, float* out);
void blockMinKernel(const float* src, int n, float* out);
int findValueIndex(const float* src, const float* value);
}  // namespace sse3

}  // namespace simd
