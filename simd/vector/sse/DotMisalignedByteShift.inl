// The dot product's path for arrays that are not both 16-byte aligned, in the builds with
// SSSE3: the misaligned array is read as aligned blocks joined by a byte shift.
namespace {

// Twelve elements per step into s0 ... s11 while at least 16 remain; a + i sits Shift bytes
// past a 16-byte boundary, b + i on one. The aligned blocks read lie within a[i] ... a[i+15].
template <int Shift>
inline void twelveSums(const float* a, const float* b, int& i, int n, PartialSums& p) {
  const float* block = reinterpret_cast<const float*>(reinterpret_cast<const char*>(a + i) - Shift);
  __m128 s0 = _mm_load_ps(p.s), s1 = _mm_load_ps(p.s + 4), s2 = _mm_load_ps(p.s + 8);
  __m128i a0 = _mm_castps_si128(_mm_load_ps(block));
  for (; n - i >= 16; i += 12, block += 12) {
    const __m128i a1 = _mm_castps_si128(_mm_load_ps(block + 4));
    const __m128i a2 = _mm_castps_si128(_mm_load_ps(block + 8));
    const __m128i a3 = _mm_castps_si128(_mm_load_ps(block + 12));
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_castsi128_ps(_mm_alignr_epi8(a1, a0, Shift)), _mm_load_ps(b + i)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_castsi128_ps(_mm_alignr_epi8(a2, a1, Shift)), _mm_load_ps(b + i + 4)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_castsi128_ps(_mm_alignr_epi8(a3, a2, Shift)), _mm_load_ps(b + i + 8)));
    a0 = a3;
  }
  _mm_store_ps(p.s, s0), _mm_store_ps(p.s + 4, s1), _mm_store_ps(p.s + 8, s2);
}

inline void dotMisaligned(const float* a, const float* b, int len, PartialSums& p) {
  if (!isAligned(a, 4) || !isAligned(b, 4)) return pairsIntoS0S1(a, b, len, p);
  if (isAligned(a, 16)) std::swap(a, b);  // the aligned one plays b
  int i = 0;
  if (!isAligned(b, 16)) {
    for (; !isAligned(b + i, 16); ++i) p.s[0] += product(a, b, i);
    if (isAligned(a + i, 16)) return sixteenSums<true>(a + i, b + i, len - i, p);
  }
  for (int j = 0; j < 4; ++j) p.s[j] += product(a, b, i + j);
  i += 4;
  switch (addressOf(a + i) & 15) {
    case 4: twelveSums<4>(a, b, i, len, p); break;
    case 8: twelveSums<8>(a, b, i, len, p); break;
    default: twelveSums<12>(a, b, i, len, p); break;
  }
  pairsIntoS0S1(a + i, b + i, len - i, p);
}

}  // namespace
