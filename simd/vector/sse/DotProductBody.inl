// Dot product, sum of squares and packed-spectrum product in 128-bit operations (needs
// SseVocabulary.inl and finishKernel(); the unit adds its dotMisaligned afterwards). Every
// sum lives in a fixed set of single-precision partial sums whose order of accumulation is
// part of the result: the same data at other addresses may differ in the last bits, never
// between runs.
namespace {

// Partial sums s0 ... s15, four to a vector while a body runs.
struct PartialSums {
  alignas(16) float s[16] = {};
};

inline float product(const float* a, const float* b, int i) { return loadScalar(a + i) * loadScalar(b + i); }

// Pairs into s0 and s1, a last odd element into s0.
inline void pairsIntoS0S1(const float* a, const float* b, int n, PartialSums& p) {
  int i = 0;
  for (; i + 1 < n; i += 2) {
    p.s[0] += product(a, b, i);
    p.s[1] += product(a, b, i + 1);
  }
  if (i < n) p.s[0] += product(a, b, i);
}

// Blocks of 16 into s0 ... s15 (b aligned; a aligned or not), then the rest in pairs.
template <bool AlignedA>
inline void sixteenSums(const float* a, const float* b, int n, PartialSums& p) {
  __m128 s0 = _mm_load_ps(p.s), s1 = _mm_load_ps(p.s + 4), s2 = _mm_load_ps(p.s + 8), s3 = _mm_load_ps(p.s + 12);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const float* ai = a + i;
    const float* bi = b + i;
    s0 = _mm_add_ps(s0, _mm_mul_ps(AlignedA ? _mm_load_ps(ai) : _mm_loadu_ps(ai), _mm_load_ps(bi)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(AlignedA ? _mm_load_ps(ai + 4) : _mm_loadu_ps(ai + 4), _mm_load_ps(bi + 4)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(AlignedA ? _mm_load_ps(ai + 8) : _mm_loadu_ps(ai + 8), _mm_load_ps(bi + 8)));
    s3 = _mm_add_ps(s3, _mm_mul_ps(AlignedA ? _mm_load_ps(ai + 12) : _mm_loadu_ps(ai + 12), _mm_load_ps(bi + 12)));
  }
  _mm_store_ps(p.s, s0), _mm_store_ps(p.s + 4, s1), _mm_store_ps(p.s + 8, s2), _mm_store_ps(p.s + 12, s3);
  pairsIntoS0S1(a + i, b + i, n - i, p);
}

// t[j] = (s[j] + s[j+4]) + (s[j+8] + s[j+12]); result = (t1 + t3) + (t0 + t2).
inline float combineSixteen(const PartialSums& p) {
  float t[4];
  for (int j = 0; j < 4; ++j) t[j] = (p.s[j] + p.s[j + 4]) + (p.s[j + 8] + p.s[j + 12]);
  return (t[1] + t[3]) + (t[0] + t[2]);
}

// The path for arrays that are not both 16-byte aligned differs by build (defined by the
// unit, from DotMisalignedByteShift.inl or DotMisalignedSse2.inl).
inline void dotMisaligned(const float* a, const float* b, int len, PartialSums& p);

}  // namespace

void dotProductKernel(const float* a, const float* b, int len, float* result) {
  PartialSums p;
  if (len < 16) {
    // Short arrays keep a last odd element apart from the pairs' first sum, in s1.
    int i = 0;
    for (; i + 1 < len; i += 2) {
      p.s[0] += product(a, b, i);
      p.s[1] += product(a, b, i + 1);
    }
    if (i < len) p.s[1] += product(a, b, i);
    *result = p.s[1] + p.s[0];
    return;
  }
  if (isAligned(a, 16) && isAligned(b, 16)) sixteenSums<true>(a, b, len, p);
  else dotMisaligned(a, b, len, p);
  *result = combineSixteen(p);
  finishKernel();
}

// Eight partial sums: a head to the 16-byte boundary (only when the array is longer than
// it), blocks of 8, then 4, 2 and 1.
void sumOfSquaresKernel(const float* src, int len, float* sum) {
  alignas(16) float s[8] = {};
  auto square = [src](int i) { return loadScalar(src + i) * loadScalar(src + i); };
  int i = 0;
  if (isAligned(src, 4) && !isAligned(src, 16)) {
    const int h = 4 - static_cast<int>((addressOf(src) & 15) / 4);
    if (len > h) {
      if (h >= 2) s[0] += square(0), s[1] += square(1);
      if (h & 1) s[0] += square(h - 1);
      i = h;
    }
  }
  __m128 lo = _mm_load_ps(s), hi = _mm_load_ps(s + 4);
  for (; len - i >= 8; i += 8) {
    const __m128 x0 = _mm_loadu_ps(src + i), x1 = _mm_loadu_ps(src + i + 4);
    lo = _mm_add_ps(lo, _mm_mul_ps(x0, x0));
    hi = _mm_add_ps(hi, _mm_mul_ps(x1, x1));
  }
  if (len - i >= 4) {
    const __m128 x0 = _mm_loadu_ps(src + i);
    lo = _mm_add_ps(lo, _mm_mul_ps(x0, x0));
    i += 4;
  }
  _mm_store_ps(s, lo);
  _mm_store_ps(s + 4, hi);
  if (len - i >= 2) s[0] += square(i), s[1] += square(i + 1), i += 2;
  if (len - i == 1) s[0] += square(i);
  float u[4];
  for (int j = 0; j < 4; ++j) u[j] = s[j] + s[j + 4];
  *sum = (u[1] + u[3]) + (u[0] + u[2]);
  finishKernel();
}

namespace {

// (a, b) x (c, d) = (a*c - b*d, b*c + a*d) on two pairs, each product rounded first.
inline __m128 complexProduct2(__m128 src, __m128 dst) {
  const __m128 c = _mm_shuffle_ps(dst, dst, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 d = _mm_shuffle_ps(dst, dst, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 swapped = _mm_shuffle_ps(src, src, _MM_SHUFFLE(2, 3, 0, 1));
  const __m128 negateEven = _mm_castsi128_ps(_mm_setr_epi32(static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0));
  return _mm_add_ps(_mm_mul_ps(src, c), _mm_xor_ps(_mm_mul_ps(swapped, d), negateEven));
}

template <bool AlignedDst, bool AlignedSrc>
inline void complexBlocks(const float*& src, float*& dst, int& pairs) {
  for (; pairs >= 4; pairs -= 4, src += 8, dst += 8) {
    const __m128 s0 = AlignedSrc ? _mm_load_ps(src) : _mm_loadu_ps(src);
    const __m128 s1 = AlignedSrc ? _mm_load_ps(src + 4) : _mm_loadu_ps(src + 4);
    const __m128 d0 = AlignedDst ? _mm_load_ps(dst) : _mm_loadu_ps(dst);
    const __m128 d1 = AlignedDst ? _mm_load_ps(dst + 4) : _mm_loadu_ps(dst + 4);
    const __m128 r0 = complexProduct2(s0, d0), r1 = complexProduct2(s1, d1);
    if (AlignedDst) _mm_store_ps(dst, r0), _mm_store_ps(dst + 4, r1);
    else _mm_storeu_ps(dst, r0), _mm_storeu_ps(dst + 4, r1);
  }
}

}  // namespace

void complexMultiplyInPlaceKernel(const float* src, float* srcDst, int pairs) {
  if (!isAligned(srcDst, 16)) complexBlocks<false, false>(src, srcDst, pairs);
  else if (!isAligned(src, 16)) complexBlocks<true, false>(src, srcDst, pairs);
  else complexBlocks<true, true>(src, srcDst, pairs);
  for (; pairs > 0; --pairs, src += 2, srcDst += 2) store2(srcDst, complexProduct2(load2(src), load2(srcDst)));
  finishKernel();
}

Status dotProduct(const float* a, const float* b, int len, float* result) {
  if (a == nullptr || b == nullptr || result == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  dotProductKernel(a, b, len, result);
  return statusOk;
}

Status normL2(const float* src, int len, float* result) {
  if (src == nullptr || result == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  float sum = 0.0f;
  sumOfSquaresKernel(src, len, &sum);
  *result = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(sum)));
  return statusOk;
}

Status multiplyPackedInPlace(const float* src, float* srcDst, int len) {
  if (src == nullptr || srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  storeScalar(srcDst, loadScalar(srcDst) * loadScalar(src));
  int first = 1;
  if (len % 2 == 0) {
    storeScalar(srcDst + 1, loadScalar(srcDst + 1) * loadScalar(src + 1));
    first = 2;
  }
  const int pairs = (len - first) / 2;
  if (pairs > 0) complexMultiplyInPlaceKernel(src + first, srcDst + first, pairs);
  return statusOk;
}
