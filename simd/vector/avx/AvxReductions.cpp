// The AVX build's dot product, L2 norm, packed-spectrum product, magnitude, exponential and
// logarithm: 128-bit code, with the upper register halves cleared before returning. The phase
// has a 256-bit body of its own (AvxPhase.cpp).
#include <immintrin.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <utility>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace avx {

#include "simd/vector/sse/SseVocabulary.inl"

namespace {
inline void finishKernel() { _mm256_zeroupper(); }
}  // namespace

#include "simd/vector/sse/DotProductBody.inl"
#include "simd/vector/sse/MagnitudeBody.inl"
#include "simd/vector/sse/ExpLnBody.inl"
#include "simd/vector/sse/DotMisalignedByteShift.inl"

}  // namespace avx
}  // namespace simd
