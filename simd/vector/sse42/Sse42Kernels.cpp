// The SSE4.2 build's own kernels (compiled for SSE4.2; the SSE3 build has its own copies).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse42 {

constexpr bool kSqrtPrefetchWhenAligned = false;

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

}  // namespace sse42
}  // namespace simd
