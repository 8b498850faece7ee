// The SSE builds' search with index from 34 elements (needs ExtremesBody.inl): a plain extreme
// per block of 2048, and a search by bit pattern only in a block that betters the running one.
namespace {

constexpr int kSearchBlock = 2048;

// NaN elements do not count: the accumulators start from the rule's worst value.
template <class Rule>
inline float blockExtreme(const float* src, int n) {
  __m128 a0 = _mm_set1_ps(Rule::worst()), a1 = a0;
  for (int i = 0; i < n; i += 8) {
    a0 = Rule::pick(_mm_load_ps(src + i), a0);
    a1 = Rule::pick(_mm_load_ps(src + i + 4), a1);
  }
  return foldLanes<Rule>(Rule::pick(a0, a1));
}

template <class Rule>
inline void longSearch(const float* src, int len, float* extreme, int* index) {
  float best = loadScalar(src);
  int bestIndex = 0;
  int i = 0;
  for (; i < len && !isAligned(src + i, 16); ++i) scalarRule<Rule>(src, i, i + 1, best, bestIndex);
  if (best == best && isAligned(src + i, 16)) {
    int rest = (len - i) / 8 * 8;
    while (rest > 0) {
      const int block = rest > kSearchBlock ? kSearchBlock : rest;
      float blockBest;
      if (std::is_same<Rule, Larger>::value) blockMaxKernel(src + i, block, &blockBest);
      else blockMinKernel(src + i, block, &blockBest);
      if (Rule::better(blockBest, best)) {
        best = blockBest;
        bestIndex = i + findValueIndex(src + i, &blockBest);
      }
      i += block;
      rest -= block;
    }
  }
  scalarRule<Rule>(src, i, len, best, bestIndex);
  *extreme = best;
  *index = bestIndex;
}

template <class Rule>
inline Status searchWithIndex(const float* src, int len, float* extreme, int* index) {
  if (len <= 33) shortSearch<Rule>(src, len, extreme, index);
  else longSearch<Rule>(src, len, extreme, index);
  finishKernel();
  return statusOk;
}

}  // namespace

void blockMaxKernel(const float* src, int n, float* out) { *out = blockExtreme<Larger>(src, n); }
void blockMinKernel(const float* src, int n, float* out) { *out = blockExtreme<Smaller>(src, n); }

// The first element of the 16-byte aligned block with the bit pattern of *value (present).
int findValueIndex(const float* src, const float* value) {
  const __m128i pattern = _mm_set1_epi32(static_cast<int>(bitsOf(*value)));
  for (int i = 0;; i += 8) {
    const int m0 = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(src + i)), pattern)));
    const int m1 = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(src + i + 4)), pattern)));
    const int mask = m0 | (m1 << 4);
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
}

Status maxWithIndex(const float* src, int len, float* max, int* index) {
  if (src == nullptr || max == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  if (index == nullptr) {  // the maximum alone, as the index-free entry computes it
    maxKernel(src, len, max);
    return statusOk;
  }
  return searchWithIndex<Larger>(src, len, max, index);
}

Status minWithIndex(const float* src, int len, float* min, int* index) {
  if (src == nullptr || min == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  if (index == nullptr) {
    minKernel(src, len, min);
    return statusOk;
  }
  return searchWithIndex<Smaller>(src, len, min, index);
}
