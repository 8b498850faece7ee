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

// A block's eight lanes J of the sums and, when WithSquares, of the squares (each square
// rounded to single precision), formed in the same pass over the data.
struct BlockLanes {
  __m256 sum;
  __m256 squares;
};

template <bool WithSquares>
struct LaneSums {
  __m256 s, q;
  void add(__m256 x) {
    s = _mm256_add_ps(s, x);
    if (WithSquares) q = _mm256_add_ps(q, _mm256_mul_ps(x, x));
  }
  void add(const LaneSums& o) {
    s = _mm256_add_ps(s, o.s);
    if (WithSquares) q = _mm256_add_ps(q, o.q);
  }
};

// One block (or the rest of a block) of the fast sum: 32 per step in four vectors, then 16, 8,
// 4, 2 and 1 by the bits of the rest.
template <bool WithSquares>
inline BlockLanes blockLanes(const float* p, int count) {
  using Lanes = LaneSums<WithSquares>;
  const __m256 zero = _mm256_setzero_ps();
  Lanes f0{zero, zero}, f1 = f0, f2 = f0, f3 = f0;
  int i = 0;
  for (; count - i >= 32; i += 32) {
    f0.add(_mm256_load_ps(p + i));
    f1.add(_mm256_load_ps(p + i + 8));
    f2.add(_mm256_load_ps(p + i + 16));
    f3.add(_mm256_load_ps(p + i + 24));
  }
  Lanes h = f0, m = f1;
  h.add(f2);
  m.add(f3);
  const int rest = count - i;
  if (rest & 16) {
    h.add(_mm256_load_ps(p + i));
    m.add(_mm256_load_ps(p + i + 8));
    i += 16;
  }
  Lanes j = h;
  j.add(m);
  if (rest & 8) j.add(_mm256_load_ps(p + i)), i += 8;
  // The last 4, 2 and 1 elements go to the low lanes only.
  auto low = [](__m256 v) { return _mm256_castps256_ps128(v); };
  __m128 sLo = low(j.s), qLo = low(j.q);
  auto add4 = [&](__m128 x) {
    sLo = _mm_add_ps(sLo, x);
    if (WithSquares) qLo = _mm_add_ps(qLo, _mm_mul_ps(x, x));
  };
  if (rest & 4) add4(_mm_load_ps(p + i)), i += 4;
  if (rest & 2) add4(load2(p + i)), i += 2;
  if (rest & 1) {
    const __m128 x = load1(p + i);
    sLo = _mm_add_ss(sLo, x);
    if (WithSquares) qLo = _mm_add_ss(qLo, _mm_mul_ss(x, x));
  }
  auto withLow = [](__m256 v, __m128 lo) { return _mm256_insertf128_ps(v, lo, 0); };
  return {withLow(j.s, sLo), WithSquares ? withLow(j.q, qLo) : zero};
}

// The fast sums from the 32-byte boundary on, folded into D (and E for the squares).
template <bool WithSquares>
inline void fastBody(const float* p, int m, __m256d& d, __m256d& e) {
  auto foldBlock = [&](const BlockLanes& b) {
    d = fold(d, b.sum);
    if (WithSquares) e = fold(e, b.squares);
  };
  int i = 0;
  for (; m - i >= kBlock; i += kBlock) foldBlock(blockLanes<WithSquares>(p + i, kBlock));
  foldBlock(blockLanes<WithSquares>(p + i, m - i));
}

// The fast sums of len elements into four double lanes each: the head before the 32-byte
// boundary in single precision (its squares too when WithSquares), then the lanes.
struct FastSums {
  __m256d sum;
  __m256d squares;
};

template <bool WithSquares>
inline FastSums fastSums(const float* src, int len) {
  const int h = headTo32(src, len);
  float headSum = 0.0f, headSquares = 0.0f;
  for (int i = 0; i < h; ++i) {
    const float x = loadScalar(src + i);
    headSum += x;
    if (WithSquares) headSquares += x * x;
  }
  FastSums f{_mm256_setr_pd(static_cast<double>(headSum), 0.0, 0.0, 0.0),
             _mm256_setr_pd(static_cast<double>(headSquares), 0.0, 0.0, 0.0)};
  fastBody<WithSquares>(src + h, len - h, f.sum, f.squares);
  return f;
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
  *sum = foldedSum(fastSums<false>(src, len).sum);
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
    const FastSums f = fastSums<true>(src, len);
    sx = foldedSum(f.sum);
    sxx = foldedSum(f.squares);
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
