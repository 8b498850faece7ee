// Threshold kernels in 128-bit operations (needs SseVocabulary.inl). Elements that stay keep
// their exact bits: the result is assembled from bit masks, never from arithmetic.

// dst[i] = src[i] when level <= src[i] (ordered: a NaN element or level gives value).
void thresholdLessThanValueKernel(const float* src, float* dst, int len, const float* level,
                                  const float* value) {
  const __m128 lv = _mm_set1_ps(*level);
  const __m128 vv = _mm_set1_ps(*value);
  headLoop<8>(src, dst, len, [lv, vv](__m128 x) { return select(_mm_cmple_ps(lv, x), x, vv); });
}
