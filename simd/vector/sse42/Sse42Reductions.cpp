// The SSE4.2 build's dot product, L2 norm and packed-spectrum product.
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse42 {

#include "simd/vector/sse/SseVocabulary.inl"

namespace {
inline void finishKernel() {}
}  // namespace

#include "simd/vector/sse/DotProductBody.inl"
#include "simd/vector/sse/DotMisalignedByteShift.inl"

}  // namespace sse42
}  // namespace simd
