// The SSE4.2 build's extremes.
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse42 {

#include "simd/vector/sse/SseVocabulary.inl"

namespace {
constexpr std::uintptr_t kShortSearchAlignment = 16;
inline void finishKernel() {}
}  // namespace

#include "simd/vector/sse/ExtremesBody.inl"
#include "simd/vector/sse/ExtremesLongSse.inl"

}  // namespace sse42
}  // namespace simd
