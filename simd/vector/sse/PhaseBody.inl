// Angles of interleaved complex pairs in 128-bit operations (needs SseVocabulary.inl and
// finishKernel()): the quotient of the magnitudes folded into [0, 1], a rational arctangent,
// then octant, quadrant and sign. Zero, infinite and NaN components take a table of results.
namespace {

inline __m128 ps(float v) { return _mm_set1_ps(v); }
inline float floatOfBitsPhase(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
inline float withSignOf(float magnitude, float signSource) {
  return floatOfBitsPhase((bitsOf(magnitude) & 0x7FFFFFFFu) | (bitsOf(signSource) & 0x80000000u));
}

constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kPi = 3.1415927410125732f;
constexpr float kQuarterPi = 0.7853981852531433f;
constexpr float kThreeQuarterPi = 2.356194496154785f;
constexpr float kBigRe = 9.999999616903162e+35f;

// The result of a pair with a zero, infinite or NaN real part or an infinite or NaN
// imaginary part.
inline float specialPhase(float re, float im) {
  const bool imNaN = im != im, imInf = !imNaN && (im == __builtin_inff() || im == -__builtin_inff());
  if (re != re) return floatOfBitsPhase(bitsOf(re) & 0x7FFFFFFFu);
  if (imNaN) return floatOfBitsPhase(bitsOf(im) & 0x7FFFFFFFu);
  if (re == 0.0f) return im == 0.0f ? 0.0f : withSignOf(kHalfPi, im);
  if (re == __builtin_inff()) return imInf ? withSignOf(kQuarterPi, im) : 0.0f;
  if (re == -__builtin_inff()) return withSignOf(imInf ? kThreeQuarterPi : kPi, im);
  return withSignOf(kHalfPi, im);  // finite non-zero re, infinite im
}

inline __m128 refinedReciprocal(__m128 x) {
  const __m128 r0 = _mm_rcp_ps(x);
  return _mm_mul_ps(r0, _mm_sub_ps(ps(2.0f), _mm_mul_ps(x, r0)));
}

// Four pairs given as real and imaginary vectors; returns the angles and the special lanes.
inline __m128 phaseGroup(__m128 re, __m128 im, int& specialLanes) {
  const __m128 one = ps(1.0f), inf = ps(__builtin_inff());
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 reNegative = _mm_cmplt_ps(re, _mm_setzero_ps());
  __m128 are = _mm_and_ps(re, magnitude), aim = _mm_and_ps(im, magnitude);
  const __m128 reZero = _mm_cmpeq_ps(are, _mm_setzero_ps());
  are = select(reZero, one, are);
  const __m128 reNotFinite = _mm_cmpnlt_ps(are, inf);
  const __m128 imNotFinite = _mm_cmpnlt_ps(aim, inf);
  specialLanes = _mm_movemask_ps(_mm_or_ps(_mm_or_ps(reZero, reNotFinite), imNotFinite));
  are = _mm_or_ps(are, _mm_and_ps(reNotFinite, one));
  aim = _mm_or_ps(aim, _mm_and_ps(imNotFinite, one));
  // True division for a group with a huge (or infinite, NaN) real part, and for one with a
  // subnormal real part, whose estimate would be infinite.
  const int trueDivision = _mm_movemask_ps(_mm_or_ps(_mm_cmpnlt_ps(are, ps(kBigRe)), _mm_cmplt_ps(are, ps(0x1p-126f))));
  const __m128 t = trueDivision ? _mm_div_ps(aim, are) : _mm_mul_ps(aim, refinedReciprocal(are));
  const __m128 small = _mm_cmple_ps(t, one);
  __m128 z = t;
  if (_mm_movemask_ps(small) != 0xF) {
    // An infinite quotient folds to exactly 0, which the estimate cannot give.
    const bool infinite = _mm_movemask_ps(_mm_cmpeq_ps(t, inf)) != 0;
    z = select(small, t, infinite ? _mm_div_ps(one, t) : refinedReciprocal(t));
  }
  const __m128 w = _mm_mul_ps(z, z);
  const __m128 n = _mm_mul_ps(
      z, _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(ps(0.008561189286410809f), w), ps(0.2805045545101166f)), w),
                                          ps(1.1202340126037598f)),
                               w),
                    one));
  const __m128 d = _mm_add_ps(
      _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(ps(0.049017589539289474f), w), ps(0.5650309920310974f)), w),
                            ps(1.4535671472549438f)),
                 w),
      one);
  const __m128 a = _mm_mul_ps(n, refinedReciprocal(d));
  const __m128 theta = select(small, a, _mm_sub_ps(ps(kHalfPi), a));
  const __m128 phi = select(reNegative, _mm_sub_ps(ps(kPi), theta), theta);
  return _mm_or_ps(phi, _mm_and_ps(im, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)))));
}

// Four pairs from src (8 floats) to dst (4 floats); in place is safe: every input of a lane
// is read before its result is stored, and results land below their inputs.
inline void phaseFour(const float* src, float* dst) {
  const __m128 v0 = _mm_loadu_ps(src), v1 = _mm_loadu_ps(src + 4);
  const __m128 re = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 im = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
  int special = 0;
  const __m128 result = phaseGroup(re, im, special);
  if (special == 0) {
    _mm_storeu_ps(dst, result);
    return;
  }
  alignas(16) float held[4];
  _mm_store_ps(held, result);
  for (int i = 0; i < 4; ++i) {
    const float value = (special & (1 << i)) ? specialPhase(loadScalar(src + 2 * i), loadScalar(src + 2 * i + 1)) : held[i];
    storeScalar(dst + i, value);
  }
}

}  // namespace

void phaseKernel(const float* srcComplex, float* dst, int len) {
  int i = 0;
  for (; len - i >= 4; i += 4) phaseFour(srcComplex + 2 * i, dst + i);
  if (len > i) {
    alignas(16) float block[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    alignas(16) float out[4];
    std::memcpy(block, srcComplex + 2 * i, sizeof(float) * 2 * static_cast<std::size_t>(len - i));
    phaseFour(block, out);
    std::memcpy(dst + i, out, sizeof(float) * static_cast<std::size_t>(len - i));
  }
  const unsigned csr = _mm_getcsr();
  if (csr & 0x11u) _mm_setcsr(csr & 0xFFEEu);
  finishKernel();
}

Status phase(const float* srcComplex, float* dst, int len) {
  if (srcComplex == nullptr || dst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  phaseKernel(srcComplex, dst, len);
  return statusOk;
}
