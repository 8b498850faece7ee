// Sine and cosine of a float array in one pass, AVX build.
//
// Blocks of eight whose elements all lie within +-10000 reduce by pi in double precision and
// share one odd polynomial between both outputs (the cosine is the sine a quarter turn away).
// A block holding a larger element reduces exactly through the bits of 1/(2 pi) and finishes
// against a 256-entry table in compensated single precision, lane by lane.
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

struct Reduced {
  int index;   // table index of the sine; the cosine's is a quarter period on
  float k;     // reduced angle in radians, high part
  float kErr;  // and its rounding error
};

// x/(2 pi) modulo 1 from the exact product of the significand with the exponent's row,
// rounded to 1/256 of a period; the remainder is turned into radians in compensated
// single precision.
Reduced reduceByTable(float x) {
  const std::uint32_t b = bitsOf(x);
  const std::uint32_t sign = b & 0x80000000u;
  const std::uint64_t m = (b & 0x007FFFFFu) | 0x00800000u;
  const std::uint32_t* row = invTwoPiBits[(b >> 23) & 0xFF];
  // Bits 32 to 95 of the 96-bit product, carries from the lowest word included.
  const std::uint64_t low = m * row[2];
  const std::uint64_t mid = m * row[1] + (low >> 32);
  const std::uint32_t f2 = static_cast<std::uint32_t>(mid);
  const std::uint32_t f1 = static_cast<std::uint32_t>(m * row[0] + (mid >> 32));

  const float p1 = floatFrom(sign | 0x3F800000u | (f1 >> 9));
  const float p2 = floatFrom(sign | 0x34000000u | ((f1 & 0x1FFu) << 14) | (f2 >> 18)) -
                   floatFrom(sign | 0x34000000u);
  const float p3 = floatFrom(sign | 0x28800000u | ((f2 & 0x3FFFFu) << 5)) - floatFrom(sign | 0x28800000u);

  const float h = kTableRounder + p1;
  Reduced out;
  out.index = static_cast<int>(bitsOf(h) & 0xFF);
  const float r = p1 - (h - kTableRounder);
  const float i = r + p2;
  const float l = (p2 + (r - i)) + p3;
  const float j = floatFrom(bitsOf(i) & 0xFFFFF000u);

  const float twoPiHigh = floatFrom(0x40C91000u), twoPiLow = floatFrom(0xB795777Au);
  const float twoPi = floatFrom(0x40C90FDBu);
  const float a = twoPiHigh * j;
  const float rest = i - j;
  const float bb = (twoPiHigh * rest + twoPiLow * j) + (l * twoPi + twoPiLow * rest);
  out.k = a + bb;
  out.kErr = (a - out.k) + bb;
  if (floatFrom(b & 0x7FFFFFFFu) <= floatFrom(0x35800000u)) {
    out.k = x;
    out.kErr = 0.0f;
  }
  return out;
}

float tableResult(const float* e, float k, float kErr, float s, float cm) {
  const float ct = e[0], sh = e[1], sl = e[2], ch = e[3];
  const float c = ct + ch;
  const float p = k * ch;
  const float sum = sh + p;
  const float e1 = (sh - sum) + p;
  const float d = ct * k + sum;
  const float e2 = (sum - d) + ct * k;
  return d + ((((cm * sh) + (kErr * (c - k * sh) + sl)) + s * c) + (e2 + e1));
}

void tableElement(float x, float* sinOut, float* cosOut) {
  const Reduced red = reduceByTable(x);
  const float q = red.k * red.k;
  const float s = ((q * floatFrom(0x3C08885Cu) + floatFrom(0xBE2AAAABu)) * q) * red.k;
  const float cm = (q * floatFrom(0x3D2AAA7Cu) + floatFrom(0xBF000000u)) * q;
  *sinOut = tableResult(sinCosTable256[red.index], red.k, red.kErr, s, cm);
  *cosOut = tableResult(sinCosTable256[(red.index + 64) & 0xFF], red.k, red.kErr, s, cm);
}

// Returns 19 when the block held an infinity.
Status tableBlock(const float* src, float* sinOut, float* cosOut, int count) {
  Status status = statusOk;
  float s[8], c[8];
  float x[8];
  std::memcpy(x, src, 4u * static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) tableElement(x[i], &s[i], &c[i]);
  for (int i = 0; i < count; ++i) {
    if ((bitsOf(x[i]) & 0x7F800000u) == 0x7F800000u && sinCosAccurate(&x[i], &s[i], &c[i]) != 0) {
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
