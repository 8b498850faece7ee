// The SSE3 build's mean and standard deviation, without SSE3 instructions so that the
// SSE2 level runs them too.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse3 {

#include "simd/vector/sse/SseVocabulary.inl"
#include "simd/vector/sse/MeanStdDevFormulas.inl"
#include "simd/vector/sse/MeanStdDevSse.inl"

}  // namespace sse3
}  // namespace simd
