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

// The AVX build: the NaN for a zero divisor over a zero or NaN dividend is 0x7FBFFFFF.
// sinCos checks the length (-6) before the pointers (-8). Blocks of eight within +-10000 take
// a reduction by pi in double precision; a block holding a larger element takes a table
// method fed by the bits of 1/(2 pi), correct up to the largest float. An infinite element
// also raises the invalid flag. Runs under the caller's rounding and flush modes.
namespace avx {
#include "simd/vector/EntriesOfEveryBuild.inl"
// srcDst[i] = value + srcDst[i]; adding +0 or -0 leaves the array untouched.
Status addConstInPlace(float value, float* srcDst, int len);
Status addInPlace(const float* src, float* srcDst, int len);       // srcDst += src
Status subtractInPlace(const float* src, float* srcDst, int len);  // srcDst -= src
Status multiplyInPlace(const float* src, float* srcDst, int len);  // srcDst *= src
Status addProduct(const float* a, const float* b, float* srcDst, int len);  // srcDst += a*b
// Non-temporal stores for a block above 2 MB that is larger than the largest cache.
void* zeroBytesStreaming(void* dst, int bytes);
void copyBytes(const void* src, void* dst, int bytes);       // areas must not overlap
void copyBytesLarge(const void* src, void* dst, int bytes);  // string moves; no overlap
}  // namespace avx

// The SSE builds: the NaN for a zero divisor over a zero or NaN dividend is 0x7FC00000, and a
// block holding a zero divisor is computed with true divisions. sinCos checks its pointers
// (cosOut, sinOut, src) before the length; blocks of eight within +-10000 reduce by pi/2 in
// double precision, and every element of any other block (infinities and NaNs included) goes
// through a scalar double-precision routine. It runs with round-to-nearest and no flushing,
// restoring the caller's register.
namespace sse42 {
#include "simd/vector/EntriesOfEveryBuild.inl"
// These five entries, and multiplyConstInPlace's kernel, use nothing beyond SSE2: the SSE3
// and SSE2 levels call them too.
Status addConstInPlace(float value, float* srcDst, int len);
Status addInPlace(const float* src, float* srcDst, int len);
Status subtractInPlace(const float* src, float* srcDst, int len);
Status multiplyInPlace(const float* src, float* srcDst, int len);
Status addProduct(const float* a, const float* b, float* srcDst, int len);
}  // namespace sse42

namespace sse3 {
#include "simd/vector/EntriesOfEveryBuild.inl"
}  // namespace sse3

}  // namespace simd
