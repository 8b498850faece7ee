// SSE division (needs SseVocabulary.inl): the reciprocal estimate with two correction terms,
// four lanes per vector, no division instruction on the common path. A block holding a zero
// divisor is redone lane by lane; other lanes the estimate cannot serve (denormal, huge,
// infinite or NaN divisors, infinite dividends, quotients that are not finite) are finished
// with a true division.
namespace {

constexpr std::uint32_t kQuietNaN = 0x7FC00000u;

inline float bitsToFloat(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

struct Quotient4 {
  __m128 q;
  int specialLanes;  // lanes the estimate cannot serve, zero divisors among them
};

// The seven steps on four lanes. A zero divisor needs no lane of its own here: its estimate
// is infinite, so its quotient is not finite and the lane is special like every other lane
// the estimate cannot serve (denormal, infinite or NaN divisors, infinite or NaN dividends,
// overflowing quotients); only a divisor from 2^126 up gives a finite but wrong quotient and
// is tested apart.
inline Quotient4 estimateQuotient4(__m128 d0, __m128 x) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 r = _mm_rcp_ps(d0);
  const __m128 q0 = _mm_mul_ps(r, x);
  const __m128 e = _mm_sub_ps(one, _mm_mul_ps(d0, r));
  const __m128 q1 = _mm_add_ps(_mm_mul_ps(q0, e), q0);
  const __m128 q = _mm_add_ps(_mm_mul_ps(q1, e), q0);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 hugeDivisor = _mm_cmpnlt_ps(_mm_and_ps(d0, magnitude), _mm_set1_ps(0x1p126f));
  const __m128 notFinite = _mm_cmpnle_ps(_mm_and_ps(q, magnitude), _mm_set1_ps(0x1.fffffep127f));
  return {q, _mm_movemask_ps(_mm_or_ps(hugeDivisor, notFinite))};
}

inline int zeroDivisorLanes(__m128 d0) { return _mm_movemask_ps(_mm_cmpeq_ps(d0, _mm_setzero_ps())); }

// A block with a zero divisor: every lane singly.
inline float redoLane(float d0, float x, int& zeroFlag) {
  if (d0 == 0.0f) {
    zeroFlag = 1;
    if (x > 0.0f) return __builtin_inff();
    if (x < 0.0f) return -__builtin_inff();
    return bitsToFloat(kQuietNaN);
  }
  if (d0 != d0) return bitsToFloat(kQuietNaN);
  return x / d0;
}

inline __m128 finishSpecialLanes(__m128 d0, __m128 x, __m128 q, int lanes) {
  alignas(16) float dv[4], xv[4], qv[4];
  _mm_store_ps(dv, d0);
  _mm_store_ps(xv, x);
  _mm_store_ps(qv, q);
  for (int i = 0; i < 4; ++i)
    if (lanes & (1 << i)) qv[i] = xv[i] / dv[i];
  return _mm_load_ps(qv);
}

inline __m128 redoBlock4(__m128 d0, __m128 x, int& zeroFlag) {
  alignas(16) float dv[4], xv[4];
  _mm_store_ps(dv, d0);
  _mm_store_ps(xv, x);
  for (int i = 0; i < 4; ++i) xv[i] = redoLane(dv[i], xv[i], zeroFlag);
  return _mm_load_ps(xv);
}

}  // namespace

// Four quotients; lanes without an element carry 1.0 in both operands.
__m128 divideBlock4(__m128 divisors, __m128 dividends, int& zeroFlag) {
  const Quotient4 r = estimateQuotient4(divisors, dividends);
  if (r.specialLanes == 0) return r.q;
  if (zeroDivisorLanes(divisors)) return redoBlock4(divisors, dividends, zeroFlag);
  return finishSpecialLanes(divisors, dividends, r.q, r.specialLanes);
}

namespace {

inline void divideGroup(const float* divisor, const float* dividend, float* dst, int count,
                        int& zeroFlag) {
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 d, x;
  if (count == 4) {
    d = _mm_loadu_ps(divisor), x = _mm_loadu_ps(dividend);
  } else if (count == 2) {
    d = _mm_movelh_ps(load2(divisor), one), x = _mm_movelh_ps(load2(dividend), one);
  } else {
    d = _mm_move_ss(one, load1(divisor)), x = _mm_move_ss(one, load1(dividend));
  }
  const __m128 q = divideBlock4(d, x, zeroFlag);
  if (count == 4) _mm_storeu_ps(dst, q);
  else if (count == 2) store2(dst, q);
  else store1(dst, q);
}

template <bool AlignedLoads>
inline void divideBody8(const float*& divisor, const float*& dividend, float*& dst, int& n,
                        int& zeroFlag) {
  for (; n >= 8; n -= 8, divisor += 8, dividend += 8, dst += 8) {
    const __m128 d0 = AlignedLoads ? _mm_load_ps(divisor) : _mm_loadu_ps(divisor);
    const __m128 d1 = AlignedLoads ? _mm_load_ps(divisor + 4) : _mm_loadu_ps(divisor + 4);
    const __m128 x0 = AlignedLoads ? _mm_load_ps(dividend) : _mm_loadu_ps(dividend);
    const __m128 x1 = AlignedLoads ? _mm_load_ps(dividend + 4) : _mm_loadu_ps(dividend + 4);
    const Quotient4 a = estimateQuotient4(d0, x0);
    const Quotient4 b = estimateQuotient4(d1, x1);
    __m128 q0 = a.q, q1 = b.q;
    if ((a.specialLanes | b.specialLanes) != 0) {
      if ((zeroDivisorLanes(d0) | zeroDivisorLanes(d1)) != 0) {
        q0 = redoBlock4(d0, x0, zeroFlag);
        q1 = redoBlock4(d1, x1, zeroFlag);
      } else {
        q0 = finishSpecialLanes(d0, x0, q0, a.specialLanes);
        q1 = finishSpecialLanes(d1, x1, q1, b.specialLanes);
      }
    }
    _mm_store_ps(dst, q0);
    _mm_store_ps(dst + 4, q1);
  }
}

}  // namespace

int divideKernel(const float* divisor, const float* dividend, float* dst, int len) {
  int zeroFlag = 0;
  int n = len;
  const bool all4 = isAligned(divisor, 4) && isAligned(dividend, 4) && isAligned(dst, 4);
  if (all4) {
    if (n >= 1 && (addressOf(dst) & 4)) {
      divideGroup(divisor, dividend, dst, 1, zeroFlag);
      ++divisor, ++dividend, ++dst, --n;
    }
    if (n >= 2 && (addressOf(dst) & 8)) {
      divideGroup(divisor, dividend, dst, 2, zeroFlag);
      divisor += 2, dividend += 2, dst += 2, n -= 2;
    }
    if (n >= 8) {
      if (isAligned(divisor, 16) && isAligned(dividend, 16))
        divideBody8<true>(divisor, dividend, dst, n, zeroFlag);
      else
        divideBody8<false>(divisor, dividend, dst, n, zeroFlag);
    }
  }
  for (; n >= 4; n -= 4, divisor += 4, dividend += 4, dst += 4)
    divideGroup(divisor, dividend, dst, 4, zeroFlag);
  if (n >= 2) {
    divideGroup(divisor, dividend, dst, 2, zeroFlag);
    divisor += 2, dividend += 2, dst += 2, n -= 2;
  }
  if (n == 1) divideGroup(divisor, dividend, dst, 1, zeroFlag);
  return zeroFlag;
}
