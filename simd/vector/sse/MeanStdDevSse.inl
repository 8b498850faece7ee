// Mean and standard deviation of the SSE builds (needs SseVocabulary.inl and
// MeanStdDevFormulas.inl): fast sums in single-precision lanes carried into double once per
// block (32768 elements for the sum, 1024 for the standard deviation), accurate sums in
// double lanes. The horizontal additions pair the lanes as their SSE3 forms would.
namespace {

constexpr int kSumBlock = 32768;
constexpr int kStdDevBlock = 1024;

inline __m128d lowPair(__m128 v) { return _mm_cvtps_pd(v); }
inline __m128d highPair(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
inline double laneSum(__m128d v) { return _mm_cvtsd_f64(_mm_add_sd(v, _mm_unpackhi_pd(v, v))); }

// ((l0 + l1) + (l2 + l3)) of one vector.
inline float pairwise(__m128 v) {
  const __m128 pairs = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));  // l0+l1, ., l2+l3, .
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
}

// {G0 + G2, G1 + G3} of a block of count elements: 16 per step in four vectors, then groups
// of four, two (lanes 0-1) and one (lane 0).
template <bool Aligned>
inline FloatPair blockLanes(const float* src, int count) {
  __m128 f0 = _mm_setzero_ps(), f1 = f0, f2 = f0, f3 = f0;
  int i = 0;
  for (; count - i >= 16; i += 16) {
    f0 = _mm_add_ps(f0, Aligned ? _mm_load_ps(src + i) : _mm_loadu_ps(src + i));
    f1 = _mm_add_ps(f1, Aligned ? _mm_load_ps(src + i + 4) : _mm_loadu_ps(src + i + 4));
    f2 = _mm_add_ps(f2, Aligned ? _mm_load_ps(src + i + 8) : _mm_loadu_ps(src + i + 8));
    f3 = _mm_add_ps(f3, Aligned ? _mm_load_ps(src + i + 12) : _mm_loadu_ps(src + i + 12));
  }
  __m128 g = _mm_add_ps(_mm_add_ps(f0, f2), _mm_add_ps(f1, f3));
  for (; count - i >= 4; i += 4) g = _mm_add_ps(g, _mm_loadu_ps(src + i));
  if (count - i >= 2) g = _mm_add_ps(g, load2(src + i)), i += 2;
  if (count - i == 1) g = _mm_add_ss(g, load1(src + i));
  const __m128 folded = _mm_add_ps(g, _mm_movehl_ps(g, g));  // G0 + G2, G1 + G3
  return {_mm_cvtss_f32(folded), _mm_cvtss_f32(_mm_shuffle_ps(folded, folded, _MM_SHUFFLE(1, 1, 1, 1)))};
}

inline __m128d widened(FloatPair p) { return _mm_setr_pd(p.first, p.second); }

}  // namespace

FloatPair sumBlock(const float* src, int count) { return blockLanes<false>(src, count); }
FloatPair sumBlockAligned(const float* src, int count) { return blockLanes<true>(src, count); }

void sumFast(const float* src, int len, double* sum) {
  __m128d d = _mm_setzero_pd();
  int i = 0;
  for (; i < len && (addressOf(src + i) & 0xC) != 0; ++i) d = _mm_add_sd(d, _mm_set_sd(loadScalar(src + i)));
  if (i == len) {
    *sum = _mm_cvtsd_f64(d);
    return;
  }
  // A 4-byte aligned src is 16-byte aligned after the head.
  FloatPair (*const block)(const float*, int) = isAligned(src, 4) ? sumBlockAligned : sumBlock;
  for (; len - i >= kSumBlock; i += kSumBlock) d = _mm_add_pd(d, widened(block(src + i, kSumBlock)));
  d = _mm_add_pd(d, widened(block(src + i, len - i)));
  *sum = laneSum(d);
}

void sumAccurate(const float* src, int len, double* sum) {
  __m128d a[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
  int i = 0;
  if (len > 0 && !isAligned(src, 8)) a[0] = _mm_set_sd(loadScalar(src)), i = 1;
  for (; len - i >= 8; i += 8)
    for (int k = 0; k < 4; ++k) a[k] = _mm_add_pd(a[k], lowPair(load2(src + i + 2 * k)));
  a[0] = _mm_add_pd(a[0], a[2]);
  a[1] = _mm_add_pd(a[1], a[3]);
  if (len - i >= 4) {
    a[0] = _mm_add_pd(a[0], lowPair(load2(src + i)));
    a[1] = _mm_add_pd(a[1], lowPair(load2(src + i + 2)));
    i += 4;
  }
  if (len - i >= 2) a[0] = _mm_add_pd(a[0], lowPair(load2(src + i))), i += 2;
  if (len - i == 1) a[0] = _mm_add_sd(a[0], _mm_set_sd(loadScalar(src + i)));
  *sum = laneSum(_mm_add_pd(a[0], a[1]));
}

double sumKernel(const float* src, int len, int hint) {
  double sum = 0.0;
  if (hint == 1) sumFast(src, len, &sum);
  else sumAccurate(src, len, &sum);
  return static_cast<float>(sum);
}

float meanKernel(const float* src, int len, int hint) { return meanOfSum(sumKernel(src, len, hint), len); }

void stdDevAccurate(const float* src, int len, float* result) {
  __m128d s[2] = {_mm_setzero_pd(), _mm_setzero_pd()}, q[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  int i = 0;
  auto addPair = [&](int k, int at) {
    const __m128d x = lowPair(load2(src + at));
    s[k] = _mm_add_pd(s[k], x);
    q[k] = _mm_add_pd(q[k], _mm_mul_pd(x, x));
  };
  auto addOne = [&](int at) {
    const __m128d x = _mm_set_sd(loadScalar(src + at));
    s[0] = _mm_add_sd(s[0], x);
    q[0] = _mm_add_sd(q[0], _mm_mul_sd(x, x));
  };
  if (!isAligned(src, 8)) addOne(0), i = 1;
  for (; len - i >= 4; i += 4) addPair(0, i), addPair(1, i + 2);
  s[0] = _mm_add_pd(s[0], s[1]);
  q[0] = _mm_add_pd(q[0], q[1]);
  if (len - i >= 2) addPair(0, i), i += 2;
  if (len - i == 1) addOne(i);
  *result = standardDeviation(laneSum(s[0]), laneSum(q[0]), len);
}

void stdDevFast(const float* src, int len, float* result) {
  __m128d d = _mm_setzero_pd(), e = _mm_setzero_pd();
  int i = 0;
  auto addOne = [&](int at) {
    const __m128d x = _mm_set_sd(loadScalar(src + at));
    d = _mm_add_sd(d, x);
    e = _mm_add_sd(e, _mm_mul_sd(x, x));
  };
  for (; i < len && (addressOf(src + i) & 0xC) != 0; ++i) addOne(i);
  if (!isAligned(src, 4)) {
    for (; i < len; ++i) addOne(i);
  } else {
    // Blocks of 1024, then the rest (possibly empty), each folded into D and E once.
    auto block = [&](int count) {
      __m128 s0 = _mm_setzero_ps(), s1 = s0, q0 = s0, q1 = s0;
      int k = 0;
      for (; count - k >= 8; k += 8) {
        const __m128 x0 = _mm_load_ps(src + i + k), x1 = _mm_load_ps(src + i + k + 4);
        s0 = _mm_add_ps(s0, x0), s1 = _mm_add_ps(s1, x1);
        q0 = _mm_add_ps(q0, _mm_mul_ps(x0, x0)), q1 = _mm_add_ps(q1, _mm_mul_ps(x1, x1));
      }
      if (count - k >= 4) {
        const __m128 x = _mm_load_ps(src + i + k);
        s0 = _mm_add_ps(s0, x), q0 = _mm_add_ps(q0, _mm_mul_ps(x, x)), k += 4;
      }
      if (count - k >= 2) {
        const __m128 x = load2(src + i + k);
        s0 = _mm_add_ps(s0, x), q0 = _mm_add_ps(q0, _mm_mul_ps(x, x)), k += 2;
      }
      if (count - k == 1) {
        const __m128 x = load1(src + i + k);
        s0 = _mm_add_ss(s0, x), q0 = _mm_add_ss(q0, _mm_mul_ss(x, x));
      }
      d = _mm_add_pd(d, _mm_setr_pd(pairwise(s0), pairwise(s1)));
      e = _mm_add_pd(e, _mm_setr_pd(pairwise(q0), pairwise(q1)));
      i += count;
    };
    while (len - i >= kStdDevBlock) block(kStdDevBlock);
    block(len - i);
  }
  *result = standardDeviation(laneSum(d), laneSum(e), len);
}

void stdDevKernel(const float* src, int len, float* result, int hint) {
  if (hint == 1) stdDevFast(src, len, result);
  else stdDevAccurate(src, len, result);
}

Status mean(const float* src, int len, float* result, int hint) {
  if (src == nullptr || result == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  *result = meanKernel(src, len, hint);
  return statusOk;
}

Status stdDev(const float* src, int len, float* result, int hint) {
  if (src == nullptr || result == nullptr) return statusNullPointer;
  if (len < 2) return statusBadLength;
  stdDevKernel(src, len, result, hint);
  return statusOk;
}
