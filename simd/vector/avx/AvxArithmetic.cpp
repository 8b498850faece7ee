// The AVX build's zero, threshold and elementwise entries.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace avx {

#include "simd/vector/sse/SseVocabulary.inl"
#include "simd/vector/sse/ZeroEntry.inl"
#include "simd/vector/ArithmeticEntries.inl"

// The less-than kernel is the 128-bit code of the SSE builds, VEX-encoded here.
#include "simd/vector/sse/ThresholdLessBody.inl"

namespace {

// Zeroes, thresholds and combines float arrays in place with 256-bit code. The constant, pair,
// absolute-value and greater-than operations go through headCount, which splits the array by the
// destination's address and calls back for single elements or blocks of 16; both callbacks apply
// the same formula, so a result does not depend on where its element falls. The product-sum splits
// for itself, on 64-byte boundaries, and covers its ends with masked lanes instead of scalars. The
// 256-bit kernels end with _mm256_zeroupper, which spares later legacy SSE code the penalty for
// dirty upper register halves.
constexpr int kHeadCountAlignment = 32;
constexpr int kHeadCountBlock = 16;
constexpr int kStreamingZeroBytes = 2097152;
constexpr long long kPrefetchThresholdBytes = 32768;
constexpr int kPrefetchDistance = 256;

// Head-count blocking (W = 32 bytes, B = 16 elements) for dst[i] = op(i-th operands):
// everything singly when the destination is not 4-byte aligned or the array is too short for
// one block after the head; else the head singly, blocks of 16 on the 32-byte boundary, and the
// rest singly. scalar(i) handles element i; block(i) the 16 elements from i.
template <class Scalar, class Block>
inline void headCount(const float* dst, int len, Scalar scalar, Block block) {
  // An address 20 bytes past a boundary gives m = 20 and a head of 3. With len = 40, end is 40 -
  // 37 % 16 = 35: blocks start at 3 and 19, and elements 35 to 39 go singly.
  const int m = static_cast<int>(addressOf(dst) % kHeadCountAlignment);
  const int head = m == 0 ? 0 : (kHeadCountAlignment - m) / 4;
  // The length test also protects the head loop below, which runs to head without looking at len.
  if (m % 4 != 0 || len < head + kHeadCountBlock) {
    for (int i = 0; i < len; ++i) scalar(i);
    return;
  }
  for (int i = 0; i < head; ++i) scalar(i);
  const int end = len - (len - head) % kHeadCountBlock;
  for (int i = head; i < end; i += kHeadCountBlock) block(i);
  for (int i = end; i < len; ++i) scalar(i);
}

struct Add {
  static float scalar(float a, float b) { return a + b; }
  static __m256 vector(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
};
struct Multiply {
  static float scalar(float a, float b) { return a * b; }
  static __m256 vector(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
};
// Subtraction does not commute, so this struct swaps its operands itself and pairInPlace can pass
// the source first for every operation.
struct Subtract {  // operands arrive as (src, srcDst)
  static float scalar(float s, float d) { return d - s; }
  static __m256 vector(__m256 s, __m256 d) { return _mm256_sub_ps(d, s); }
};

// The aligned loads and stores rely on headCount starting each block on a 32-byte boundary of d;
// an unaligned address there would fault.
template <class Op>
inline void constInPlace(float value, float* d, int len) {
  const __m256 v = _mm256_set1_ps(value);
  headCount(
      d, len, [&](int i) { storeScalar(d + i, Op::scalar(value, loadScalar(d + i))); },
      [&](int i) {
        _mm256_store_ps(d + i, Op::vector(v, _mm256_load_ps(d + i)));
        _mm256_store_ps(d + i + 8, Op::vector(v, _mm256_load_ps(d + i + 8)));
      });
  _mm256_zeroupper();
}

// Only d is known to be aligned inside a block, so s is read with unaligned loads. Both operands
// are loaded before the store, which keeps s equal to d correct.
template <class Op>
inline void pairInPlace(const float* s, float* d, int len) {
  headCount(
      d, len, [&](int i) { storeScalar(d + i, Op::scalar(loadScalar(s + i), loadScalar(d + i))); },
      [&](int i) {
        _mm256_store_ps(d + i, Op::vector(_mm256_loadu_ps(s + i), _mm256_load_ps(d + i)));
        _mm256_store_ps(d + i + 8, Op::vector(_mm256_loadu_ps(s + i + 8), _mm256_load_ps(d + i + 8)));
      });
  _mm256_zeroupper();
}

// Lanes 0 to count-1 of an 8-lane mask.
inline __m256i laneMask(int count) {
  // Lane i is set when count > i: a count of 3 sets lanes 0, 1 and 2 and clears the other five.
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i limit = _mm256_set1_epi32(count);
  // No 256-bit integer compare without AVX2: compare the halves.
  const __m128i lo = _mm_cmpgt_epi32(_mm256_castsi256_si128(limit), _mm256_castsi256_si128(index));
  const __m128i hi = _mm_cmpgt_epi32(_mm256_castsi256_si128(limit), _mm256_extractf128_si256(index, 1));
  return _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Multiplication and addition stay separate so that two roundings take place; a fused multiply-add
// rounds once and could change the last bit.
inline __m256 productPlus(__m256 a, __m256 b, __m256 d) { return _mm256_add_ps(_mm256_mul_ps(a, b), d); }

inline void addProduct8(const float* a, const float* b, float* d) {
  _mm256_storeu_ps(d, productPlus(_mm256_loadu_ps(a), _mm256_loadu_ps(b), _mm256_loadu_ps(d)));
}

// Masked-off lanes are neither read from nor written to memory, so a count below 8 cannot touch
// anything past the array. Those lanes load as zero and compute 0 * 0 + 0, which raises no
// floating-point exception.
inline void addProductMasked(const float* a, const float* b, float* d, int count) {
  const __m256i mask = laneMask(count);
  const __m256 r = productPlus(_mm256_maskload_ps(a, mask), _mm256_maskload_ps(b, mask), _mm256_maskload_ps(d, mask));
  _mm256_maskstore_ps(d, mask, r);
}

// The distance is in bytes, hence the cast. A prefetch is only a hint and does not fault, so the
// address may lie beyond the end of the array.
inline void prefetch(const float* p, int distanceBytes) {
  _mm_prefetch(reinterpret_cast<const char*>(p) + distanceBytes, _MM_HINT_T0);
}

}  // namespace

Status zero(float* dst, int len) {
  if (dst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  zeroFloats(dst, len, [](float* p, int bytes) {
    // The comparison is strict: exactly 2097152 bytes, or 524288 floats, still takes the ordinary
    // stores.
    if (bytes > kStreamingZeroBytes) zeroBytesStreaming(p, bytes);
    else zeroBytes(p, bytes);
  });
  return statusOk;
}

Status thresholdLessThanValue(float* srcDst, int len, float level, float value) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  thresholdLessThanValueKernel(srcDst, srcDst, len, &level, &value);
  _mm256_zeroupper();
  return statusOk;
}

// Writes value only into the lanes above level; other lanes are not stored at all.
Status thresholdGreaterThanValue(float* srcDst, int len, float level, float value) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  float* d = srcDst;
  const __m256 lv = _mm256_set1_ps(level);
  const __m256 vv = _mm256_set1_ps(value);
  headCount(
      d, len,
      [&](int i) {
        if (loadScalar(d + i) > level) storeScalar(d + i, value);
      },
      [&](int i) {
        // The ordered comparison is false for NaN, as is the scalar test above, so NaN elements
        // stay as they are. With level 1 and value 0, {0.5, 2, NaN, 1} becomes {0.5, 0, NaN, 1}.
        const __m256 m0 = _mm256_cmp_ps(lv, _mm256_load_ps(d + i), _CMP_LT_OQ);
        const __m256 m1 = _mm256_cmp_ps(lv, _mm256_load_ps(d + i + 8), _CMP_LT_OQ);
        _mm256_maskstore_ps(d + i, _mm256_castps_si256(m0), vv);
        _mm256_maskstore_ps(d + i + 8, _mm256_castps_si256(m1), vv);
      });
  _mm256_zeroupper();
  return statusOk;
}

Status addConstInPlace(float value, float* srcDst, int len) {
  return addConstEntry<constInPlace<Add>>(value, srcDst, len);
}
Status multiplyConstInPlace(float value, float* srcDst, int len) {
  return multiplyConstEntry<constInPlace<Multiply>>(value, srcDst, len);
}
Status addInPlace(const float* src, float* srcDst, int len) { return pairEntry<pairInPlace<Add>>(src, srcDst, len); }
Status subtractInPlace(const float* src, float* srcDst, int len) {
  return pairEntry<pairInPlace<Subtract>>(src, srcDst, len);
}
Status multiplyInPlace(const float* src, float* srcDst, int len) {
  return pairEntry<pairInPlace<Multiply>>(src, srcDst, len);
}

Status absInPlace(float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  float* d = srcDst;
  // Clearing the sign bit turns -0 into +0 and keeps a NaN's payload, with no arithmetic that
  // could raise an exception.
  const __m256 bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  headCount(
      d, len,
      [&](int i) {
        std::uint32_t u;
        // The bits are copied through memcpy because headCount also sends arrays that are not
        // 4-byte aligned down this path.
        std::memcpy(&u, d + i, 4);
        u &= 0x7FFFFFFFu;
        std::memcpy(d + i, &u, 4);
      },
      [&](int i) {
        _mm256_store_ps(d + i, _mm256_and_ps(bits, _mm256_load_ps(d + i)));
        _mm256_store_ps(d + i + 8, _mm256_and_ps(bits, _mm256_load_ps(d + i + 8)));
      });
  _mm256_zeroupper();
  return statusOk;
}

void addProductKernel(const float* a, const float* b, float* d, int len, int distanceA, int distanceB,
                      int distanceSrcDst) {
  // Head up to the destination's 64-byte boundary: a block of 8, then masked lanes.
  if ((addressOf(d) & 0x3C) != 0) {
    // A destination 20 bytes into its 64 is at float 5, so h = 11: one block of 8 and 3 masked
    // lanes. Clamping to len keeps short arrays in bounds.
    int h = 16 - static_cast<int>((addressOf(d) / 4) % 16);
    if (h > len) h = len;
    len -= h;
    if (h >= 8) addProduct8(a, b, d), a += 8, b += 8, d += 8, h -= 8;
    if (h > 0) addProductMasked(a, b, d, h), a += h, b += h, d += h;
  }
  const bool prefetching = distanceA != 0 || distanceB != 0 || distanceSrcDst != 0;
  if (prefetching && isAligned(a, 32) && isAligned(b, 32)) {
    // A step covers 64 bytes of each array, one cache line, so one prefetch per array is enough;
    // the 32-element loop below needs two.
    for (; len >= 16; len -= 16, a += 16, b += 16, d += 16) {
      prefetch(a, distanceA), prefetch(b, distanceB), prefetch(d, distanceSrcDst);
      addProduct8(a, b, d), addProduct8(a + 8, b + 8, d + 8);
    }
  } else {
    for (; len >= 32; len -= 32, a += 32, b += 32, d += 32) {
      if (prefetching) {
        prefetch(a, distanceA), prefetch(a, distanceA + 64);
        prefetch(b, distanceB), prefetch(b, distanceB + 64);
        prefetch(d, distanceSrcDst), prefetch(d, distanceSrcDst + 64);
      }
      #pragma GCC unroll 8
      for (int i = 0; i < 32; i += 8) addProduct8(a + i, b + i, d + i);
    }
    // Either branch must leave fewer than 16 elements, because what follows handles one block of 8
    // and at most 7 masked lanes.
    if (len >= 16) {
      addProduct8(a, b, d), addProduct8(a + 8, b + 8, d + 8);
      a += 16, b += 16, d += 16, len -= 16;
    }
  }
  if (len >= 8) addProduct8(a, b, d), a += 8, b += 8, d += 8, len -= 8;
  if (len > 0) addProductMasked(a, b, d, len);
  _mm256_zeroupper();
}

void addProductWithPrefetch(const float* a, const float* b, float* srcDst, int len) {
  // Three arrays of 4-byte floats make 12 bytes per element, so prefetching starts at 2731
  // elements (32772 bytes). The long long factor keeps the product from overflowing int for
  // lengths above 178956970.
  const int distance = 12ll * len > kPrefetchThresholdBytes ? kPrefetchDistance : 0;
  addProductKernel(a, b, srcDst, len, distance, distance, distance);
}

Status addProduct(const float* a, const float* b, float* srcDst, int len) {
  return productEntry<addProductWithPrefetch>(a, b, srcDst, len);
}

}  // namespace avx
}  // namespace simd
