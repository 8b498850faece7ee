// Magnitudes of interleaved complex pairs in 128-bit operations (needs SseVocabulary.inl and
// finishKernel()). The root comes from the reciprocal-square-root estimate with one Newton
// step; a group holding a sum the step cannot serve (zero, subnormal, NaN or infinite) takes
// the exact root for all its elements.
namespace {

// re^2 + im^2 of the pairs in a (elements 0, 1) and b (elements 2, 3), each square rounded.
inline __m128 sumsOfSquares(__m128 a, __m128 b) {
  const __m128 sa = _mm_mul_ps(a, a), sb = _mm_mul_ps(b, b);
  return _mm_add_ps(_mm_shuffle_ps(sa, sb, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(sa, sb, _MM_SHUFFLE(3, 1, 3, 1)));
}

inline __m128 estimatedRoot(__m128 s) {
  const __m128 y = _mm_rsqrt_ps(s);
  const __m128 t = _mm_mul_ps(s, y);
  const __m128 u = _mm_mul_ps(y, t);
  const __m128 h = _mm_mul_ps(t, _mm_set1_ps(-0.5f));
  const __m128 d = _mm_sub_ps(u, _mm_set1_ps(3.0f));
  return _mm_mul_ps(h, d);
}

// Lanes whose sum the estimate serves: above the smallest normal float and finite.
inline int servedLanes(__m128 s) {
  return _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(s, _mm_set1_ps(0x1p-126f)),
                                    _mm_cmplt_ps(s, _mm_set1_ps(__builtin_inff()))));
}

// Eight sums as two vectors: both roots by the same path.
inline void groupRoots(__m128& s0, __m128& s1) {
  if ((servedLanes(s0) & servedLanes(s1)) == 0xF) {
    s0 = estimatedRoot(s0), s1 = estimatedRoot(s1);
  } else {
    s0 = _mm_sqrt_ps(s0), s1 = _mm_sqrt_ps(s1);
  }
}

// A head element: the estimate from T on (a sum of exactly T included), else exact.
inline void headElement(const float* src, float* dst) {
  const __m128 pair = load2(src);
  const __m128 sq = _mm_mul_ps(pair, pair);
  const __m128 s = _mm_add_ss(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(1, 1, 1, 1)));
  const float value = _mm_cvtss_f32(s);
  const bool served = value >= 0x1p-126f && value < __builtin_inff();
  store1(dst, served ? estimatedRoot(s) : _mm_sqrt_ss(s));
}

template <bool AlignedSrc, bool AlignedDst>
inline void magnitudeBody(const float*& src, float*& dst, int& n) {
  for (; n >= 8; n -= 8, src += 16, dst += 8) {
    const __m128 v0 = AlignedSrc ? _mm_load_ps(src) : _mm_loadu_ps(src);
    const __m128 v1 = AlignedSrc ? _mm_load_ps(src + 4) : _mm_loadu_ps(src + 4);
    const __m128 v2 = AlignedSrc ? _mm_load_ps(src + 8) : _mm_loadu_ps(src + 8);
    const __m128 v3 = AlignedSrc ? _mm_load_ps(src + 12) : _mm_loadu_ps(src + 12);
    __m128 s0 = sumsOfSquares(v0, v1), s1 = sumsOfSquares(v2, v3);
    groupRoots(s0, s1);
    if (AlignedDst) _mm_store_ps(dst, s0), _mm_store_ps(dst + 4, s1);
    else _mm_storeu_ps(dst, s0), _mm_storeu_ps(dst + 4, s1);
  }
}

// The last one to seven elements as one group: exactly the remaining pairs are read, the
// other lanes repeat the first of them, exactly the remaining results are stored.
inline void magnitudeTail(const float* src, float* dst, int n) {
  alignas(16) float pairs[16];
  std::memcpy(pairs, src, sizeof(float) * 2 * static_cast<std::size_t>(n));
  for (int k = n; k < 8; ++k) pairs[2 * k] = pairs[0], pairs[2 * k + 1] = pairs[1];
  __m128 s0 = sumsOfSquares(_mm_load_ps(pairs), _mm_load_ps(pairs + 4));
  __m128 s1 = sumsOfSquares(_mm_load_ps(pairs + 8), _mm_load_ps(pairs + 12));
  groupRoots(s0, s1);
  alignas(16) float out[8];
  _mm_store_ps(out, s0), _mm_store_ps(out + 4, s1);
  std::memcpy(dst, out, sizeof(float) * static_cast<std::size_t>(n));
}

}  // namespace

void magnitudeKernel(const float* src, float* dst, int len) {
  int n = len;
  for (; n > 0 && (addressOf(dst) & 0xC) != 0; --n, src += 2, ++dst) headElement(src, dst);
  if (!isAligned(dst, 16)) magnitudeBody<false, false>(src, dst, n);
  else if (!isAligned(src, 16)) magnitudeBody<false, true>(src, dst, n);
  else magnitudeBody<true, true>(src, dst, n);
  if (n > 0) magnitudeTail(src, dst, n);
  finishKernel();
}

Status magnitude(const float* srcComplex, float* dst, int len) {
  if (srcComplex == nullptr || dst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  magnitudeKernel(srcComplex, dst, len);
  return statusOk;
}
