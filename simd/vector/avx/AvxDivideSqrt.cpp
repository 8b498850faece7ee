// The AVX build's division and square root: estimates refined by Newton steps on eight lanes,
// with exact operations for the values the estimates cannot serve.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace avx {

#include "simd/vector/sse/SseVocabulary.inl"
#include "simd/vector/sse/ControlRegister.inl"

namespace {

// Divides arrays and takes square roots from the hardware's approximate reciprocals, refined by
// Newton-type steps, and falls back to exact instructions where an estimate breaks down. Division
// repairs individual lanes inside quotient8, which the head, body and tail all use; the square
// root redoes a whole block of 32 and uses exact roots for everything outside such blocks. Both
// walk the array by the destination's alignment and gather a flag by reference, which the public
// functions turn into a warning once the whole result is written.
constexpr std::uint32_t kZeroDivisorNaN = 0x7FBFFFFFu;

inline float bitsToFloat(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline __m256 magnitude8(__m256 x) { return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }

// The sign of an infinite result follows the dividend alone. The self-comparison detects NaN,
// which shares the fixed pattern with a zero dividend.
inline float zeroDivisorValue(float dividend) {
  if (dividend != dividend || dividend == 0.0f) return bitsToFloat(kZeroDivisorNaN);
  return dividend > 0.0f ? __builtin_inff() : -__builtin_inff();
}

// Eight quotients by the seven steps. A zero divisor's estimate is infinite, so its quotient
// is not finite: zero lanes are found among the lanes the estimate cannot serve (denormal,
// infinite or NaN divisors, infinite or NaN dividends, overflowing quotients), which are
// finished one by one; only a divisor from 2^126 up gives a finite but wrong quotient and is
// tested apart. Zero divisors get their fixed values and raise the flag.
inline __m256 quotient8(__m256 d0, __m256 x, int& zeroFlag) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 r = _mm256_rcp_ps(d0);
  const __m256 q0 = _mm256_mul_ps(r, x);
  // With e = 1 - d0 * r, the last step yields q0 * (1 + e + e*e), leaving a relative error of
  // about e cubed before rounding. If d0 * r were 0.999, e would be 0.001 and the result
  // 0.999999999 of the true quotient.
  const __m256 e = _mm256_sub_ps(one, _mm256_mul_ps(d0, r));
  const __m256 q1 = _mm256_add_ps(_mm256_mul_ps(q0, e), q0);
  const __m256 q = _mm256_add_ps(_mm256_mul_ps(q1, e), q0);
  // Both comparisons use unordered predicates, so NaN lanes count as failing and reach the exact
  // path.
  const __m256 hugeDivisor = _mm256_cmp_ps(magnitude8(d0), _mm256_set1_ps(0x1p126f), _CMP_NLT_UQ);
  const __m256 notFinite = _mm256_cmp_ps(magnitude8(q), _mm256_set1_ps(0x1.fffffep127f), _CMP_NLE_UQ);
  const int lanes = _mm256_movemask_ps(_mm256_or_ps(hugeDivisor, notFinite));
  if (lanes == 0) return q;

  alignas(32) float dv[8], xv[8], qv[8];
  _mm256_store_ps(dv, d0);
  _mm256_store_ps(xv, x);
  _mm256_store_ps(qv, q);
  for (int i = 0; i < 8; ++i) {
    if (!(lanes & (1 << i))) continue;
    if (dv[i] == 0.0f) {
      qv[i] = zeroDivisorValue(xv[i]);
      zeroFlag = 1;
    } else {
      // The original operands are divided again, so nothing of the failed estimate survives. The
      // flag is only ever set here, which lets it accumulate over many blocks.
      qv[i] = xv[i] / dv[i];
    }
  }
  return _mm256_load_ps(qv);
}

// The first count elements in lanes of 1.0 over 1.0, computed as one block.
inline void dividePadded(const float* divisor, const float* dividend, float* dst, int count, int& zeroFlag) {
  // The padding lanes compute 1 / 1, which stays finite and has a nonzero divisor, so they neither
  // force the slow path nor raise the flag. Copying exactly count elements keeps reads and writes
  // inside the arrays.
  alignas(32) float dv[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  alignas(32) float xv[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::memcpy(dv, divisor, sizeof(float) * count);
  std::memcpy(xv, dividend, sizeof(float) * count);
  alignas(32) float qv[8];
  _mm256_store_ps(qv, quotient8(_mm256_load_ps(dv), _mm256_load_ps(xv), zeroFlag));
  std::memcpy(dst, qv, sizeof(float) * count);
}

// Both operands are loaded before the store, so dst may be the dividend itself, as divideInPlace
// requires.
template <bool AlignedLoads, bool AlignedStore>
inline void divide8(const float* divisor, const float* dividend, float* dst, int& zeroFlag) {
  const __m256 d = AlignedLoads ? _mm256_load_ps(divisor) : _mm256_loadu_ps(divisor);
  const __m256 x = AlignedLoads ? _mm256_load_ps(dividend) : _mm256_loadu_ps(dividend);
  const __m256 q = quotient8(d, x, zeroFlag);
  if (AlignedStore) _mm256_store_ps(dst, q);
  else _mm256_storeu_ps(dst, q);
}

// The pointers and n are references, so the caller continues after the last full vector, with at
// most 7 elements left.
template <bool AlignedLoads>
inline void divideAlignedBody(const float*& divisor, const float*& dividend, float*& dst, int& n, int& zeroFlag) {
  for (; n >= 16; n -= 16, divisor += 16, dividend += 16, dst += 16) {
    divide8<AlignedLoads, true>(divisor, dividend, dst, zeroFlag);
    divide8<AlignedLoads, true>(divisor + 8, dividend + 8, dst + 8, zeroFlag);
  }
  if (n >= 8) {
    divide8<AlignedLoads, true>(divisor, dividend, dst, zeroFlag);
    divisor += 8, dividend += 8, dst += 8, n -= 8;
  }
}

inline int negativeLanes8(__m256 x) {
  // Neither -0 nor NaN is less than zero, so neither causes the warning.
  return _mm256_movemask_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ));
}

inline __m256 exactRoot8(__m256 x, int& negative) {
  negative |= negativeLanes8(x);
  return _mm256_sqrt_ps(x);
}

inline __m128 exactRoot4(__m128 x, int& negative) {
  negative |= _mm_movemask_ps(_mm_cmplt_ps(x, _mm_setzero_ps()));
  return _mm_sqrt_ps(x);
}

// Computes t * (3 - r * t) / 2 with both factors negated. For x = 4 and a rough r = 0.49, t is
// 1.96, u is -2.0396 and h is -0.98, giving about 1.9988 where t alone was 1.96.
inline __m256 newtonRoot8(__m256 x, __m256& notFinite) {
  const __m256 r = _mm256_rsqrt_ps(x);
  const __m256 t = _mm256_mul_ps(x, r);
  const __m256 u = _mm256_sub_ps(_mm256_mul_ps(r, t), _mm256_set1_ps(3.0f));
  const __m256 h = _mm256_mul_ps(t, _mm256_set1_ps(-0.5f));
  // Zeros, denormals, negatives, infinities and NaNs all make t infinite or NaN, so testing h
  // catches every input the estimate cannot serve.
  notFinite = _mm256_or_ps(notFinite, _mm256_cmp_ps(magnitude8(h), _mm256_set1_ps(0x1.fffffep127f), _CMP_NLE_UQ));
  return _mm256_mul_ps(u, h);
}

template <bool AlignedStore, bool AlignedLoad>
inline void sqrtBlocks32(const float*& src, float*& dst, int& n, int& negative) {
  for (; n >= 32; n -= 32, src += 32, dst += 32) {
    __m256 x[4], y[4];
    __m256 bad = _mm256_setzero_ps();
    #pragma GCC unroll 8
    for (int v = 0; v < 4; ++v) x[v] = AlignedLoad ? _mm256_load_ps(src + 8 * v) : _mm256_loadu_ps(src + 8 * v);
    #pragma GCC unroll 8
    for (int v = 0; v < 4; ++v) y[v] = newtonRoot8(x[v], bad);
    // One bad lane sends all 32 elements through the exact root, and only there are negatives
    // recorded. Nothing has been stored yet, so reloading the source is still valid when src and
    // dst are the same array.
    if (_mm256_movemask_ps(bad) != 0) {
      #pragma GCC unroll 8
      for (int v = 0; v < 4; ++v) {
        x[v] = AlignedLoad ? _mm256_load_ps(src + 8 * v) : _mm256_loadu_ps(src + 8 * v);
        y[v] = exactRoot8(x[v], negative);
      }
    }
    #pragma GCC unroll 8
    for (int v = 0; v < 4; ++v) {
      if (AlignedStore) _mm256_store_ps(dst + 8 * v, y[v]);
      else _mm256_storeu_ps(dst + 8 * v, y[v]);
    }
  }
}

inline int sqrtUnguarded(const float* src, float* dst, int len) {
  int negative = 0;
  int n = len;
  // At most 7 single roots reach the boundary; 20 bytes past it takes 3. A destination off the
  // 4-byte grid also ends the loop, but then fails the alignment test below and gets unaligned
  // stores.
  while (n > 0 && (addressOf(dst) & 0x1C) != 0) {
    store1(dst, exactRoot4(load1(src), negative));
    ++src, ++dst, --n;
  }
  if (!isAligned(dst, 32)) sqrtBlocks32<false, false>(src, dst, n, negative);
  else if (!isAligned(src, 32)) sqrtBlocks32<true, false>(src, dst, n, negative);
  else sqrtBlocks32<true, true>(src, dst, n, negative);
  // Fewer than 32 elements remain, and each size is needed at most once: 29 splits into 16, 8, 4
  // and 1.
  for (int block = 16; block >= 8; block -= 8) {
    if (n >= block) {
      #pragma GCC unroll 8
      for (int i = 0; i < block; i += 8) _mm256_storeu_ps(dst + i, exactRoot8(_mm256_loadu_ps(src + i), negative));
      src += block, dst += block, n -= block;
    }
  }
  if (n >= 4) {
    _mm_storeu_ps(dst, exactRoot4(_mm_loadu_ps(src), negative));
    src += 4, dst += 4, n -= 4;
  }
  if (n >= 2) {
    store2(dst, exactRoot4(load2(src), negative));
    src += 2, dst += 2, n -= 2;
  }
  if (n == 1) store1(dst, exactRoot4(load1(src), negative));
  return negative != 0;
}

}  // namespace

int divideKernel(const float* divisor, const float* dividend, float* dst, int len) {
  int zeroFlag = 0;
  int n = len;
  // k is the destination's float position within 32 bytes. With k = 5 and len = 20, the head takes
  // 3 elements, the body 16 and the padded tail 1.
  const int k = static_cast<int>((addressOf(dst) >> 2) & 7);
  if (k != 0) {
    const int h = n < 8 - k ? n : 8 - k;
    dividePadded(divisor, dividend, dst, h, zeroFlag);
    divisor += h, dividend += h, dst += h, n -= h;
  }
  // Still false after the head when the address is not a multiple of 4, since whole floats cannot
  // correct that.
  if (isAligned(dst, 32)) {
    if (isAligned(divisor, 32) && isAligned(dividend, 32)) divideAlignedBody<true>(divisor, dividend, dst, n, zeroFlag);
    else divideAlignedBody<false>(divisor, dividend, dst, n, zeroFlag);
  } else {
    for (; n >= 8; n -= 8, divisor += 8, dividend += 8, dst += 8) divide8<false, false>(divisor, dividend, dst, zeroFlag);
  }
  if (n > 0) dividePadded(divisor, dividend, dst, n, zeroFlag);
  _mm256_zeroupper();
  return zeroFlag;
}

Status divide(const float* divisor, const float* dividend, float* dst, int len) {
  if (divisor == nullptr || dividend == nullptr || dst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  return divideKernel(divisor, dividend, dst, len) ? warnDivideByZero : statusOk;
}

Status divideInPlace(const float* divisor, float* srcDst, int len) {
  if (divisor == nullptr || srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  return divide(divisor, srcDst, srcDst, len);
}

int sqrtKernel(const float* src, float* dst, int len) {
  int negative;
  {
    // The object must live through all the root computations: zero times infinity in newtonRoot8
    // and roots of negatives are invalid operations, which would trap if that exception were
    // unmasked.
    const MaskedExceptionsScope masked;
    negative = sqrtUnguarded(src, dst, len);
  }
  _mm256_zeroupper();
  return negative;
}

Status sqrtInPlace(float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  return sqrtKernel(srcDst, srcDst, len) ? warnSqrtOfNegative : statusOk;
}

}  // namespace avx
}  // namespace simd
