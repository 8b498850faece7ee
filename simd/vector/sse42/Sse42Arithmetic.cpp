// The SSE4.2 build's arithmetic entries and kernels. The SSE3 and SSE2 levels call them too,
// so this unit is compiled without SSE3 instructions.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace sse42 {

#include "simd/vector/sse/SseVocabulary.inl"
#include "simd/vector/ArithmeticEntries.inl"

namespace {

// At 11 elements, the shortest length past this limit, a head of at most 3 still leaves 8, so the
// aligned path is sure of one whole block.
constexpr int kScalarOnlyLength = 10;
constexpr int kStreamingPrefetchElements = 262144;  // a body above 1 MB prefetches non-temporally

struct Add {
  static float scalar(float a, float b) { return a + b; }
  static __m128 vector(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
};
struct Multiply {
  static float scalar(float a, float b) { return a * b; }
  static __m128 vector(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
};
// srcDst[i] = srcDst[i] - src[i]: the operands arrive as (src, srcDst).
struct Subtract {
  static float scalar(float s, float d) { return d - s; }
  static __m128 vector(__m128 s, __m128 d) { return _mm_sub_ps(d, s); }
};

template <class Op>
inline void constSingles(float value, float* d, int count) {
  for (int i = 0; i < count; ++i) storeScalar(d + i, Op::scalar(value, loadScalar(d + i)));
}

// Aligned demands that d lie on a 16-byte boundary, since _mm_load_ps and _mm_store_ps fault
// elsewhere. Whole blocks alone are handled; the caller finishes the remainder.
template <class Op, bool Aligned>
inline void constBlocks8(__m128 v, float* d, int blocks) {
  // The limit is strict and counts the blocks alone, without head or tail: 32768 blocks are 262144
  // elements and run without prefetch, 32769 blocks turn it on.
  const bool streamingPrefetch = blocks * 8 > kStreamingPrefetchElements;
  for (int b = 0; b < blocks; ++b, d += 8) {
    // On the last block this address lies past the body, which is allowed because a prefetch is a
    // mere hint and does not fault.
    if (streamingPrefetch) _mm_prefetch(reinterpret_cast<const char*>(d + 8), _MM_HINT_NTA);
    if (Aligned) {
      _mm_store_ps(d, Op::vector(v, _mm_load_ps(d)));
      _mm_store_ps(d + 4, Op::vector(v, _mm_load_ps(d + 4)));
    } else {
      _mm_storeu_ps(d, Op::vector(v, _mm_loadu_ps(d)));
      _mm_storeu_ps(d + 4, Op::vector(v, _mm_loadu_ps(d + 4)));
    }
  }
}

// Scalar up to 10 elements; unaligned blocks of 8 when srcDst is not even 4-byte aligned;
// otherwise a head to 16 bytes and aligned blocks of 8; the rest singly.
template <class Op>
inline void constKernel(float value, float* d, int len) {
  // A zero or negative len also ends here, and the loop in constSingles then touches nothing.
  if (len <= kScalarOnlyLength) return constSingles<Op>(value, d, len);
  const __m128 v = _mm_set1_ps(value);
  // Stepping by whole floats cannot bring an address that is not a multiple of 4 to a 16-byte
  // boundary, so no head is tried here.
  if (!isAligned(d, 4)) {
    constBlocks8<Op, false>(v, d, len / 8);
    return constSingles<Op>(value, d + (len & ~7), len & 7);
  }
  // Floats up to the next 16-byte boundary: an offset of 4 bytes gives 4 - 1 = 3, 12 gives 1, and
  // 0 gives 4, which the mask turns into 0.
  const int head = static_cast<int>((4 - (addressOf(d) & 15) / 4) & 3);
  constSingles<Op>(value, d, head);
  d += head;
  const int rest = len - head;
  constBlocks8<Op, true>(v, d, rest / 8);
  constSingles<Op>(value, d + (rest & ~7), rest & 7);
}

template <class Op>
inline void pairSingles(const float* s, float* d, int count) {
  for (int i = 0; i < count; ++i) storeScalar(d + i, Op::scalar(loadScalar(s + i), loadScalar(d + i)));
}

template <class Op, bool AlignedDst, bool AlignedSrc>
inline void pairBlocks8(const float* s, float* d, int blocks) {
  for (int b = 0; b < blocks; ++b, s += 8, d += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(s) + 64, _MM_HINT_T0);
    const __m128 s0 = AlignedSrc ? _mm_load_ps(s) : _mm_loadu_ps(s);
    const __m128 s1 = AlignedSrc ? _mm_load_ps(s + 4) : _mm_loadu_ps(s + 4);
    if (AlignedDst) {
      _mm_store_ps(d, Op::vector(s0, _mm_load_ps(d)));
      _mm_store_ps(d + 4, Op::vector(s1, _mm_load_ps(d + 4)));
    } else {
      _mm_storeu_ps(d, Op::vector(s0, _mm_loadu_ps(d)));
      _mm_storeu_ps(d + 4, Op::vector(s1, _mm_loadu_ps(d + 4)));
    }
  }
}

// The blocking of constKernel; src is loaded aligned or not by its own alignment.
template <class Op>
inline void pairKernel(const float* s, float* d, int len) {
  if (len <= kScalarOnlyLength) return pairSingles<Op>(s, d, len);
  if (!isAligned(d, 4)) {
    pairBlocks8<Op, false, false>(s, d, len / 8);
    return pairSingles<Op>(s + (len & ~7), d + (len & ~7), len & 7);
  }
  const int head = static_cast<int>((4 - (addressOf(d) & 15) / 4) & 3);
  pairSingles<Op>(s, d, head);
  s += head, d += head;
  const int rest = len - head;
  // The test comes after both pointers have moved by head, because the blocks start there: src is
  // aligned now just when it shared d's offset within 16 bytes at entry.
  if (isAligned(s, 16)) pairBlocks8<Op, true, true>(s, d, rest / 8);
  else pairBlocks8<Op, true, false>(s, d, rest / 8);
  pairSingles<Op>(s + (rest & ~7), d + (rest & ~7), rest & 7);
}

// Product and sum stay two steps like the _mm_mul_ps and _mm_add_ps of the blocks, so an element's
// result does not depend on whether it falls in a block or among the singles.
inline float productPlus(float a, float b, float d) {
  const float product = a * b;  // rounded on its own: no fused multiply-add
  return product + d;
}

// d must be 16-byte aligned in both variants and a may lie anywhere; the template flag concerns b
// alone.
template <bool AlignedB>
inline void addProductBlocks8(const float* a, const float* b, float* d, int blocks) {
  for (int i = 0; i < blocks; ++i, a += 8, b += 8, d += 8) {
    #pragma GCC unroll 8
    for (int v = 0; v < 8; v += 4) {
      const __m128 bv = AlignedB ? _mm_load_ps(b + v) : _mm_loadu_ps(b + v);
      _mm_store_ps(d + v, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a + v), bv), _mm_load_ps(d + v)));
    }
  }
}

inline void addProductSingles(const float* a, const float* b, float* d, int count) {
  for (int i = 0; i < count; ++i)
    storeScalar(d + i, productPlus(loadScalar(a + i), loadScalar(b + i), loadScalar(d + i)));
}

// Head-count blocking: W = 16 bytes, B = 8 elements.
inline void addProductHeadCount(const float* a, const float* b, float* d, int len) {
  const int m = static_cast<int>(addressOf(d) & 15);
  const int head = m == 0 ? 0 : (16 - m) / 4;
  // The threshold follows from the head instead of a fixed length: an aligned d gets its first
  // block at len 8, while an offset of 4 bytes means head 3 and needs len 11. A d off the 4-byte
  // grid is done singly throughout, unlike in pairKernel.
  if (m % 4 != 0 || len < head + 8) return addProductSingles(a, b, d, len);
  addProductSingles(a, b, d, head);
  a += head, b += head, d += head;
  const int rest = len - head;
  if (isAligned(b, 16)) addProductBlocks8<true>(a, b, d, rest / 8);
  else addProductBlocks8<false>(a, b, d, rest / 8);
  const int done = rest & ~7;
  addProductSingles(a + done, b + done, d + done, rest & 7);
}

}  // namespace

// These functions have external linkage so that other builds can call them, as the SSE3 unit does
// with multiplyConstKernel; the entries below take them as template arguments.
void addConstKernel(float value, float* srcDst, int len) { constKernel<Add>(value, srcDst, len); }
void multiplyConstKernel(float value, float* srcDst, int len) { constKernel<Multiply>(value, srcDst, len); }
void addKernel(const float* src, float* srcDst, int len) { pairKernel<Add>(src, srcDst, len); }
void subtractKernel(const float* src, float* srcDst, int len) { pairKernel<Subtract>(src, srcDst, len); }
void multiplyKernel(const float* src, float* srcDst, int len) { pairKernel<Multiply>(src, srcDst, len); }

Status addConstInPlace(float value, float* srcDst, int len) {
  return addConstEntry<addConstKernel>(value, srcDst, len);
}
Status multiplyConstInPlace(float value, float* srcDst, int len) {
  return multiplyConstEntry<multiplyConstKernel>(value, srcDst, len);
}
Status addInPlace(const float* src, float* srcDst, int len) { return pairEntry<addKernel>(src, srcDst, len); }
Status subtractInPlace(const float* src, float* srcDst, int len) { return pairEntry<subtractKernel>(src, srcDst, len); }
Status multiplyInPlace(const float* src, float* srcDst, int len) { return pairEntry<multiplyKernel>(src, srcDst, len); }
Status addProduct(const float* a, const float* b, float* srcDst, int len) {
  return productEntry<addProductHeadCount>(a, b, srcDst, len);
}

}  // namespace sse42
}  // namespace simd
