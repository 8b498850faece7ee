// Extremes in 128-bit operations (needs SseVocabulary.inl and finishKernel()): the extreme
// without index, the elementwise maximum, and the short search with index. One comparison rule
// decides every path: the running extreme starts as src[0] at index 0 and an element replaces
// it only when it compares strictly better (ordered), so the first index wins among equal
// values, a NaN element never replaces it, and a NaN in element 0 is the result.
namespace {

struct Larger {
  static bool better(float x, float v) { return x > v; }
  static __m128 better(__m128 x, __m128 v) { return _mm_cmpgt_ps(x, v); }
  static __m128 pick(__m128 x, __m128 v) { return _mm_max_ps(x, v); }  // x > v ? x : v
  static float worst() { return -__builtin_inff(); }
};
struct Smaller {
  static bool better(float x, float v) { return x < v; }
  static __m128 better(__m128 x, __m128 v) { return _mm_cmplt_ps(x, v); }
  static __m128 pick(__m128 x, __m128 v) { return _mm_min_ps(x, v); }
  static float worst() { return __builtin_inff(); }
};

template <class Rule>
inline void scalarRule(const float* src, int from, int to, float& best, int& bestIndex) {
  for (int i = from; i < to; ++i) {
    const float x = loadScalar(src + i);
    if (Rule::better(x, best)) best = x, bestIndex = i;
  }
}

// The four lanes folded: every lane holds the rule's result over its share (never a NaN, since
// a NaN in element 0 returns before any vector work), so any pairing gives the extreme.
template <class Rule>
inline float foldLanes(__m128 v) {
  const __m128 pairs = Rule::pick(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)), v);
  return _mm_cvtss_f32(Rule::pick(_mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1)), pairs));
}

// Up to 33 elements: four lanes over src + 1 after a head to the build's alignment, each lane
// keeping the index of its strictly better values; then the smallest index holding the extreme.
template <class Rule>
inline void shortSearch(const float* src, int len, float* extreme, int* index) {
  float best = loadScalar(src);
  int bestIndex = 0;
  const float* p = src + 1;
  const int r = len - 1;
  const int h = isAligned(p, kShortSearchAlignment)
                    ? 0
                    : static_cast<int>((kShortSearchAlignment - (addressOf(p) & (kShortSearchAlignment - 1))) / 4);
  if (best != best || !isAligned(p, 4) || r < h + 8) {
    scalarRule<Rule>(src, 1, len, best, bestIndex);
  } else {
    scalarRule<Rule>(src, 1, 1 + h, best, bestIndex);
    __m128 v = _mm_set1_ps(best);
    __m128i ix = _mm_set1_epi32(bestIndex);
    int i = 1 + h;
    const int steps = (r - h) / 8;
    for (int s = 0; s < steps; ++s, i += 8) {
      const __m128i first = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
      const __m128 x0 = _mm_loadu_ps(src + i), x1 = _mm_loadu_ps(src + i + 4);
      const __m128 b0 = Rule::better(x0, v);
      v = select(b0, x0, v);
      ix = _mm_castps_si128(select(b0, _mm_castsi128_ps(first), _mm_castsi128_ps(ix)));
      const __m128 b1 = Rule::better(x1, v);
      v = select(b1, x1, v);
      ix = _mm_castps_si128(select(b1, _mm_castsi128_ps(_mm_add_epi32(first, _mm_set1_epi32(4))), _mm_castsi128_ps(ix)));
    }
    best = foldLanes<Rule>(v);
    alignas(16) float lanes[4];
    alignas(16) std::int32_t lanesIndex[4];
    _mm_store_ps(lanes, v);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanesIndex), ix);
    bestIndex = 0x7FFFFFFF;
    for (int j = 0; j < 4; ++j)
      if (lanes[j] == best && lanesIndex[j] < bestIndex) bestIndex = lanesIndex[j];
    scalarRule<Rule>(src, i, len, best, bestIndex);
  }
  *extreme = best;
  *index = bestIndex;
}

// The extreme alone: lanes start at src[0]; singles to 16 bytes, one vector to 32 bytes, 16
// per step in four accumulators, four at a time, then the last elements singly.
template <class Rule>
inline float extremeOnly(const float* src, int len) {
  const float first = loadScalar(src);
  if (first != first) return first;
  float best = first;
  int unused = 0;
  int i = 0;
  __m128 acc[4];
  for (auto& a : acc) a = _mm_set1_ps(first);
  if (isAligned(src, 4)) {
    for (; i < len && !isAligned(src + i, 16); ++i) scalarRule<Rule>(src, i, i + 1, best, unused);
    if (len - i >= 4 && !isAligned(src + i, 32)) acc[0] = Rule::pick(_mm_load_ps(src + i), acc[0]), i += 4;
    for (; len - i >= 16; i += 16) {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) acc[k] = Rule::pick(_mm_load_ps(src + i + 4 * k), acc[k]);
    }
    for (; len - i >= 4; i += 4) acc[0] = Rule::pick(_mm_load_ps(src + i), acc[0]);
  } else {
    for (; len - i >= 4; i += 4) acc[0] = Rule::pick(_mm_loadu_ps(src + i), acc[0]);
  }
  const __m128 all = Rule::pick(Rule::pick(acc[0], acc[1]), Rule::pick(acc[2], acc[3]));
  const float lanes = foldLanes<Rule>(all);
  if (Rule::better(lanes, best)) best = lanes;
  scalarRule<Rule>(src, i, len, best, unused);
  return best;
}

}  // namespace

void maxKernel(const float* src, int len, float* max) {
  *max = extremeOnly<Larger>(src, len);
  finishKernel();
}
void minKernel(const float* src, int len, float* min) {
  *min = extremeOnly<Smaller>(src, len);
  finishKernel();
}

// srcDst[i] = src[i] where src[i] > srcDst[i]: a NaN in srcDst stays, a NaN in src is ignored,
// and between -0 and +0 srcDst keeps its own.
void maxEveryKernel(const float* src, float* srcDst, int len) {
  auto one = [](const float* s, float* d) { store1(d, _mm_max_ss(load1(s), load1(d))); };
  int i = 0;
  if (!isAligned(srcDst, 4)) {
    for (; i < len; ++i) one(src + i, srcDst + i);
    return finishKernel();
  }
  const int head = static_cast<int>(((16 - (addressOf(srcDst) & 15)) & 15) / 4);
  if (head <= len)
    for (; i < head; ++i) one(src + i, srcDst + i);
  if (isAligned(srcDst + i, 16)) {
    const bool alignedSrc = isAligned(src + i, 16);
    for (int block = 32; block >= 4; block /= 2) {
      while (len - i >= block) {
        for (int k = 0; k < block; k += 4) {
          const __m128 s = alignedSrc ? _mm_load_ps(src + i + k) : _mm_loadu_ps(src + i + k);
          _mm_store_ps(srcDst + i + k, _mm_max_ps(s, _mm_load_ps(srcDst + i + k)));
        }
        i += block;
        if (block < 32) break;
      }
    }
    if (len - i >= 2) store2(srcDst + i, _mm_max_ps(load2(src + i), load2(srcDst + i))), i += 2;
  }
  for (; i < len; ++i) one(src + i, srcDst + i);
  finishKernel();
}

Status max(const float* src, int len, float* max) {
  if (src == nullptr || max == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  maxKernel(src, len, max);
  return statusOk;
}

Status min(const float* src, int len, float* min) {
  if (src == nullptr || min == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  minKernel(src, len, min);
  return statusOk;
}

Status maxEveryInPlace(const float* src, float* srcDst, int len) {
  if (src == nullptr || srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  maxEveryKernel(src, srcDst, len);
  return statusOk;
}
