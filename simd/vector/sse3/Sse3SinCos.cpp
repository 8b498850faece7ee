// The SSE3 (and SSE2 level) build's sine and cosine; the body uses SSE2 operations only.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"
#include "simd/vector/SinCosTables.h"

namespace simd {
namespace sse3 {

#include "simd/vector/sse/SinCosBody.inl"

}  // namespace sse3
}  // namespace simd
