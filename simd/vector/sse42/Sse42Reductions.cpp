// The SSE4.2 build's dot product, L2 norm, packed-spectrum product, magnitude, phase, exponential
// and logarithm.
#include <immintrin.h>

#include <cstdint>
#include <cmath>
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
#include "simd/vector/sse/MagnitudeBody.inl"
#include "simd/vector/sse/ExpLnBody.inl"
#include "simd/vector/sse/PhaseBody.inl"
#include "simd/vector/sse/DotMisalignedByteShift.inl"

}  // namespace sse42
}  // namespace simd
