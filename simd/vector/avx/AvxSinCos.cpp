// Sine and cosine of a float array in one pass, AVX build.
//
// Blocks of eight whose elements all lie within +-10000 reduce by pi in double precision and
// share one odd polynomial between both outputs (the cosine is the sine a quarter turn away).
// A block holding a larger element reduces exactly through the bits of 1/(2 pi) and finishes
// against a 256-entry table in compensated single precision.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"
#include "simd/vector/SinCosTables.h"

namespace simd {
namespace avx {
namespace {

constexpr float kFastRounder = 12582912.0f;  // 1.5 * 2^23
constexpr float kThreshold = 10000.0f;
constexpr float kTableRounder = 49152.0f;  // 1.5 * 2^15: rounds a period's fraction to 1/256

std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float floatFrom(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
// Elements are read and written through memcpy: the arrays need not be 4-byte aligned.
float loadAt(const float* p, int i) {
  float v;
  std::memcpy(&v, p + i, 4);
  return v;
}
void storeAt(float* p, int i, float v) { std::memcpy(p + i, &v, 4); }
double doubleFrom(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// Odd polynomial of degree 9 for sin r, |r| <= pi/2.
__m256d sinPolynomial(__m256d r) {
  const __m256d u = _mm256_mul_pd(r, r);
  __m256d p = _mm256_mul_pd(_mm256_set1_pd(doubleFrom(0x3EC5DBDF0E4C7DEEull)), u);
  p = _mm256_mul_pd(_mm256_add_pd(p, _mm256_set1_pd(doubleFrom(0xBF29F6FFEEA73463ull))), u);
  p = _mm256_mul_pd(_mm256_add_pd(p, _mm256_set1_pd(doubleFrom(0x3F8110ED3804CA96ull))), u);
  p = _mm256_mul_pd(_mm256_add_pd(p, _mm256_set1_pd(doubleFrom(0xBFC55554BC836587ull))), u);
  return _mm256_add_pd(_mm256_mul_pd(p, r), r);
}

// Four lanes of the fast method: x and k widened to double.
void fastHalf(__m128 x, __m128 k, __m128* sinOut, __m128* cosOut) {
  const __m256d xd = _mm256_cvtps_pd(x), kd = _mm256_cvtps_pd(k);
  const __m256d piHigh = _mm256_set1_pd(doubleFrom(0x400921FB54440000ull));
  const __m256d piLow = _mm256_set1_pd(doubleFrom(0x3D968C234C4C6629ull));
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(xd, _mm256_mul_pd(kd, piHigh)), _mm256_mul_pd(kd, piLow));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d halfPi = _mm256_set1_pd(doubleFrom(0x3FF921FB54442D18ull));
  const __m256d h = _mm256_sub_pd(r, _mm256_or_pd(halfPi, _mm256_and_pd(r, sign)));
  // cos r = -sin h for r >= +0, +sin h for a set sign bit.
  const __m256d cosR = _mm256_xor_pd(sinPolynomial(h), _mm256_andnot_pd(r, sign));
  *sinOut = _mm256_cvtpd_ps(sinPolynomial(r));
  *cosOut = _mm256_cvtpd_ps(cosR);
}

void fastBlock(const float* src, float* sinOut, float* cosOut) {
  const __m256 x = _mm256_loadu_ps(src);
  const __m256 rounder = _mm256_set1_ps(kFastRounder);
  const __m256 m = _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(floatFrom(0x3EA2F983u))), rounder);
  const __m256 k = _mm256_sub_ps(m, rounder);
  // An odd k (the lowest significand bit of m) flips both signs.
  const __m256 flip = _mm256_castsi256_ps(
      _mm256_set_m128i(_mm_slli_epi32(_mm256_extractf128_si256(_mm256_castps_si256(m), 1), 31),
                       _mm_slli_epi32(_mm256_castsi256_si128(_mm256_castps_si256(m)), 31)));
  __m128 sLo, cLo, sHi, cHi;
  fastHalf(_mm256_castps256_ps128(x), _mm256_castps256_ps128(k), &sLo, &cLo);
  fastHalf(_mm256_extractf128_ps(x, 1), _mm256_extractf128_ps(k, 1), &sHi, &cHi);
  _mm256_storeu_ps(sinOut, _mm256_xor_ps(_mm256_set_m128(sHi, sLo), flip));
  _mm256_storeu_ps(cosOut, _mm256_xor_ps(_mm256_set_m128(cHi, cLo), flip));
}

// The three floats that carry x/(2 pi) modulo 1 for each of eight elements. The 96-bit
// product needs 64-bit integer arithmetic, which AVX lacks at 256 bits: it runs per lane.
void fractionParts(const float* x, float* p1, float* p2, float* p3) {
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t b = bitsOf(x[i]);
    const std::uint32_t sign = b & 0x80000000u;
    const std::uint64_t m = (b & 0x007FFFFFu) | 0x00800000u;
    const std::uint32_t* row = invTwoPiBits[(b >> 23) & 0xFF];
    const std::uint64_t low = m * row[2];
    const std::uint64_t mid = m * row[1] + (low >> 32);
    const std::uint32_t f2 = static_cast<std::uint32_t>(mid);
    const std::uint32_t f1 = static_cast<std::uint32_t>(m * row[0] + (mid >> 32));
    p1[i] = floatFrom(sign | 0x3F800000u | (f1 >> 9));
    p2[i] = floatFrom(sign | 0x34000000u | ((f1 & 0x1FFu) << 14) | (f2 >> 18)) - floatFrom(sign | 0x34000000u);
    p3[i] = floatFrom(sign | 0x28800000u | ((f2 & 0x3FFFFu) << 5)) - floatFrom(sign | 0x28800000u);
  }
}

__m256 tableOutput(const int* index, __m256 k, __m256 kErr, __m256 s, __m256 cm) {
  alignas(32) float e[4][8];
  for (int i = 0; i < 8; ++i)
    for (int f = 0; f < 4; ++f) e[f][i] = sinCosTable256[index[i]][f];
  const __m256 ct = _mm256_load_ps(e[0]), sh = _mm256_load_ps(e[1]), sl = _mm256_load_ps(e[2]),
               ch = _mm256_load_ps(e[3]);
  const __m256 c = _mm256_add_ps(ct, ch);
  const __m256 p = _mm256_mul_ps(k, ch);
  const __m256 sum = _mm256_add_ps(sh, p);
  const __m256 e1 = _mm256_add_ps(_mm256_sub_ps(sh, sum), p);
  const __m256 ctk = _mm256_mul_ps(ct, k);
  const __m256 d = _mm256_add_ps(ctk, sum);
  const __m256 e2 = _mm256_add_ps(_mm256_sub_ps(sum, d), ctk);
  const __m256 fix = _mm256_add_ps(_mm256_mul_ps(kErr, _mm256_sub_ps(c, _mm256_mul_ps(k, sh))), sl);
  const __m256 t = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(cm, sh), fix), _mm256_mul_ps(s, c));
  return _mm256_add_ps(d, _mm256_add_ps(t, _mm256_add_ps(e2, e1)));
}

// Eight elements (count of them real, the rest padding) by the table method; returns 19
// when the block held an infinity.
Status tableBlock(const float* src, float* sinOut, float* cosOut, int count) {
  alignas(32) float x[8] = {}, p1[8], p2[8], p3[8], s[8], c[8];
  std::memcpy(x, src, 4u * static_cast<unsigned>(count));
  fractionParts(x, p1, p2, p3);
  const __m256 vp1 = _mm256_load_ps(p1), vp2 = _mm256_load_ps(p2), vp3 = _mm256_load_ps(p3);
  const __m256 rounder = _mm256_set1_ps(kTableRounder);
  const __m256 h = _mm256_add_ps(rounder, vp1);
  alignas(32) std::int32_t hBits[8];
  _mm256_store_ps(reinterpret_cast<float*>(hBits), h);
  int sinIndex[8], cosIndex[8];
  for (int i = 0; i < 8; ++i) sinIndex[i] = hBits[i] & 0xFF, cosIndex[i] = (sinIndex[i] + 64) & 0xFF;
  const __m256 r = _mm256_sub_ps(vp1, _mm256_sub_ps(h, rounder));
  const __m256 i = _mm256_add_ps(r, vp2);
  const __m256 l = _mm256_add_ps(_mm256_add_ps(vp2, _mm256_sub_ps(r, i)), vp3);
  const __m256 j = _mm256_and_ps(i, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0xFFFFF000u))));
  const __m256 twoPiHigh = _mm256_set1_ps(floatFrom(0x40C91000u)), twoPiLow = _mm256_set1_ps(floatFrom(0xB795777Au));
  const __m256 twoPi = _mm256_set1_ps(floatFrom(0x40C90FDBu));
  const __m256 a = _mm256_mul_ps(twoPiHigh, j);
  const __m256 rest = _mm256_sub_ps(i, j);
  const __m256 bb = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(twoPiHigh, rest), _mm256_mul_ps(twoPiLow, j)),
                                  _mm256_add_ps(_mm256_mul_ps(l, twoPi), _mm256_mul_ps(twoPiLow, rest)));
  __m256 k = _mm256_add_ps(a, bb);
  __m256 kErr = _mm256_add_ps(_mm256_sub_ps(a, k), bb);
  const __m256 vx = _mm256_load_ps(x);
  const __m256 tiny = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), vx),
                                    _mm256_set1_ps(floatFrom(0x35800000u)), _CMP_LE_OQ);
  k = _mm256_blendv_ps(k, vx, tiny);
  kErr = _mm256_andnot_ps(tiny, kErr);
  const __m256 q = _mm256_mul_ps(k, k);
  const __m256 sp = _mm256_mul_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(q, _mm256_set1_ps(floatFrom(0x3C08885Cu))),
                                  _mm256_set1_ps(floatFrom(0xBE2AAAABu))), q), k);
  const __m256 cm = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(q, _mm256_set1_ps(floatFrom(0x3D2AAA7Cu))),
                                                _mm256_set1_ps(floatFrom(0xBF000000u))), q);
  _mm256_store_ps(s, tableOutput(sinIndex, k, kErr, sp, cm));
  _mm256_store_ps(c, tableOutput(cosIndex, k, kErr, sp, cm));
  Status status = statusOk;
  for (int n = 0; n < count; ++n) {
    if ((bitsOf(x[n]) & 0x7F800000u) == 0x7F800000u && sinCosAccurate(&x[n], &s[n], &c[n]) != 0) {
      raiseIeeeFlag(warnInfiniteArgument);
      status = warnInfiniteArgument;
    }
  }
  std::memcpy(sinOut, s, 4u * static_cast<unsigned>(count));
  std::memcpy(cosOut, c, 4u * static_cast<unsigned>(count));
  return status;
}

bool blockIsLarge(const float* src) {
  const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_loadu_ps(src));
  return _mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(kThreshold), _CMP_GT_OQ)) != 0;
}

}  // namespace

int sinCosAccurate(const float* x, float* sinOut, float* cosOut) {
  const float v = loadAt(x, 0);
  if ((bitsOf(v) & 0x7FFFFFFFu) == 0x7F800000u) {
    volatile double zero = 0.0;
    const float nan = static_cast<float>(static_cast<double>(v) * zero);
    storeAt(sinOut, 0, nan);
    storeAt(cosOut, 0, nan);
    return warnInfiniteArgument;
  }
  storeAt(sinOut, 0, v * v);
  storeAt(cosOut, 0, v * v);
  return statusOk;
}

void raiseIeeeFlag(int status) {
  if (status != warnInfiniteArgument) return;
  volatile double zero = 0.0;
  volatile double quotient = zero / zero;
  (void)quotient;
}

Status sinCos(const float* src, float* sinOut, float* cosOut, int len) {
  if (len < 1) return statusBadLength;
  if (src == nullptr || sinOut == nullptr || cosOut == nullptr) return statusNullPointer;
  Status status = statusOk;
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    if (blockIsLarge(src + i)) {
      if (tableBlock(src + i, sinOut + i, cosOut + i, 8) != statusOk) status = warnInfiniteArgument;
    } else {
      fastBlock(src + i, sinOut + i, cosOut + i);
    }
  }
  // The elements after the last whole block, one at a time, each by the block's test.
  for (; i < len; ++i) {
    float x[8] = {loadAt(src, i)}, s[8], c[8];
    if (blockIsLarge(x)) {
      if (tableBlock(x, s, c, 1) != statusOk) status = warnInfiniteArgument;
    } else {
      fastBlock(x, s, c);
    }
    storeAt(sinOut, i, s[0]);
    storeAt(cosOut, i, c[0]);
  }
  _mm256_zeroupper();
  return status;
}

}  // namespace avx
}  // namespace simd
