// The SSE3 build's extremes, without SSE3 instructions so that the SSE2 level runs them too.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse3 {

#include "simd/vector/sse/SseVocabulary.inl"

namespace {
constexpr std::uintptr_t kShortSearchAlignment = 16;
inline void finishKernel() {}
}  // namespace

#include "simd/vector/sse/ExtremesBody.inl"
#include "simd/vector/sse/ExtremesLongSse.inl"

}  // namespace sse3
}  // namespace simd
