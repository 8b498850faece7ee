// The AVX build's mean and standard deviation: fast sums in 32 single-precision lanes carried
// into four double lanes once per block of 8192, accurate sums in double lanes; a source that
// is not 4-byte aligned is summed element by element in double.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace avx {

#include "simd/vector/sse/SseVocabulary.inl"
#include "simd/vector/sse/MeanStdDevFormulas.inl"

namespace {

constexpr int kBlock = 8192;

inline double sequentialSum(const float* src, int len) {
  double s = 0.0;
  for (int i = 0; i < len; ++i) s += static_cast<double>(loadScalar(src + i));
  return s;
}

// Elements before the next 32-byte boundary, at most len.
inline int headTo32(const float* src, int len) {
  if (isAligned(src, 32)) return 0;
  const int h = 8 - static_cast<int>((addressOf(src) & 31) / 4);
  return h < len ? h : len;
}

// Lanes 0-3 and 4-7 of eight floats converted and added lane by lane, then into D.
inline __m256d fold(__m256d d, __m256 g) {
  const __m256d lanes = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(g)), _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1)));
  return _mm256_add_pd(d, lanes);
}

inline double foldedSum(__m256d d) {
  alignas(32) double v[4];
  _mm256_store_pd(v, d);
  return (v[0] + v[1]) + (v[2] + v[3]);
}

// One block (or the rest of a block) of the fast sum, returning J: 32 per step in four
// vectors, then 16, 8, 4, 2 and 1 by the bits of the rest. Squares too when Squares is set.
template <bool Squares>
inline __m256 blockLanes(const float* p, int count) {
  auto value = [](__m256 x) { return Squares ? _mm256_mul_ps(x, x) : x; };
  __m256 f0 = _mm256_setzero_ps(), f1 = f0, f2 = f0, f3 = f0;
  int i = 0;
  for (; count - i >= 32; i += 32) {
    f0 = _mm256_add_ps(f0, value(_mm256_load_ps(p + i)));
    f1 = _mm256_add_ps(f1, value(_mm256_load_ps(p + i + 8)));
    f2 = _mm256_add_ps(f2, value(_mm256_load_ps(p + i + 16)));
    f3 = _mm256_add_ps(f3, value(_mm256_load_ps(p + i + 24)));
  }
  __m256 h = _mm256_add_ps(f0, f2), m = _mm256_add_ps(f1, f3);
  const int rest = count - i;
  if (rest & 16) {
    h = _mm256_add_ps(h, value(_mm256_load_ps(p + i)));
    m = _mm256_add_ps(m, value(_mm256_load_ps(p + i + 8)));
    i += 16;
  }
  __m256 j = _mm256_add_ps(h, m);
  if (rest & 8) j = _mm256_add_ps(j, value(_mm256_load_ps(p + i))), i += 8;
  __m128 lo = _mm256_castps256_ps128(j);
  const __m128 hi = _mm256_extractf128_ps(j, 1);
  auto value4 = [](__m128 x) { return Squares ? _mm_mul_ps(x, x) : x; };
  if (rest & 4) lo = _mm_add_ps(lo, value4(_mm_load_ps(p + i))), i += 4;
  if (rest & 2) lo = _mm_add_ps(lo, value4(load2(p + i))), i += 2;
  if (rest & 1) lo = _mm_add_ss(lo, value4(load1(p + i)));
  return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// The fast sums from the 32-byte boundary on, folded into D (and E for the squares).
template <bool Squares>
inline __m256d fastBody(const float* p, int m, __m256d d) {
  int i = 0;
  for (; m - i >= kBlock; i += kBlock) d = fold(d, blockLanes<Squares>(p + i, kBlock));
  return fold(d, blockLanes<Squares>(p + i, m - i));
}

inline float headSum(const float* src, int h, bool squares) {
  float s = 0.0f;
  for (int i = 0; i < h; ++i) {
    const float x = loadScalar(src + i);
    s += squares ? x * x : x;
  }
  return s;
}

}  // namespace

void sumAccurate(const float* src, int len, double* sum) {
  if (len <= 0) {
    *sum = 0.0;
    return;
  }
  const int h = isAligned(src, 32) ? 0 : 8 - static_cast<int>((addressOf(src) & 31) / 4);
  if (!isAligned(src, 4) || len < h + 8) {
    *sum = sequentialSum(src, len);
    return;
  }
  const double head = sequentialSum(src, h);
  __m256d a = _mm256_setr_pd(head, 0.0, 0.0, 0.0), b = _mm256_setzero_pd();
  int i = h;
  for (; len - i >= 8; i += 8) {
    a = _mm256_add_pd(a, _mm256_cvtps_pd(_mm_load_ps(src + i)));
    b = _mm256_add_pd(b, _mm256_cvtps_pd(_mm_load_ps(src + i + 4)));
  }
  alignas(32) double c[4];
  _mm256_store_pd(c, _mm256_add_pd(a, b));
  double s = (c[0] + c[2]) + (c[1] + c[3]);
  for (; i < len; ++i) s += static_cast<double>(loadScalar(src + i));
  *sum = s;
  _mm256_zeroupper();
}

void sumFast(const float* src, int len, double* sum) {
  if (!isAligned(src, 4)) {
    *sum = sequentialSum(src, len);
    return;
  }
  const int h = headTo32(src, len);
  const __m256d d = _mm256_setr_pd(static_cast<double>(headSum(src, h, false)), 0.0, 0.0, 0.0);
  *sum = foldedSum(fastBody<false>(src + h, len - h, d));
  _mm256_zeroupper();
}

double sumKernel(const float* src, int len, int hint) {
  double sum = 0.0;
  if (hint == 1) sumFast(src, len, &sum);
  else sumAccurate(src, len, &sum);
  return static_cast<float>(sum);
}

float meanKernel(const float* src, int len, int hint) { return meanOfSum(sumKernel(src, len, hint), len); }

void stdDevKernel(const float* src, int len, float* result, int hint) {
  double sx = 0.0, sxx = 0.0;
  if (!isAligned(src, 4)) {
    sequentialSums(src, len, sx, sxx);
  } else if (hint == 1) {
    const int h = headTo32(src, len);
    const __m256d d = _mm256_setr_pd(static_cast<double>(headSum(src, h, false)), 0.0, 0.0, 0.0);
    const __m256d e = _mm256_setr_pd(static_cast<double>(headSum(src, h, true)), 0.0, 0.0, 0.0);
    sx = foldedSum(fastBody<false>(src + h, len - h, d));
    sxx = foldedSum(fastBody<true>(src + h, len - h, e));
  } else {
    int h = isAligned(src, 16) ? 0 : 4 - static_cast<int>((addressOf(src) & 15) / 4);
    if (h > len) h = len;
    __m256d s[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    __m256d q[4] = {s[0], s[0], s[0], s[0]};
    double headS = 0.0, headQ = 0.0;
    for (int i = 0; i < h; ++i) {
      const double x = loadScalar(src + i);
      headS += x, headQ += x * x;
    }
    s[0] = _mm256_setr_pd(headS, 0.0, 0.0, 0.0);
    q[0] = _mm256_setr_pd(headQ, 0.0, 0.0, 0.0);
    auto add4 = [&](int k, const float* p) {
      const __m256d x = _mm256_cvtps_pd(_mm_load_ps(p));
      s[k] = _mm256_add_pd(s[k], x);
      q[k] = _mm256_add_pd(q[k], _mm256_mul_pd(x, x));
    };
    int i = h;
    for (; len - i >= 16; i += 16)
      for (int k = 0; k < 4; ++k) add4(k, src + i + 4 * k);
    s[0] = _mm256_add_pd(s[0], s[2]), s[1] = _mm256_add_pd(s[1], s[3]);
    q[0] = _mm256_add_pd(q[0], q[2]), q[1] = _mm256_add_pd(q[1], q[3]);
    const int rest = len - i;
    if (rest & 8) add4(0, src + i), add4(1, src + i + 4), i += 8;
    s[0] = _mm256_add_pd(s[0], s[1]);
    q[0] = _mm256_add_pd(q[0], q[1]);
    if (rest & 4) add4(0, src + i), i += 4;
    alignas(32) double sv[4], qv[4];
    _mm256_store_pd(sv, s[0]);
    _mm256_store_pd(qv, q[0]);
    if (rest & 2) {
      for (int k = 0; k < 2; ++k) {
        const double x = loadScalar(src + i + k);
        sv[k] += x, qv[k] += x * x;
      }
      i += 2;
    }
    if (rest & 1) {
      const double x = loadScalar(src + i);
      sv[0] += x, qv[0] += x * x;
    }
    sx = (sv[0] + sv[1]) + (sv[2] + sv[3]);
    sxx = (qv[0] + qv[1]) + (qv[2] + qv[3]);
  }
  *result = standardDeviation(sx, sxx, len);
  _mm256_zeroupper();
}

Status mean(const float* src, int len, float* result, int hint) {
  if (src == nullptr || result == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  *result = meanKernel(src, len, hint);
  return statusOk;
}

Status stdDev(const float* src, int len, float* result, int hint) {
  if (src == nullptr || result == nullptr) return statusNullPointer;
  if (len < 2) return statusBadLength;
  stdDevKernel(src, len, result, hint);
  return statusOk;
}

}  // namespace avx
}  // namespace simd
