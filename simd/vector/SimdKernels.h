#pragma once
// The kernels behind the entries of SimdVector.h, for tests and benchmarks. They assume
// valid pointers and a positive length.
#include "simd/vector/SimdVector.h"

namespace simd {

// The logarithm's scratch area for one block of up to 256 elements: per group of eight body
// elements, their eight exponents, then their eight reduced values, as the first pass leaves
// them for the second.
struct LnScratch {
  struct Group {
    alignas(16) std::int32_t k[8];
    alignas(16) float s[8];
  };
  Group groups[32];
};

// Two single-precision partial sums: the lanes {G0 + G2, G1 + G3} of a block sum.
struct FloatPair {
  float first;
  float second;
};

namespace avx {
#include "simd/vector/KernelsOfEveryBuild.inl"
void addProductWithPrefetch(const float* a, const float* b, float* srcDst, int len);
void addProductKernel(const float* a, const float* b, float* srcDst, int len, int distanceA,
                      int distanceB, int distanceSrcDst);
void maxWithIndexKernel(const float* src, int len, float* max, int* index);
void minWithIndexKernel(const float* src, int len, float* min, int* index);
// The scalar finish of sinCos for an infinite (returns 19) or NaN element (returns 0).
int sinCosAccurate(const float* x, float* sinOut, float* cosOut);
}  // namespace avx

namespace sse42 {
#include "simd/vector/KernelsOfEveryBuild.inl"
#include "simd/vector/KernelsOfSseBuilds.inl"
// The arithmetic kernels the SSE3 build borrows: nothing beyond SSE2.
void addConstKernel(float value, float* srcDst, int len);
void multiplyConstKernel(float value, float* srcDst, int len);
void addKernel(const float* src, float* srcDst, int len);
void subtractKernel(const float* src, float* srcDst, int len);
void multiplyKernel(const float* src, float* srcDst, int len);
}  // namespace sse42

namespace sse3 {
#include "simd/vector/KernelsOfEveryBuild.inl"
#include "simd/vector/KernelsOfSseBuilds.inl"
}  // namespace sse3

}  // namespace simd
