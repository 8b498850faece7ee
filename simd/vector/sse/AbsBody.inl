// Absolute value by clearing bit 31 (needs SseVocabulary.inl): -0 becomes +0 and a NaN keeps
// its payload.
void absKernel(const float* src, float* dst, int len) {
  const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  headLoop<16>(src, dst, len, [magnitudeBits](__m128 x) { return _mm_and_ps(x, magnitudeBits); });
}
