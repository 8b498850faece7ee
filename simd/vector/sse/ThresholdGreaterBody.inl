// Threshold kernel in 128-bit operations (needs SseVocabulary.inl); see ThresholdLessBody.inl.

// dst[i] = value when level < src[i], else src[i] (a NaN element or level keeps the element).
void thresholdGreaterThanValueKernel(const float* src, float* dst, int len, const float* level,
                                     const float* value) {
  const __m128 lv = _mm_set1_ps(*level);
  const __m128 vv = _mm_set1_ps(*value);
  headLoop<8>(src, dst, len, [lv, vv](__m128 x) { return select(_mm_cmpnlt_ps(lv, x), x, vv); });
}
