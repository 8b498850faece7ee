#pragma once
// The vector kernel library: operations on float arrays, built three times for three
// instruction sets (simd::avx, simd::sse42, simd::sse3; the last also runs at the SSE2 level).
// The foundation picks one build per process; the real-FFT kernels call multiplyConstInPlace,
// the memory kernels and the aligned allocation directly.
//
// Conventions of every entry:
// - Operations that update an array take the other operands first and the updated array
//   (srcDst) after them; a source may be the same array as srcDst.
// - Pointers are tested first, in argument order, then the length (element count, int);
//   an error returns before anything is written (see SimdStatus.h).
// - No pointer needs any alignment; alignment only picks the code path.
// - Every element's result in the elementwise operations is one IEEE single-precision
//   operation (two for addProduct: the product is rounded before the addition); division
//   and square root use estimates with Newton steps and say so below.
#include <cstdint>

#include "simd/vector/AlignedMemory.h"
#include "simd/vector/CpuFeatures.h"
#include "simd/vector/SimdStatus.h"

namespace simd {

namespace avx {
// Fills len floats with +0.
Status zero(float* dst, int len);
// Each element below level, and every NaN, becomes value; others keep their bits.
Status thresholdLessThanValue(float* srcDst, int len, float level, float value);
// Each element above level becomes value; NaN elements stay.
Status thresholdGreaterThanValue(float* srcDst, int len, float level, float value);
// srcDst[i] = value + srcDst[i]; adding +0 or -0 leaves the array untouched.
Status addConstInPlace(float value, float* srcDst, int len);
// srcDst[i] = value * srcDst[i]; value 1 leaves the array untouched; value +0 or -0 fills it
// with +0 (infinities and NaNs included), as scaling by zero must give zero.
Status multiplyConstInPlace(float value, float* srcDst, int len);
Status addInPlace(const float* src, float* srcDst, int len);       // srcDst += src
Status subtractInPlace(const float* src, float* srcDst, int len);  // srcDst -= src
Status multiplyInPlace(const float* src, float* srcDst, int len);  // srcDst *= src
Status addProduct(const float* a, const float* b, float* srcDst, int len);  // srcDst += a*b
// srcDst /= divisor. Estimate and two correction terms (within two units in the last place);
// a zero divisor gives the infinity of the dividend's sign, or the NaN 0x7FBFFFFF for a zero
// or NaN dividend, and the warning 6.
Status divideInPlace(const float* divisor, float* srcDst, int len);
Status divide(const float* divisor, const float* dividend, float* dst, int len);
// Square root; long runs of ordinary values by estimate and Newton step (a few units in the
// last place), everything else exact. A negative element gives NaN and the warning 3.
Status sqrtInPlace(float* srcDst, int len);
Status absInPlace(float* srcDst, int len);  // clears every sign bit
// *result = sum of a[i]*b[i] in single-precision partial sums, in an order fixed by the
// length and the alignment of the arrays.
Status dotProduct(const float* a, const float* b, int len, float* result);
// *result = the correctly rounded square root of the sum of squares (no scaling: elements
// above about 1.8e19 give +infinity).
Status normL2(const float* src, int len, float* result);
// srcDst = srcDst x src for packed real-FFT spectra of len floats: element 0 (and element 1
// when len is even) real, the rest (re, im) pairs.
Status multiplyPackedInPlace(const float* src, float* srcDst, int len);
// dst[i] = |pair i| of interleaved (re, im) pairs; estimate and Newton step (within about
// 2^-20 relative) unless the group of eight holds a zero, subnormal, NaN or infinite sum of
// squares, which takes exact roots. May run in place.
Status magnitude(const float* srcComplex, float* dst, int len);
// dst[i] = atan2(im, re) of pair i in [-pi, pi] by a rational arctangent (within about 5e-7);
// zero, infinite and NaN components take fixed results ((+inf, finite) gives +0, a NaN gives
// a NaN with a clear sign bit). Clears the invalid and underflow flags on return.
Status phase(const float* srcComplex, float* dst, int len);
// The largest element and the first index holding it (ordered strict comparison: a NaN
// element never wins, a NaN in element 0 is the result with index 0). A null index computes
// the maximum alone.
Status maxWithIndex(const float* src, int len, float* max, int* index);
Status minWithIndex(const float* src, int len, float* min, int* index);
Status max(const float* src, int len, float* max);
Status min(const float* src, int len, float* min);
// srcDst[i] = src[i] where src[i] > srcDst[i] (a NaN in srcDst stays, one in src is ignored).
Status maxEveryInPlace(const float* src, float* srcDst, int len);
// e^x: a Pade approximant with a refined reciprocal (within a few units in the last place);
// +0 at or below -87.3365, +infinity above 88.7228. Clears the invalid, denormal,
// zero-divide, overflow and underflow flags of the control register on return.
Status expInPlace(float* srcDst, int len);
// ln x: +0 gives -infinity and the warning 7, a negative value (-0 included) the NaN
// 0xFFC00000 and the warning 8; the first such element in array order decides.
Status lnInPlace(float* srcDst, int len);
// The mean, its sum rounded to float before the division; hint 1 sums in single-precision
// lanes carried into double once per block, any other hint in double.
Status mean(const float* src, int len, float* result, int hint);
// sqrt((n Sxx - Sx^2) / ((n - 1) n)) in double, +0 unless the numerator is positive; len >= 2.
Status stdDev(const float* src, int len, float* result, int hint);

// Memory kernels: bytes > 0 and valid pointers are the caller's duty.
void* zeroBytes(void* dst, int bytes);
// Non-temporal stores for a block above 2 MB that is larger than the largest cache.
void* zeroBytesStreaming(void* dst, int bytes);
void copyBytes(const void* src, void* dst, int bytes);       // areas must not overlap
void copyBytesLarge(const void* src, void* dst, int bytes);  // string moves; no overlap
}  // namespace avx

namespace sse42 {
Status zero(float* dst, int len);
Status thresholdLessThanValue(float* srcDst, int len, float level, float value);
Status thresholdGreaterThanValue(float* srcDst, int len, float level, float value);
// The following five entries, and multiplyConstInPlace's kernel, use nothing beyond SSE2:
// the SSE3 and SSE2 levels call them too.
Status addConstInPlace(float value, float* srcDst, int len);
Status addInPlace(const float* src, float* srcDst, int len);
Status subtractInPlace(const float* src, float* srcDst, int len);
Status multiplyInPlace(const float* src, float* srcDst, int len);
Status addProduct(const float* a, const float* b, float* srcDst, int len);
Status multiplyConstInPlace(float value, float* srcDst, int len);
// As the AVX build, but the NaN for a zero divisor over a zero or NaN dividend is 0x7FC00000,
// and a block holding a zero divisor is computed with true divisions.
Status divideInPlace(const float* divisor, float* srcDst, int len);
Status divide(const float* divisor, const float* dividend, float* dst, int len);
Status sqrtInPlace(float* srcDst, int len);
Status absInPlace(float* srcDst, int len);
Status dotProduct(const float* a, const float* b, int len, float* result);
Status normL2(const float* src, int len, float* result);
Status multiplyPackedInPlace(const float* src, float* srcDst, int len);
Status magnitude(const float* srcComplex, float* dst, int len);
Status phase(const float* srcComplex, float* dst, int len);
Status maxWithIndex(const float* src, int len, float* max, int* index);
Status minWithIndex(const float* src, int len, float* min, int* index);
Status max(const float* src, int len, float* max);
Status min(const float* src, int len, float* min);
Status maxEveryInPlace(const float* src, float* srcDst, int len);
Status expInPlace(float* srcDst, int len);
Status lnInPlace(float* srcDst, int len);
Status mean(const float* src, int len, float* result, int hint);
Status stdDev(const float* src, int len, float* result, int hint);
void* zeroBytes(void* dst, int bytes);
}  // namespace sse42

namespace sse3 {
Status zero(float* dst, int len);
Status thresholdLessThanValue(float* srcDst, int len, float level, float value);
Status thresholdGreaterThanValue(float* srcDst, int len, float level, float value);
Status multiplyConstInPlace(float value, float* srcDst, int len);
Status divideInPlace(const float* divisor, float* srcDst, int len);
Status divide(const float* divisor, const float* dividend, float* dst, int len);
Status sqrtInPlace(float* srcDst, int len);
Status absInPlace(float* srcDst, int len);
Status dotProduct(const float* a, const float* b, int len, float* result);
Status normL2(const float* src, int len, float* result);
Status multiplyPackedInPlace(const float* src, float* srcDst, int len);
Status magnitude(const float* srcComplex, float* dst, int len);
Status phase(const float* srcComplex, float* dst, int len);
Status maxWithIndex(const float* src, int len, float* max, int* index);
Status minWithIndex(const float* src, int len, float* min, int* index);
Status max(const float* src, int len, float* max);
Status min(const float* src, int len, float* min);
Status maxEveryInPlace(const float* src, float* srcDst, int len);
Status expInPlace(float* srcDst, int len);
Status lnInPlace(float* srcDst, int len);
Status mean(const float* src, int len, float* result, int hint);
Status stdDev(const float* src, int len, float* result, int hint);
void* zeroBytes(void* dst, int bytes);
}  // namespace sse3

}  // namespace simd
