// The SSE4.2 build's sine and cosine; the body uses SSE2 operations only.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"
#include "simd/vector/SinCosTables.h"

namespace simd {
namespace sse42 {

#include "simd/vector/sse/SinCosBody.inl"

}  // namespace sse42
}  // namespace simd
