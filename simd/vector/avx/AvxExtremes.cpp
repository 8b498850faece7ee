// The AVX build's extremes: the short search, the extreme alone and the elementwise maximum in
// 128-bit code; from 34 elements an 8-lane search with the lane indexes held as floats.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace avx {

#include "simd/vector/sse/SseVocabulary.inl"

namespace {
constexpr std::uintptr_t kShortSearchAlignment = 32;
inline void finishKernel() { _mm256_zeroupper(); }
}  // namespace

#include "simd/vector/sse/ExtremesBody.inl"

namespace {

// Float lane indexes are exact below 2^24, so the array is searched in chunks well below that
// with an integer base. Every chunk's lanes start from the running extreme, not from the chunk's
// own first element: a NaN there could never be replaced, and the chunk would be lost.
constexpr int kFloatIndexChunk = 1 << 23;

// The lane index of the running extreme while a chunk is searched: below every index of the
// chunk, so between equal values the element found before the chunk wins.
constexpr float kCarriedIndex = -1.0f;

inline __m256 select8(__m256 mask, __m256 x, __m256 y) { return _mm256_or_ps(_mm256_and_ps(mask, x), _mm256_andnot_ps(mask, y)); }

// Lanes 0 to count-1 of an 8-lane mask.
inline __m256 leadingLanes(int count) {
  alignas(32) static const std::int32_t table[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  return _mm256_loadu_ps(reinterpret_cast<const float*>(table + 8 - count));
}

struct Lanes8 {
  __m256 value;
  __m256 index;  // as floats
};

template <class Rule>
inline __m256 better8(__m256 x, __m256 v) {
  return _mm256_cmp_ps(x, v, Rule::isLarger ? _CMP_GT_OQ : _CMP_LT_OQ);
}

template <class Rule>
inline void take(Lanes8& l, __m256 x, __m256 index, __m256 lanesInPlay) {
  const __m256 b = _mm256_and_ps(better8<Rule>(x, l.value), lanesInPlay);
  l.value = select8(b, x, l.value);
  l.index = select8(b, index, l.index);
}

// One chunk (4-byte aligned) against the running extreme best: masked head to 32 bytes, 16 per
// step, one vector of 8, masked tail; then the lanes reduced: the better value, between equals
// the smaller index. Returns the index within the chunk of a strictly better element, or -1
// when none is, best then unchanged.
template <class Rule>
inline int searchChunk(const float* src, int n, float& best) {
  // Two sets of lanes, so that the two vectors of a step do not wait for each other; the
  // reduction over all sixteen gives what one set would.
  Lanes8 l{_mm256_set1_ps(best), _mm256_set1_ps(kCarriedIndex)};
  Lanes8 l2 = l;
  __m256 index = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  int i = 0;
  const int k = static_cast<int>((addressOf(src) & 31) / 4);
  if (k != 0) {
    const int count = 8 - k < n ? 8 - k : n;
    const __m256 mask = leadingLanes(count);
    take<Rule>(l, _mm256_maskload_ps(src, _mm256_castps_si256(mask)), index, mask);
    index = _mm256_add_ps(index, _mm256_set1_ps(static_cast<float>(count)));
    i = count;
  }
  const __m256 eight = _mm256_set1_ps(8.0f), sixteen = _mm256_set1_ps(16.0f);
  for (; n - i >= 16; i += 16) {
    take<Rule>(l, _mm256_load_ps(src + i), index, all);
    take<Rule>(l2, _mm256_load_ps(src + i + 8), _mm256_add_ps(index, eight), all);
    index = _mm256_add_ps(index, sixteen);
  }
  if (n - i >= 8) {
    take<Rule>(l, _mm256_load_ps(src + i), index, all);
    index = _mm256_add_ps(index, eight);
    i += 8;
  }
  if (n - i > 0) {
    const __m256 mask = leadingLanes(n - i);
    take<Rule>(l, _mm256_maskload_ps(src + i, _mm256_castps_si256(mask)), index, mask);
  }
  alignas(32) float value[16], at[16];
  _mm256_store_ps(value, l.value);
  _mm256_store_ps(at, l.index);
  _mm256_store_ps(value + 8, l2.value);
  _mm256_store_ps(at + 8, l2.index);
  float v = value[0], ix = at[0];
  for (int j = 1; j < 16; ++j)
    if (Rule::better(value[j], v) || (value[j] == v && at[j] < ix)) v = value[j], ix = at[j];
  best = v;
  return static_cast<int>(ix);
}

struct Larger8 : Larger {
  static constexpr bool isLarger = true;
};
struct Smaller8 : Smaller {
  static constexpr bool isLarger = false;
};

template <class Rule>
inline void longSearch(const float* src, int len, float* extreme, int* index) {
  float best = loadScalar(src);
  int bestIndex = 0;
  if (best != best || !isAligned(src, 4)) {
    scalarRule<Rule>(src, 1, len, best, bestIndex);
  } else {
    // Element 0 is the running extreme from the start; it is searched again in the first
    // chunk, where it cannot better itself.
    for (int base = 0; base < len; base += kFloatIndexChunk) {
      const int n = len - base < kFloatIndexChunk ? len - base : kFloatIndexChunk;
      const int found = searchChunk<Rule>(src + base, n, best);
      if (found >= 0) bestIndex = base + found;
    }
  }
  *extreme = best;
  *index = bestIndex;
}

template <class Rule, class Rule8>
inline Status searchWithIndex(const float* src, int len, float* extreme, int* index) {
  if (len <= 33) shortSearch<Rule>(src, len, extreme, index);
  else longSearch<Rule8>(src, len, extreme, index);
  finishKernel();
  return statusOk;
}

}  // namespace

void maxWithIndexKernel(const float* src, int len, float* max, int* index) {
  longSearch<Larger8>(src, len, max, index);
  finishKernel();
}
void minWithIndexKernel(const float* src, int len, float* min, int* index) {
  longSearch<Smaller8>(src, len, min, index);
  finishKernel();
}

Status maxWithIndex(const float* src, int len, float* max, int* index) {
  if (src == nullptr || max == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  if (index == nullptr) {  // the maximum alone, as the index-free entry computes it
    maxKernel(src, len, max);
    return statusOk;
  }
  return searchWithIndex<Larger, Larger8>(src, len, max, index);
}

Status minWithIndex(const float* src, int len, float* min, int* index) {
  if (src == nullptr || min == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  if (index == nullptr) {
    minKernel(src, len, min);
    return statusOk;
  }
  return searchWithIndex<Smaller, Smaller8>(src, len, min, index);
}

}  // namespace avx
}  // namespace simd
