// The AVX build's phase: eight pairs at a time in 256-bit operations, the rest through the
// 128-bit code of the SSE builds. Each lane takes the very operations the 128-bit code gives
// it, and where that code decides for a group of four at once (a true division when a real
// part is huge or subnormal, or a quotient infinite) each half of the eight decides for its
// own four, so the results equal those of the SSE builds bit for bit.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace avx {

namespace narrow {
#include "simd/vector/sse/SseVocabulary.inl"
namespace {
inline void finishKernel() {}
}  // namespace
#include "simd/vector/sse/PhaseBody.inl"
}  // namespace narrow

namespace {

inline __m256 wide(float v) { return _mm256_set1_ps(v); }

inline __m256 pick(__m256 mask, __m256 x, __m256 y) {
  return _mm256_or_ps(_mm256_and_ps(mask, x), _mm256_andnot_ps(mask, y));
}

// All lanes of the halves whose bit (1: lanes 0-3, 2: lanes 4-7) is set.
inline __m256 halves(int bits) {
  const int lo = (bits & 1) ? -1 : 0, hi = (bits & 2) ? -1 : 0;
  return _mm256_castsi256_ps(_mm256_setr_epi32(lo, lo, lo, lo, hi, hi, hi, hi));
}

// Which halves hold a set lane of an eight-lane movemask.
inline int halvesOf(int laneBits) { return ((laneBits & 0x0F) ? 1 : 0) | ((laneBits & 0xF0) ? 2 : 0); }

inline __m256 refinedReciprocal8(__m256 x) {
  const __m256 r0 = _mm256_rcp_ps(x);
  return _mm256_mul_ps(r0, _mm256_sub_ps(wide(2.0f), _mm256_mul_ps(x, r0)));
}

// The 128-bit phaseGroup over eight lanes.
inline __m256 phaseGroup8(__m256 re, __m256 im, int& specialLanes) {
  const __m256 zero = _mm256_setzero_ps(), one = wide(1.0f), inf = wide(__builtin_inff());
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 reNegative = _mm256_cmp_ps(re, zero, _CMP_LT_OS);
  __m256 are = _mm256_and_ps(re, magnitude), aim = _mm256_and_ps(im, magnitude);
  const __m256 reZero = _mm256_cmp_ps(are, zero, _CMP_EQ_OQ);
  are = pick(reZero, one, are);
  const __m256 reNotFinite = _mm256_cmp_ps(are, inf, _CMP_NLT_US);
  const __m256 imNotFinite = _mm256_cmp_ps(aim, inf, _CMP_NLT_US);
  specialLanes = _mm256_movemask_ps(_mm256_or_ps(_mm256_or_ps(reZero, reNotFinite), imNotFinite));
  are = _mm256_or_ps(are, _mm256_and_ps(reNotFinite, one));
  aim = _mm256_or_ps(aim, _mm256_and_ps(imNotFinite, one));
  const int trueDivision = halvesOf(_mm256_movemask_ps(
      _mm256_or_ps(_mm256_cmp_ps(are, wide(9.999999616903162e+35f), _CMP_NLT_US), _mm256_cmp_ps(are, wide(0x1p-126f), _CMP_LT_OS))));
  __m256 t = _mm256_mul_ps(aim, refinedReciprocal8(are));
  if (trueDivision != 0) t = pick(halves(trueDivision), _mm256_div_ps(aim, are), t);
  const __m256 small = _mm256_cmp_ps(t, one, _CMP_LE_OS);
  __m256 z = t;
  if (_mm256_movemask_ps(small) != 0xFF) {
    const int infinite = halvesOf(_mm256_movemask_ps(_mm256_cmp_ps(t, inf, _CMP_EQ_OQ)));
    __m256 folded = refinedReciprocal8(t);
    if (infinite != 0) folded = pick(halves(infinite), _mm256_div_ps(one, t), folded);
    z = pick(small, t, folded);
  }
  const __m256 w = _mm256_mul_ps(z, z);
  const __m256 n = _mm256_mul_ps(
      z, _mm256_add_ps(
             _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(wide(0.008561189286410809f), w), wide(0.2805045545101166f)), w),
                                         wide(1.1202340126037598f)),
                           w),
             one));
  const __m256 d = _mm256_add_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(wide(0.049017589539289474f), w), wide(0.5650309920310974f)), w),
                                  wide(1.4535671472549438f)),
                    w),
      one);
  const __m256 a = _mm256_mul_ps(n, refinedReciprocal8(d));
  const __m256 theta = pick(small, a, _mm256_sub_ps(wide(1.5707963705062866f), a));
  const __m256 phi = pick(reNegative, _mm256_sub_ps(wide(3.1415927410125732f), theta), theta);
  return _mm256_or_ps(phi, _mm256_and_ps(im, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)))));
}

// Eight pairs from src (16 floats) to dst (8 floats); in place is safe, as in the 128-bit code.
inline void phaseEight(const float* src, float* dst) {
  // Pairs 0-1 and 4-5 in one register, 2-3 and 6-7 in the other, so that the shuffle leaves
  // the real and imaginary parts in order.
  const __m256 v0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src)), _mm_loadu_ps(src + 8), 1);
  const __m256 v1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + 4)), _mm_loadu_ps(src + 12), 1);
  const __m256 re = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 im = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
  int special = 0;
  const __m256 result = phaseGroup8(re, im, special);
  if (special == 0) {
    _mm256_storeu_ps(dst, result);
    return;
  }
  alignas(32) float held[8];
  _mm256_store_ps(held, result);
  for (int i = 0; i < 8; ++i) {
    const float value =
        (special & (1 << i)) ? narrow::specialPhase(narrow::loadScalar(src + 2 * i), narrow::loadScalar(src + 2 * i + 1)) : held[i];
    narrow::storeScalar(dst + i, value);
  }
}

}  // namespace

void phaseKernel(const float* srcComplex, float* dst, int len) {
  int i = 0;
  for (; len - i >= 8; i += 8) phaseEight(srcComplex + 2 * i, dst + i);
  if (len > i) {
    narrow::phaseKernel(srcComplex + 2 * i, dst + i, len - i);
  } else {
    const unsigned csr = _mm_getcsr();
    if (csr & 0x11u) _mm_setcsr(csr & 0xFFEEu);
  }
  _mm256_zeroupper();
}

Status phase(const float* srcComplex, float* dst, int len) {
  if (srcComplex == nullptr || dst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  phaseKernel(srcComplex, dst, len);
  return statusOk;
}

}  // namespace avx
}  // namespace simd
