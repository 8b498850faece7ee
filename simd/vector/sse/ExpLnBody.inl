// Exponential and natural logarithm in 128-bit operations (needs SseVocabulary.inl and
// finishKernel()). Both work on groups of four; a group holding a value the common path cannot
// serve is written element by element with that value's own result.
namespace {

inline __m128i bitsOf4(__m128 x) { return _mm_castps_si128(x); }
inline __m128 floatsOf4(__m128i b) { return _mm_castsi128_ps(b); }
inline float floatOfBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Exactly the remaining one to three elements, the other lanes repeating them (a; a b a b;
// a b c c), so that only real elements take part in a group's tests.
inline __m128 loadPartial(const float* p, int n) {
  const float a = loadScalar(p);
  const float b = n > 1 ? loadScalar(p + 1) : a;
  const float c = n > 2 ? loadScalar(p + 2) : (n > 1 ? a : a);
  const float d = n > 2 ? c : (n > 1 ? b : a);
  return _mm_setr_ps(a, b, c, d);
}
inline void storePartial(float* p, __m128 v, int n) {
  alignas(16) float out[4];
  _mm_store_ps(out, v);
  std::memcpy(p, out, sizeof(float) * static_cast<std::size_t>(n));
}

// ---- Exponential ----

constexpr std::uint32_t kExpUpperBoundBits = 0x42AE3333u;  // 87.0999984741211
constexpr float kExpLowerBound = -87.33650207519531f;
constexpr float kExpLargestFinite = 88.72283935546875f;  // e^x still below the float range

struct ExpGroup {
  __m128 result;
  int outOfRange;  // lanes below or above the bounds
};

inline ExpGroup expGroup(__m128 x) {
  const __m128 above = floatsOf4(_mm_cmpgt_epi32(bitsOf4(x), _mm_set1_epi32(static_cast<int>(kExpUpperBoundBits))));
  const __m128 below = _mm_cmple_ps(x, _mm_set1_ps(kExpLowerBound));
  const __m128 rounder = _mm_set1_ps(12582912.0f);
  const __m128 t = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.4426950216293335f)), rounder);
  const __m128i k = _mm_srai_epi32(_mm_slli_epi32(bitsOf4(t), 16), 16);
  const __m128 scale = floatsOf4(_mm_add_epi32(_mm_slli_epi32(k, 23), _mm_set1_epi32(0x3F800000)));
  const __m128 kf = _mm_sub_ps(t, rounder);
  const __m128 r = _mm_add_ps(_mm_add_ps(x, _mm_mul_ps(kf, _mm_set1_ps(-0.693359375f))),
                              _mm_mul_ps(kf, _mm_set1_ps(2.1219444170128554e-4f)));
  const __m128 z = _mm_add_ps(_mm_mul_ps(r, r), _mm_set1_ps(10.0f));
  const __m128 p = _mm_mul_ps(r, _mm_add_ps(z, _mm_set1_ps(50.0f)));
  const __m128 q = _mm_mul_ps(_mm_set1_ps(12.0f), z);
  const __m128 n = _mm_add_ps(p, q);
  const __m128 d = _mm_sub_ps(q, p);
  __m128 y = _mm_rcp_ps(d);
  y = _mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(d, y)));
  return {_mm_mul_ps(_mm_mul_ps(y, n), scale), _mm_movemask_ps(_mm_or_ps(above, below))};
}

// An element beyond a bound: +0 below; above, the quieted NaN for a NaN (the default one for a
// quiet NaN), the finite exponential up to the largest input that has one, else +infinity.
inline float expBeyondBounds(float x, float computed) {
  const std::uint32_t b = bitsOf(x);
  if (x <= kExpLowerBound) return 0.0f;
  if (static_cast<std::int32_t>(b) <= static_cast<std::int32_t>(kExpUpperBoundBits)) return computed;
  if ((b & 0x7FC00000u) == 0x7FC00000u) return floatOfBits(0x7FC00000u);
  if ((b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0) return floatOfBits(b | 0x00400000u);
  if (x <= kExpLargestFinite) return static_cast<float>(std::exp(static_cast<double>(x)));
  return __builtin_inff();
}

inline void expStore(float* dst, __m128 x, const ExpGroup& g, int n) {
  if (g.outOfRange == 0) {
    if (n == 4) _mm_storeu_ps(dst, g.result);
    else storePartial(dst, g.result, n);
    return;
  }
  alignas(16) float xs[4], rs[4];
  _mm_store_ps(xs, x);
  _mm_store_ps(rs, g.result);
  for (int i = 0; i < n; ++i) storeScalar(dst + i, expBeyondBounds(xs[i], rs[i]));
}

// ---- Logarithm ----

struct LnParts {
  __m128i k;
  __m128 f;
};

// x = 2^k * f with f in [0.7071067, 1.4142134).
inline LnParts lnSplit(__m128 x) {
  const __m128i b = bitsOf4(x);
  const __m128i e = _mm_srai_epi32(_mm_sub_epi32(_mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0xFF800000u))),
                                                 _mm_set1_epi32(0x3F000000)), 23);
  const __m128i m = _mm_and_si128(b, _mm_set1_epi32(0x007FFFFF));
  const __m128i small = _mm_cmplt_epi32(m, _mm_set1_epi32(0x003504F2));
  const __m128i k = _mm_add_epi32(e, small);  // small lanes are -1
  const __m128i exponent = _mm_or_si128(_mm_and_si128(small, _mm_set1_epi32(0x3F800000)),
                                        _mm_andnot_si128(small, _mm_set1_epi32(0x3F000000)));
  return {k, floatsOf4(_mm_or_si128(m, exponent))};
}

inline __m128 lnFinish(__m128i k, __m128 s) {
  const __m128 z = _mm_mul_ps(s, s);
  __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.23762455582618713f), z), _mm_set1_ps(0.2852538228034973f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(0.400005966424942f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(0.6666666269302368f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(2.0f));
  p = _mm_mul_ps(p, s);
  return _mm_add_ps(p, _mm_mul_ps(_mm_cvtepi32_ps(k), _mm_set1_ps(0.6931471824645996f)));
}

inline int lnFlags(__m128i k) {
  return _mm_movemask_ps(floatsOf4(_mm_or_si128(_mm_cmplt_epi32(k, _mm_set1_epi32(-62)), _mm_cmpgt_epi32(k, _mm_set1_epi32(63)))));
}

// The four-lane formula on one value, for the elements finished one by one.
inline float lnOfOne(float x, int extraExponent) {
  const LnParts parts = lnSplit(_mm_set1_ps(x));
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 s = _mm_div_ps(_mm_sub_ps(parts.f, one), _mm_add_ps(parts.f, one));
  return _mm_cvtss_f32(lnFinish(_mm_sub_epi32(parts.k, _mm_set1_epi32(extraExponent)), s));
}

// A flagged element, by the first rule that applies.
inline float lnFlagged(float x, float computed, int& record) {
  const std::uint32_t b = bitsOf(x);
  if (b == 0) {
    if (record == 0) record = 2;
    return -__builtin_inff();
  }
  if (b & 0x80000000u) {
    if (record == 0) record = 4;
    return floatOfBits(0xFFC00000u);
  }
  if ((b & 0x7FC00000u) == 0x7FC00000u) return x;
  if (b > 0x7F800000u) return floatOfBits(b | 0x00400000u);  // a signalling NaN, quieted
  if (b == 0x7F800000u) return x;
  if (b < 0x00800000u) return lnOfOne(x * 0x1p24f, 24);  // subnormal: normalised first
  return computed;
}

inline void lnStore(float* dst, __m128 x, __m128 result, int flags, int n, int& record) {
  if (flags == 0) {
    if (n == 4) _mm_storeu_ps(dst, result);
    else storePartial(dst, result, n);
    return;
  }
  alignas(16) float xs[4], rs[4];
  _mm_store_ps(xs, x);
  _mm_store_ps(rs, result);
  for (int i = 0; i < n; ++i) storeScalar(dst + i, (flags & (1 << i)) ? lnFlagged(xs[i], rs[i], record) : rs[i]);
}

// Four lanes, one division per lane.
inline void lnFourLanes(float* p, int n, int& record) {
  const __m128 one = _mm_set1_ps(1.0f);
  for (; n > 0; n -= 4, p += 4) {
    const int count = n < 4 ? n : 4;
    const __m128 x = count == 4 ? _mm_loadu_ps(p) : loadPartial(p, count);
    const LnParts parts = lnSplit(x);
    const __m128 s = _mm_div_ps(_mm_sub_ps(parts.f, one), _mm_add_ps(parts.f, one));
    lnStore(p, x, lnFinish(parts.k, s), lnFlags(parts.k), count, record);
  }
}

// The body in two passes over groups of eight on a 16-byte aligned array. The first does
// every division, one per group for both quotients, and leaves k and s in the scratch area;
// the second forms the polynomials from them and writes the results.
inline void lnBodyFirstPass(const float* p, int groups, LnScratch& scratch) {
  const __m128 one = _mm_set1_ps(1.0f);
  for (int g = 0; g < groups; ++g, p += 8) {
    const LnParts a = lnSplit(_mm_load_ps(p)), b = lnSplit(_mm_load_ps(p + 4));
    const __m128 aPlus = _mm_add_ps(a.f, one), bPlus = _mm_add_ps(b.f, one);
    const __m128 v = _mm_div_ps(one, _mm_mul_ps(aPlus, bPlus));
    LnScratch::Group& out = scratch.groups[g];
    _mm_store_si128(reinterpret_cast<__m128i*>(out.k), a.k);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.k + 4), b.k);
    _mm_store_ps(out.s, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(a.f, one), bPlus), v));
    _mm_store_ps(out.s + 4, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(b.f, one), aPlus), v));
  }
}

inline void lnBodySecondPass(float* p, int groups, const LnScratch& scratch, int& record) {
  for (int g = 0; g < groups; ++g, p += 8) {
    const LnScratch::Group& in = scratch.groups[g];
    const __m128i ka = _mm_load_si128(reinterpret_cast<const __m128i*>(in.k));
    const __m128i kb = _mm_load_si128(reinterpret_cast<const __m128i*>(in.k + 4));
    const int flagsA = lnFlags(ka), flagsB = lnFlags(kb);
    const __m128 ra = lnFinish(ka, _mm_load_ps(in.s)), rb = lnFinish(kb, _mm_load_ps(in.s + 4));
    if ((flagsA | flagsB) == 0) {
      _mm_store_ps(p, ra);
      _mm_store_ps(p + 4, rb);
    } else {  // the elements are still the inputs: the first pass writes only the scratch
      lnStore(p, _mm_load_ps(p), ra, flagsA, 4, record);
      lnStore(p + 4, _mm_load_ps(p + 4), rb, flagsB, 4, record);
    }
  }
}

}  // namespace

void expKernel(const float* src, float* dst, int len) {
  int i = 0;
  for (; len - i >= 4; i += 4) {
    const __m128 x = _mm_loadu_ps(src + i);
    expStore(dst + i, x, expGroup(x), 4);
  }
  if (len > i) {
    const __m128 x = loadPartial(src + i, len - i);
    expStore(dst + i, x, expGroup(x), len - i);
  }
  constexpr unsigned kClearedFlags = 0x1F;  // invalid, denormal, zero divide, overflow, underflow
  const unsigned csr = _mm_getcsr();
  if (csr & kClearedFlags) _mm_setcsr(csr & ~kClearedFlags);
  finishKernel();
}

// count elements (1 to 256); returns 0, 2 (the first special input was +0) or 4 (negative).
int lnKernel(float* srcDst, int count, LnScratch* scratch) {
  int record = 0;
  if (count >= 32 && isAligned(srcDst, 4)) {
    const int head = static_cast<int>(((16 - (addressOf(srcDst) & 15)) & 15) / 4);
    lnFourLanes(srcDst, head, record);
    const int groups = (count - head) / 8;
    lnBodyFirstPass(srcDst + head, groups, *scratch);
    lnBodySecondPass(srcDst + head, groups, *scratch, record);
    const int done = head + 8 * groups;
    lnFourLanes(srcDst + done, count - done, record);
  } else {
    lnFourLanes(srcDst, count, record);
  }
  finishKernel();
  return record;
}

Status expInPlace(float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  expKernel(srcDst, srcDst, len);
  return statusOk;
}

Status lnInPlace(float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  LnScratch scratch;  // k and s of one block, between the kernel's two passes
  int first = 0;
  for (int done = 0; done < len; done += 256) {
    const int record = lnKernel(srcDst + done, len - done < 256 ? len - done : 256, &scratch);
    if (first == 0) first = record;
  }
  if (first == 0) return statusOk;
  return first == 2 ? warnLogOfZero : warnLogOfNegative;
}
