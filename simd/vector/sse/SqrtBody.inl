// SSE square root (needs SseVocabulary.inl, ControlRegister.inl and a build trait kSqrtPrefetchWhenAligned).
// Blocks of 16 use the reciprocal-square-root estimate with one Newton step; a block holding
// any value the step cannot serve is recomputed exactly. Head and remainder are exact.
namespace {

inline int negativeLanes(__m128 x) { return _mm_movemask_ps(_mm_cmplt_ps(x, _mm_setzero_ps())); }

inline __m128 exactRoot(__m128 x, int& negative) {
  negative |= negativeLanes(x);
  return _mm_sqrt_ps(x);
}

inline __m128 newtonRoot(__m128 x, __m128& exponentAllOnes) {
  const __m128 r = _mm_rsqrt_ps(x);
  const __m128 t = _mm_mul_ps(x, r);
  const __m128 u = _mm_sub_ps(_mm_mul_ps(r, t), _mm_set1_ps(3.0f));
  const __m128 h = _mm_mul_ps(t, _mm_set1_ps(-0.5f));
  const __m128i exponent = _mm_and_si128(_mm_castps_si128(h), _mm_set1_epi32(0x7F800000));
  exponentAllOnes = _mm_or_ps(
      exponentAllOnes, _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7F800000))));
  return _mm_mul_ps(u, h);
}

template <bool AlignedStore, bool AlignedLoad, bool Prefetch>
inline void sqrtBlocks16(const float*& src, float*& dst, int& n, int& negative) {
  for (; n >= 16; n -= 16, src += 16, dst += 16) {
    if (Prefetch) _mm_prefetch(reinterpret_cast<const char*>(src) + 96, _MM_HINT_T0);
    __m128 x[4], y[4];
    __m128 bad = _mm_setzero_ps();
    #pragma GCC unroll 8
    for (int v = 0; v < 4; ++v) x[v] = AlignedLoad ? _mm_load_ps(src + 4 * v) : _mm_loadu_ps(src + 4 * v);
    #pragma GCC unroll 8
    for (int v = 0; v < 4; ++v) y[v] = newtonRoot(x[v], bad);
    if (_mm_movemask_ps(bad) != 0) {
      #pragma GCC unroll 8
      for (int v = 0; v < 4; ++v) {
        x[v] = AlignedLoad ? _mm_load_ps(src + 4 * v) : _mm_loadu_ps(src + 4 * v);
        y[v] = exactRoot(x[v], negative);
      }
    }
    #pragma GCC unroll 8
    for (int v = 0; v < 4; ++v) {
      if (AlignedStore) _mm_store_ps(dst + 4 * v, y[v]);
      else _mm_storeu_ps(dst + 4 * v, y[v]);
    }
  }
}

inline int sqrtUnguarded(const float* src, float* dst, int len) {
  int negative = 0;
  int n = len;
  while (n > 0 && (addressOf(dst) & 0xC) != 0) {
    store1(dst, exactRoot(load1(src), negative));
    ++src, ++dst, --n;
  }
  if (!isAligned(dst, 16)) {
    sqrtBlocks16<false, false, true>(src, dst, n, negative);
  } else if (!isAligned(src, 16)) {
    sqrtBlocks16<true, false, true>(src, dst, n, negative);
  } else {
    sqrtBlocks16<true, true, kSqrtPrefetchWhenAligned>(src, dst, n, negative);
  }
  if (n >= 8) {
    _mm_storeu_ps(dst, exactRoot(_mm_loadu_ps(src), negative));
    _mm_storeu_ps(dst + 4, exactRoot(_mm_loadu_ps(src + 4), negative));
    src += 8, dst += 8, n -= 8;
  }
  if (n >= 4) {
    _mm_storeu_ps(dst, exactRoot(_mm_loadu_ps(src), negative));
    src += 4, dst += 4, n -= 4;
  }
  if (n >= 2) {
    store2(dst, exactRoot(load2(src), negative));
    src += 2, dst += 2, n -= 2;
  }
  if (n == 1) store1(dst, exactRoot(load1(src), negative));
  return negative != 0;
}

}  // namespace

int sqrtKernel(const float* src, float* dst, int len) {
  const MaskedExceptionsScope masked;
  return sqrtUnguarded(src, dst, len);
}
