// Sine and cosine of a float array in one pass, SSE builds (SSE2 operations only), included
// into each build's namespace.
//
// Blocks of eight within +-10000 reduce by pi/2 into quadrants in double precision, with a
// sine polynomial of degree 7 and a cosine polynomial of degree 8. Every element of any other
// block goes through sinCosAccurate: a reduction by pi/32 against a 64-entry table in double
// precision, after a reduction by quarter turns for |x| >= 2^17 (a split constant below 2^30,
// the bits of 4/pi above).
namespace {

std::uint32_t floatBits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float floatOf(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
std::uint64_t doubleBits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
// Elements are read and written through memcpy: the arrays need not be 4-byte aligned.
float loadAt(const float* p, int i) {
  float v;
  std::memcpy(&v, p + i, 4);
  return v;
}
void storeAt(float* p, int i, float v) { std::memcpy(p + i, &v, 4); }
double doubleOf(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

constexpr float kFastRounder = 12582912.0f;            // 1.5 * 2^23
constexpr std::int32_t kThresholdBits = 0x461C4000;    // 10000.0f
constexpr double kDoubleRounder = 6755399441055744.0;  // 1.5 * 2^52

// Round to nearest without flush-to-zero or denormals-are-zero for the length of the call;
// the register is touched only when the caller had one of those set.
class NearestRoundingScope {
 public:
  NearestRoundingScope() : entry_(_mm_getcsr()) {
    if ((entry_ & ~kKeep) != 0) _mm_setcsr(entry_ & kKeep);
  }
  ~NearestRoundingScope() {
    if ((entry_ & ~kKeep) != 0) _mm_setcsr(entry_);
  }
  NearestRoundingScope(const NearestRoundingScope&) = delete;
  NearestRoundingScope& operator=(const NearestRoundingScope&) = delete;

 private:
  static constexpr unsigned kKeep = 0xFFFF1FBFu;
  unsigned entry_;
};

// Two lanes of the fast method.
void fastPair(__m128d x, __m128d k, __m128* sinPoly, __m128* cosPoly) {
  const __m128d r = _mm_sub_pd(_mm_add_pd(x, _mm_mul_pd(k, _mm_set1_pd(-doubleOf(0x3FF921FB54440000ull)))),
                               _mm_mul_pd(k, _mm_set1_pd(doubleOf(0x3D868C234C4C6629ull))));
  const __m128d u = _mm_mul_pd(r, r);
  __m128d s = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(doubleOf(0xBF29943E0FBEA90Aull)), u),
                         _mm_set1_pd(doubleOf(0x3F811073AFCE563Full)));
  s = _mm_add_pd(_mm_mul_pd(s, u), _mm_set1_pd(doubleOf(0xBFC55554527AF340ull)));
  s = _mm_mul_pd(r, _mm_add_pd(_mm_mul_pd(s, u), _mm_set1_pd(1.0)));
  __m128d c = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(doubleOf(0x3EF99EB9C49F772Eull)), u),
                         _mm_set1_pd(doubleOf(0xBF56C0C33A81BD97ull)));
  c = _mm_add_pd(_mm_mul_pd(c, u), _mm_set1_pd(doubleOf(0x3FA55554A115B568ull)));
  c = _mm_sub_pd(_mm_mul_pd(c, u), _mm_set1_pd(0.5));
  c = _mm_add_pd(_mm_mul_pd(c, u), _mm_set1_pd(1.0));
  *sinPoly = _mm_cvtpd_ps(s);
  *cosPoly = _mm_cvtpd_ps(c);
}

void fastQuad(const float* src, float* sinOut, float* cosOut) {
  const __m128 x = _mm_loadu_ps(src);
  const __m128 rounder = _mm_set1_ps(kFastRounder);
  const __m128 m = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(floatOf(0x3F22F983u))), rounder);
  const __m128 k = _mm_sub_ps(m, rounder);
  __m128 sLo, cLo, sHi, cHi;
  fastPair(_mm_cvtps_pd(x), _mm_cvtps_pd(k), &sLo, &cLo);
  fastPair(_mm_cvtps_pd(_mm_movehl_ps(x, x)), _mm_cvtps_pd(_mm_movehl_ps(k, k)), &sHi, &cHi);
  const __m128 ps = _mm_movelh_ps(sLo, sHi), pc = _mm_movelh_ps(cLo, cHi);
  const __m128i q = _mm_castps_si128(m);
  const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  const __m128 sinSign = _mm_castsi128_ps(_mm_slli_epi32(_mm_srli_epi32(q, 1), 31));
  const __m128 cosSign = _mm_castsi128_ps(_mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(q, _mm_and_si128(q, _mm_set1_epi32(1))), 1), 31));
  const __m128 s = _mm_or_ps(_mm_and_ps(odd, pc), _mm_andnot_ps(odd, ps));
  const __m128 c = _mm_or_ps(_mm_and_ps(odd, ps), _mm_andnot_ps(odd, pc));
  _mm_storeu_ps(sinOut, _mm_xor_ps(s, sinSign));
  _mm_storeu_ps(cosOut, _mm_xor_ps(c, cosSign));
}

bool blockIsLarge(const float* src) {
  const __m128i mask = _mm_set1_epi32(0x7FFFFFFF), limit = _mm_set1_epi32(kThresholdBits);
  const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), mask);
  const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4)), mask);
  return _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(a, limit), _mm_cmpgt_epi32(b, limit))) != 0;
}

struct DoubleDouble {
  double hi, lo;
};
DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// 2^17 <= |x| < 2^30: x less N quarter... N eighths of a turn, N even, by pi/4 split into
// parts whose products with N are exact, the first few subtracted in sequence.
int reduceBySplitConstant(double x, int exponent, double* reduced) {
  static const double fourParts[] = {doubleOf(0x3FE921FB54000000ull), doubleOf(0x3E010B4612000000ull),
                                     doubleOf(0xBC2676733C000000ull), doubleOf(0x3A61701B839A2520ull)};
  static const double fiveParts[] = {doubleOf(0x3FE921FA00000000ull), doubleOf(0x3EA5444300000000ull),
                                     doubleOf(0xBD373DCA00000000ull), doubleOf(0xBBF3B39A00000000ull),
                                     doubleOf(0x3A845C06E0E68948ull)};
  const double ax = x < 0 ? -x : x;
  const double* parts = exponent <= 1045 ? fourParts : fiveParts;
  const int count = exponent <= 1045 ? 4 : 5;
  const double f = ax * doubleOf(0x3FF45F306DC9C883ull);
  const std::int64_t n = static_cast<std::int64_t>(f);
  const std::int64_t bigN = n + (n & 1);
  const double nd = static_cast<double>(bigN);
  double hi = ax - nd * parts[0];  // exact: the product is exact and close to ax
  double lo = 0.0;
  for (int i = 1; i < count - 1; ++i) {
    const DoubleDouble t = twoSum(hi, -(nd * parts[i]));
    hi = t.hi;
    lo += t.lo;
  }
  lo -= nd * parts[count - 1];
  const DoubleDouble r = twoSum(hi, lo);
  const int sign = x < 0 ? -1 : 1;
  reduced[0] = sign * r.hi;
  reduced[1] = sign * r.lo;
  return static_cast<int>((sign * (bigN / 2)) & 3);
}

// |x| >= 2^30: x*4/pi modulo 8 octants from the 25-bit chunks of 4/pi. x is a float, so each
// product of its (at most 24-bit) significand with a chunk is exact; the chunks whose
// products are whole multiples of 8 octants are skipped, the next ones summed exactly.
int reduceByBitsOfFourOverPi(double x, int exponent, double* reduced) {
  const double scaled = doubleOf((doubleBits(x) & 0x800FFFFFFFFFFFFFull) |
                                 (static_cast<std::uint64_t>(exponent - 200) << 52));
  const double ax = scaled < 0 ? -scaled : scaled;
  const int c = ((exponent - 1052) * 83886) >> 21;
  // Integer octants and the fraction, the fraction as an unevaluated sum.
  double whole = 0.0;
  double fracHi = 0.0, fracLo = 0.0;
  for (int i = c; i <= c + 8 && i < 52; ++i) {
    const double product = std::fmod(ax * fourOverPiChunks[i], 8.0);  // exact
    const double intPart = std::floor(product);
    whole += intPart;  // small integers: exact
    const DoubleDouble t = twoSum(fracHi, product - intPart);
    fracHi = t.hi;
    fracLo += t.lo;
  }
  const DoubleDouble f = twoSum(fracHi, fracLo);
  double fh = f.hi, fl = f.lo;
  const double carry = std::floor(fh);
  fh -= carry;
  whole += carry;
  DoubleDouble g = twoSum(fh, fl);
  if (g.hi < 0.0) {  // the low part pulled the fraction below zero
    g.hi += 1.0;
    whole -= 1.0;
    g = twoSum(g.hi, g.lo);
  }
  long octants = static_cast<long>(std::fmod(whole, 8.0));
  if (octants & 1) {
    g = twoSum(g.hi - 1.0, g.lo);
    ++octants;
  }
  // Radians: the fraction's leading 26 bits times the short head of pi/4 exactly.
  const double head = doubleOf(doubleBits(g.hi) & 0xFFFFFFFFF8000000ull);
  const double tail = (g.hi - head) + g.lo;
  const double p1 = doubleOf(0x3FE921FB40000000ull), p2 = doubleOf(0x3E64442D18469899ull);
  const double a = head * p1;
  const double b = tail * p1 + (head + tail) * p2;
  const DoubleDouble r = twoSum(a, b);
  const int sign = x < 0 ? -1 : 1;
  reduced[0] = sign * r.hi;
  reduced[1] = sign * r.lo;
  return static_cast<int>((sign * (octants >> 1)) & 3);
}

double tableResult(const double* e, double v, double vErr, double s, double cm) {
  const double ct = e[0], sh = e[1], sl = e[2], ch = e[3];
  const double c = ct + ch;
  const double p = ch * v;
  const double sum = p + sh;
  const double d = ct * v + sum;
  const double e1 = p + (sh - sum);
  const double e2 = ct * v + (sum - d);
  return d + ((((c * s + sh * cm) + ((c - v * sh) * vErr + sl)) + e1) + e2);
}

}  // namespace

void raiseIeeeFlag(int status) {
  if (status != warnInfiniteArgument) return;
  volatile double zero = 0.0;
  volatile double quotient = zero / zero;
  (void)quotient;
}

int reduceLargeArgument(double x, double* reduced) {
  const int exponent = static_cast<int>((doubleBits(x) >> 52) & 0x7FF);
  return exponent <= 1052 ? reduceBySplitConstant(x, exponent, reduced)
                          : reduceByBitsOfFourOverPi(x, exponent, reduced);
}

void sinCosAccurate(int index, const float* src, float* sinOut, float* cosOut, int* status) {
  const float xf = loadAt(src, index);
  const std::uint32_t bits = floatBits(xf);
  if ((bits & 0x7FFFFFFFu) == 0x7F800000u) {
    storeAt(sinOut, index, floatOf(0xFFC00000u));
    storeAt(cosOut, index, floatOf(0xFFC00000u));
    *status = warnInfiniteArgument;
    raiseIeeeFlag(warnInfiniteArgument);
    return;
  }
  const double x = xf;
  if ((bits & 0x7FFFFFFFu) > 0x7F800000u) {
    storeAt(sinOut, index, static_cast<float>(x * x));
    storeAt(cosOut, index, static_cast<float>(x * x));
    return;
  }
  if ((bits & 0x7FFFFFFFu) == 0) {
    storeAt(sinOut, index, xf);
    storeAt(cosOut, index, 1.0f);
    return;
  }
  double y = x, yLo = 0.0;
  int quadrant = 0;
  if (((doubleBits(x) >> 52) & 0x7FF) >= 1040) {
    double reduced[2];
    quadrant = reduceLargeArgument(x, reduced);
    y = reduced[0];
    yLo = reduced[1];
  }
  const double g = y * doubleOf(0x40245F306DC9C883ull) + kDoubleRounder;
  const std::uint32_t n = static_cast<std::uint32_t>(doubleBits(g));
  const double kk = g - kDoubleRounder;
  const std::uint32_t sinIndex = (n + 16u * static_cast<std::uint32_t>(quadrant)) & 63u;
  const std::uint32_t cosIndex = (sinIndex + 16u) & 63u;
  const double t = y - kk * doubleOf(0x3FB921FB54400000ull);
  const double v = t - kk * doubleOf(0x3D90B4611A600000ull);
  const double vErr = (((t - v) - kk * doubleOf(0x3D90B4611A600000ull)) - kk * doubleOf(0x3B63198A2E037073ull)) + yLo;
  const double w = v * v;
  const double s = ((((w * doubleOf(0x3EC71DE3A556C734ull) + doubleOf(0xBF2A01A01A01A01Aull)) * w +
                      doubleOf(0x3F81111111111111ull)) * w + doubleOf(0xBFC5555555555555ull)) * w) * v;
  const double cm = (((w * doubleOf(0x3EFA01A01A01A01Aull) + doubleOf(0xBF56C16C16C16C17ull)) * w +
                      doubleOf(0x3FA5555555555555ull)) * w - 0.5) * w;
  storeAt(sinOut, index, static_cast<float>(tableResult(sinCosTable64[sinIndex], v, vErr, s, cm)));
  storeAt(cosOut, index, static_cast<float>(tableResult(sinCosTable64[cosIndex], v, vErr, s, cm)));
}

Status sinCos(const float* src, float* sinOut, float* cosOut, int len) {
  if (cosOut == nullptr || sinOut == nullptr || src == nullptr) return statusNullPointer;
  if (len < 1) return statusBadLength;
  const NearestRoundingScope rounding;
  int status = statusOk;
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    if (blockIsLarge(src + i)) {
      for (int j = i; j < i + 8; ++j) sinCosAccurate(j, src, sinOut, cosOut, &status);
    } else {
      fastQuad(src + i, sinOut + i, cosOut + i);
      fastQuad(src + i + 4, sinOut + i + 4, cosOut + i + 4);
    }
  }
  // The elements after the last whole block, one at a time, each by the block's test.
  for (; i < len; ++i) {
    float x[8] = {loadAt(src, i)};
    if (blockIsLarge(x)) {
      sinCosAccurate(i, src, sinOut, cosOut, &status);
    } else {
      float s[4], c[4];
      fastQuad(x, s, c);
      storeAt(sinOut, i, s[0]);
      storeAt(cosOut, i, c[0]);
    }
  }
  return status;
}
