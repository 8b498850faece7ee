// The SSE4.2 build's mean and standard deviation.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse42 {

#include "simd/vector/sse/SseVocabulary.inl"
#include "simd/vector/sse/MeanStdDevFormulas.inl"
#include "simd/vector/sse/MeanStdDevSse.inl"

}  // namespace sse42
}  // namespace simd
