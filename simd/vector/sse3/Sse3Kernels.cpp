// The SSE3 build. It is also the SSE2 level, so it is compiled without SSE3 instructions:
// every SSE3 operation the kernels could use has an SSE2 form with the same result.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse3 {

constexpr bool kSqrtPrefetchWhenAligned = true;

#include "simd/vector/sse/SseVocabulary.inl"
#include "simd/vector/sse/ControlRegister.inl"
#include "simd/vector/sse/ZeroEntry.inl"
#include "simd/vector/sse/ZeroBytesBody.inl"
#include "simd/vector/sse/ThresholdLessBody.inl"
#include "simd/vector/sse/ThresholdGreaterBody.inl"
#include "simd/vector/sse/AbsBody.inl"
#include "simd/vector/sse/DivideBody.inl"
#include "simd/vector/sse/SqrtBody.inl"
#include "simd/vector/sse/SseEntries.inl"
#include "simd/vector/ArithmeticEntries.inl"

// Multiplies through the SSE4.2 build's kernel, which uses nothing beyond SSE2.
Status multiplyConstInPlace(float value, float* srcDst, int len) {
  return multiplyConstEntry<sse42::multiplyConstKernel>(value, srcDst, len);
}

}  // namespace sse3
}  // namespace simd
