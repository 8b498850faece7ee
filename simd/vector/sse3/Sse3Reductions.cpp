// The SSE3 build's dot product, L2 norm, packed-spectrum product, magnitude, phase, exponential and
// logarithm, without SSE3 instructions so that the SSE2 level runs them too (the SSE2 forms of
// the duplicate-moves and the alternating subtract-add give the same results).
#include <emmintrin.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <utility>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse3 {

#include "simd/vector/sse/SseVocabulary.inl"

namespace {
inline void finishKernel() {}
}  // namespace

#include "simd/vector/sse/DotProductBody.inl"
#include "simd/vector/sse/MagnitudeBody.inl"
#include "simd/vector/sse/ExpLnBody.inl"
#include "simd/vector/sse/PhaseBody.inl"
#include "simd/vector/sse/DotMisalignedSse2.inl"

}  // namespace sse3
}  // namespace simd
