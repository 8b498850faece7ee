/*
 * Checks the sinCos kernels by rebuilding their arithmetic in scalar code and comparing bits. AVX
 * and SSE each have a fast model and a table-based one; model() picks between the two for each
 * block of eight, or for each single element after the last whole block, as one large argument
 * switches its entire block. Further tests measure the error against std::sin and std::cos, up to
 * the largest float, and check special values, the order of the argument checks and the control
 * register. The last test checks the lookup tables that the models and kernels share.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "GuardedBuffer.h"
#include "KernelBuilds.h"
#include "TestData.h"
#include "simd/vector/SinCosTables.h"

using namespace kerneltest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// The quiet NaN that x86 SSE and AVX arithmetic produces for an invalid operation; its sign bit is
// set.
constexpr std::uint32_t kDefaultNaN = 0xFFC00000u;

// Constants are given as bit patterns so that their last bit doesn't depend on a decimal
// conversion.
double dbl(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}
std::uint64_t dblBits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// ---- The AVX build's two methods, element by element ----

double avxOddPolynomial(double r) {
  const double u = r * r;
  double p = dbl(0x3EC5DBDF0E4C7DEEull) * u;
  p = (p + dbl(0xBF29F6FFEEA73463ull)) * u;
  p = (p + dbl(0x3F8110ED3804CA96ull)) * u;
  p = (p + dbl(0xBFC55554BC836587ull)) * u;
  return p * r + r;
}

void avxFastModel(float x, float& s, float& c) {
  // 12582912 is 1.5 * 2^23, where neighbouring floats are 1 apart. The addition therefore rounds
  // to a whole number, whose parity sits in the lowest bit of m, and the subtraction gets that
  // number back as k.
  const float m = x * fromBits(0x3EA2F983u) + 12582912.0f;
  const float k = m - 12582912.0f;
  // The multiple of k is taken away in two parts. The first constant ends in eighteen zero bits,
  // so its product with a k of a few thousand is exact, and only the small second product is
  // rounded.
  const double r = (static_cast<double>(x) - static_cast<double>(k) * dbl(0x400921FB54440000ull)) -
                   static_cast<double>(k) * dbl(0x3D968C234C4C6629ull);
  const double halfPi = dbl(0x3FF921FB54442D18ull);
  // The cosine comes from the same sine polynomial, moved by a quarter turn towards zero: sin(r +
  // pi/2) for negative r, -sin(r - pi/2) otherwise. For r = 0, h is -pi/2, its sine is -1 and the
  // cosine is 1.
  const double h = r - (std::signbit(r) ? -halfPi : halfPi);
  const double sinH = avxOddPolynomial(h);
  s = static_cast<float>(avxOddPolynomial(r));
  c = static_cast<float>(std::signbit(r) ? sinH : -sinH);
  // k counts half turns, and an odd number of them negates both results.
  if (bitsOf(m) & 1) {
    s = fromBits(bitsOf(s) ^ 0x80000000u);
    c = fromBits(bitsOf(c) ^ 0x80000000u);
  }
}

// Forms sin(a + k) for the table angle a. e[1] + e[2] is sin a and e[0] + e[3] is cos a; s is sin
// k - k and cm is cos k - 1. d gathers the large terms, e1 and e2 recover what its two additions
// rounded away, and kErr is the tail of k. Row 64, {0, 1, 0, 0}, reduces this to 1 + cm, the
// cosine of k. The order of the small terms must stay as it is, or the last bit may differ.
float avxTableOutput(const float* e, float k, float kErr, float s, float cm) {
  const float c = e[0] + e[3];
  const float p = k * e[3];
  const float sum = e[1] + p;
  const float e1 = (e[1] - sum) + p;
  const float d = e[0] * k + sum;
  const float e2 = (sum - d) + e[0] * k;
  return d + ((((cm * e[1]) + (kErr * (c - k * e[1]) + e[2])) + s * c) + (e2 + e1));
}

void avxTableModel(float x, float& sOut, float& cOut) {
  const std::uint32_t b = bitsOf(x), sign = b & 0x80000000u;
  if ((b & 0x7F800000u) == 0x7F800000u) {
    const bool inf = (b & 0x7FFFFFu) == 0;
    // An infinity gives the default NaN, while multiplying a NaN by itself gives a quiet NaN.
    sOut = cOut = inf ? fromBits(kDefaultNaN) : x * x;
    return;
  }
  const unsigned __int128 mant = (b & 0x7FFFFFu) | 0x800000u;
  // The exponent selects 96 bits of 1/(2 pi), already shifted to fit it. The 24-bit mantissa times
  // 96 bits needs at most 120 bits, so the product can't overflow.
  const std::uint32_t* w = simd::avx::invTwoPiBits[(b >> 23) & 0xFF];
  const unsigned __int128 row = (static_cast<unsigned __int128>(w[0]) << 64) |
                                (static_cast<unsigned __int128>(w[1]) << 32) | w[2];
  const unsigned __int128 product = mant * row;
  // Bits 96 and up count whole turns and are dropped by the cast. f1 and f2 are the first 64 bits
  // of the fraction of a turn.
  const std::uint32_t f1 = static_cast<std::uint32_t>(product >> 64);
  const std::uint32_t f2 = static_cast<std::uint32_t>(product >> 32);
  // The fraction is cut into pieces of 23, 23 and 18 bits, each put into a float mantissa under an
  // exponent of 0, -23 and -46. The subtractions remove the implied leading 1 from p2 and p3; in
  // p1 it is one whole turn and does no harm.
  const float p1 = fromBits(sign | 0x3F800000u | (f1 >> 9));
  const float p2 = fromBits(sign | 0x34000000u | ((f1 & 0x1FFu) << 14) | (f2 >> 18)) - fromBits(sign | 0x34000000u);
  const float p3 = fromBits(sign | 0x28800000u | ((f2 & 0x3FFFFu) << 5)) - fromBits(sign | 0x28800000u);
  // 49152 is 1.5 * 2^15, where floats are 1/256 apart, so the low eight bits of h are the nearest
  // table row. A quarter turn makes p1 = 1.25, h = 49153.25, j = 64 and r = 0.
  const float h = 49152.0f + p1;
  const int j = static_cast<int>(bitsOf(h) & 0xFF);
  const float r = p1 - (h - 49152.0f);
  const float i = r + p2;
  const float l = (p2 + (r - i)) + p3;
  // Keeps twelve significant bits. hi2pi has twelve as well, so hi2pi * jj fits a float exactly,
  // and what was cut off goes into bb.
  const float jj = fromBits(bitsOf(i) & 0xFFFFF000u);
  const float hi2pi = fromBits(0x40C91000u), lo2pi = fromBits(0xB795777Au), twoPi = fromBits(0x40C90FDBu);
  const float a = hi2pi * jj;
  const float bb = (hi2pi * (i - jj) + lo2pi * jj) + (l * twoPi + lo2pi * (i - jj));
  float k = a + bb, kErr = (a - k) + bb;
  // For such small arguments x itself is the reduced angle, without error. Subnormals depend on
  // this, as the mantissa above was given a leading 1 that they do not have.
  if (std::fabs(x) <= 0x1p-20f) k = x, kErr = 0.0f;
  const float q = k * k;
  const float s = ((q * fromBits(0x3C08885Cu) + fromBits(0xBE2AAAABu)) * q) * k;
  const float cm = (q * fromBits(0x3D2AAA7Cu) + fromBits(0xBF000000u)) * q;
  sOut = avxTableOutput(simd::avx::sinCosTable256[j], k, kErr, s, cm);
  // The cosine is the sine a quarter turn further on, which is 64 of the 256 rows; the mask wraps
  // past the end.
  cOut = avxTableOutput(simd::avx::sinCosTable256[(j + 64) & 255], k, kErr, s, cm);
}

// ---- The SSE builds' two methods; the scalar one only below 2^17 ----

void sseFastModel(float x, float& sOut, float& cOut) {
  // Same rounding step as in avxFastModel, but k counts quarter turns here, so the two lowest bits
  // of m give the quadrant.
  const float m = x * fromBits(0x3F22F983u) + 12582912.0f;
  const double k = static_cast<double>(m - 12582912.0f);
  const double r = (static_cast<double>(x) + k * -dbl(0x3FF921FB54440000ull)) - k * dbl(0x3D868C234C4C6629ull);
  const double u = r * r;
  const float ps = static_cast<float>(
      r * (((dbl(0xBF29943E0FBEA90Aull) * u + dbl(0x3F811073AFCE563Full)) * u + dbl(0xBFC55554527AF340ull)) * u + 1.0));
  const float pc = static_cast<float>(
      (((dbl(0x3EF99EB9C49F772Eull) * u + dbl(0xBF56C0C33A81BD97ull)) * u + dbl(0x3FA55554A115B568ull)) * u - 0.5) * u + 1.0);
  // Quadrants 0 to 3 return (sin, cos), (cos, -sin), (-sin, -cos) and (-cos, sin) of the reduced
  // angle.
  const unsigned q = bitsOf(m) & 3;
  sOut = (q & 1) ? pc : ps;
  cOut = (q & 1) ? ps : pc;
  if (q & 2) sOut = -sOut;
  if (q == 1 || q == 2) cOut = -cOut;
}

// The sum of avxTableOutput in double. The small terms are added in another order, so the two
// functions can't share code without changing the bits.
double sseTableOutput(const double* e, double v, double vErr, double s, double cm) {
  const double c = e[0] + e[3];
  const double p = e[3] * v;
  const double sum = p + e[1];
  const double d = e[0] * v + sum;
  const double e1 = p + (e[1] - sum);
  const double e2 = e[0] * v + (sum - d);
  return d + ((((c * s + e[1] * cm) + ((c - v * e[1]) * vErr + e[2])) + e1) + e2);
}

void sseAccurateModel(float x, float& sOut, float& cOut) {
  const std::uint32_t b = bitsOf(x) & 0x7FFFFFFFu;
  if (b == 0x7F800000u) {
    sOut = cOut = fromBits(kDefaultNaN);
    return;
  }
  if (b > 0x7F800000u) {
    sOut = cOut = static_cast<float>(static_cast<double>(x) * x);
    return;
  }
  // Zero returns early, so that -0 keeps its sign.
  if (b == 0) {
    sOut = x;
    cOut = 1.0f;
    return;
  }
  const double y = x;
  // 6755399441055744 is 1.5 * 2^52, where doubles are 1 apart, so g holds the number of table
  // steps in its low bits. They are right for negative counts too: -1 ends in 63 modulo 64.
  const double g = y * dbl(0x40245F306DC9C883ull) + 6755399441055744.0;
  const unsigned n = static_cast<unsigned>(dblBits(g));
  const double kk = g - 6755399441055744.0;
  // The reduction subtracts kk times a constant in three parts; v is the reduced angle and vErr
  // the part that v could not hold.
  const double t = y - kk * dbl(0x3FB921FB54400000ull);
  const double v = t - kk * dbl(0x3D90B4611A600000ull);
  const double vErr = ((t - v) - kk * dbl(0x3D90B4611A600000ull)) - kk * dbl(0x3B63198A2E037073ull) + 0.0;
  const double w = v * v;
  const double s = ((((w * (1.0 / 362880) - 1.0 / 5040) * w + 1.0 / 120) * w - 1.0 / 6) * w) * v;
  const double cm = (((w * (1.0 / 40320) - 1.0 / 720) * w + 1.0 / 24) * w - 0.5) * w;
  sOut = static_cast<float>(sseTableOutput(simd::sinCosTable64[n & 63], v, vErr, s, cm));
  // Sixteen of the 64 rows make a quarter turn.
  cOut = static_cast<float>(sseTableOutput(simd::sinCosTable64[(n + 16) & 63], v, vErr, s, cm));
}

// Whole arrays by the rule of the build: blocks of eight from index 0, the rest one by one.
std::vector<std::pair<float, float>> model(const Build& b, const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<std::pair<float, float>> out(x.size());
  auto large = [&](float v) {
    // Exactly 10000 still counts as fast in both tests, but a NaN divides them. The float
    // comparison is false for it, so AVX leaves it to the fast method; as an integer its bits
    // exceed 0x461C4000, so SSE sends its whole block to the accurate one.
    return b.avx ? std::fabs(v) > 10000.0f : static_cast<std::int32_t>(bitsOf(v) & 0x7FFFFFFFu) > 0x461C4000;
  };
  for (int start = 0; start < n;) {
    // Nineteen elements, for example, make two blocks of eight and three single ones, each of
    // which chooses its method alone.
    const int count = start + 8 <= n ? 8 : 1;
    bool anyLarge = false;
    for (int i = start; i < start + count; ++i) anyLarge = anyLarge || large(x[static_cast<std::size_t>(i)]);
    for (int i = start; i < start + count; ++i) {
      auto& o = out[static_cast<std::size_t>(i)];
      const float v = x[static_cast<std::size_t>(i)];
      if (b.avx) anyLarge ? avxTableModel(v, o.first, o.second) : avxFastModel(v, o.first, o.second);
      else anyLarge ? sseAccurateModel(v, o.first, o.second) : sseFastModel(v, o.first, o.second);
    }
    start += count;
  }
  return out;
}

// The payload of a NaN may differ from the model's, except where the default NaN is expected: that
// must match bit for bit.
bool sameResult(float got, float want) {
  return bitsOf(got) == bitsOf(want) || (std::isnan(got) && std::isnan(want) && bitsOf(want) != kDefaultNaN);
}

class SinCos : public ::testing::TestWithParam<const Build*> {};

TEST_P(SinCos, FollowsEachMethodBitForBitAtEveryLengthAndOffset) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer srcBuf(4 * 64), sinBuf(4 * 64), cosBuf(4 * 64);
  Lcg rng(17);
  for (int n = 1; n <= 41; ++n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) {
      const unsigned pick = rng.next() % 16;
      // Mostly within the fast range; now and then a value that sends its block elsewhere
      // (kept below 2^17 so that the SSE builds' scalar path follows its table steps only).
      x = pick == 0 ? rng.uniform(-1.2e5f, 1.2e5f) : pick == 1 ? (rng.next() & 1 ? 10000.0f : -10000.001f)
                                                                : rng.uniform(-10000.0f, 10000.0f);
      if (pick == 2) x = rng.uniform(-1e-6f, 1e-6f);
    }
    const auto want = model(b, v);
    for (int o = 0; o < 32; o += 3) {
      const Placement where = o % 2 ? Placement::Front : Placement::Back;
      float* src = srcBuf.placeFloats(n, o, where);
      float* s = sinBuf.placeFloats(n, (o + 5) % 32, where);
      float* c = cosBuf.placeFloats(n, (o + 11) % 32, Placement::Back);
      std::memcpy(src, v.data(), 4u * n);
      ASSERT_EQ(b.sinCos(src, s, c, n), simd::statusOk);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(bitsOf(getf(s, i)), bitsOf(want[static_cast<std::size_t>(i)].first)) << n << " " << o << " " << i << " x=" << v[i];
        ASSERT_EQ(bitsOf(getf(c, i)), bitsOf(want[static_cast<std::size_t>(i)].second)) << n << " " << o << " " << i << " x=" << v[i];
      }
      ASSERT_TRUE(srcBuf.surroundingsIntact() && sinBuf.surroundingsIntact() && cosBuf.surroundingsIntact());
      // The source must come through the call unchanged.
      ASSERT_EQ(std::memcmp(src, v.data(), 4u * n), 0);
    }
  }
}

TEST_P(SinCos, SpecialValuesFollowTheModelsToo) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const std::vector<float> v = mixedValues(203, 5, true);
  const auto want = model(b, v);
  std::vector<float> s(v.size()), c(v.size());
  ASSERT_EQ(b.sinCos(v.data(), s.data(), c.data(), static_cast<int>(v.size())), simd::warnInfiniteArgument);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // From 2^17 on the SSE builds leave the table steps that sseAccurateModel follows.
    if (!b.avx && std::fabs(v[i]) >= 131072.0f && std::isfinite(v[i])) continue;  // checked for accuracy below
    EXPECT_TRUE(sameResult(s[i], want[i].first)) << i << " x=" << v[i] << " " << s[i] << " " << want[i].first;
    EXPECT_TRUE(sameResult(c[i], want[i].second)) << i << " x=" << v[i] << " " << c[i] << " " << want[i].second;
  }
}

TEST_P(SinCos, WithinFourTimesTenToTheMinusEightOverTheFastRange) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  Lcg rng(23);
  std::vector<float> v(200000);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = i % 2 ? rng.uniform(-1e4f, 1e4f) : rng.uniform(-4.0f, 4.0f);
  // One large element every few blocks sends those blocks to the other method.
  for (std::size_t i = 0; i < v.size(); i += 40) v[i] = rng.uniform(1e4f, 3e4f);
  std::vector<float> s(v.size()), c(v.size());
  ASSERT_EQ(b.sinCos(v.data(), s.data(), c.data(), static_cast<int>(v.size())), simd::statusOk);
  double worst = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = v[i];
    worst = std::max({worst, std::fabs(s[i] - std::sin(x)), std::fabs(c[i] - std::cos(x))});
  }
  // Rounding a result between 0.5 and 1 to float costs up to 2^-25, about 3e-8, so only some 1e-8
  // is left for the method's own error.
  EXPECT_LE(worst, 4e-8);
}

TEST_P(SinCos, ReducesCorrectlyUpToTheLargestFloat) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  Lcg rng(29);
  std::vector<float> v(60000);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float mantissa = rng.uniform(1.0f, 2.0f);
    // Exponents run from 13 to 127, the top of the float range, and each third value is negative.
    v[i] = std::ldexp(mantissa, static_cast<int>(rng.next() % 115) + 13) * (i % 3 ? 1.0f : -1.0f);
  }
  v[0] = std::numeric_limits<float>::max();
  v[1] = -std::numeric_limits<float>::max();
  // Fixed edges follow the two largest magnitudes: 2^17, 2^30 with the float just below it, and
  // 2^23, from which on floats are whole numbers.
  v[2] = 0x1p17f;
  v[3] = 0x1p30f;
  v[4] = std::nextafter(0x1p30f, 0.0f);
  v[5] = 0x1p23f;
  std::vector<float> s(v.size()), c(v.size());
  ASSERT_EQ(b.sinCos(v.data(), s.data(), c.data(), static_cast<int>(v.size())), simd::statusOk);
  double worst = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = v[i];
    // A NaN fails this check as well, which the maximum below would pass over because worst comes
    // first in its list.
    ASSERT_TRUE(std::fabs(s[i]) <= 1.0f && std::fabs(c[i]) <= 1.0f) << x;
    worst = std::max({worst, std::fabs(s[i] - std::sin(x)), std::fabs(c[i] - std::cos(x))});
  }
  EXPECT_LE(worst, 4e-8);
}

TEST_P(SinCos, SpecialElements) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  struct Case {
    float x;
    std::uint32_t sinBits, cosBits;  // 0: any NaN
  };
  const std::uint32_t one = 0x3F800000u;
  const Case cases[] = {
      {0.0f, 0x00000000u, one},
      {-0.0f, b.avx ? 0x00000000u : 0x80000000u, one},
      {1e-40f, bitsOf(1e-40f), one},
      {-1e-40f, bitsOf(-1e-40f), one},
      {kInf, kDefaultNaN, kDefaultNaN},
      {-kInf, kDefaultNaN, kDefaultNaN},
      {fromBits(0x7FC12345u), 0, 0},
  };
  for (const Case& k : cases) {
    for (int n : {1, 8, 9}) {  // alone after the blocks, inside a block, after a block
      std::vector<float> x(static_cast<std::size_t>(n), 0.5f), s(x.size()), c(x.size());
      x.back() = k.x;
      const bool infinite = std::isinf(k.x);
      ASSERT_EQ(b.sinCos(x.data(), s.data(), c.data(), n), infinite ? simd::warnInfiniteArgument : simd::statusOk);
      // Both fields must be 0 to mean any NaN, since the row for 0.0f also has sine bits of 0 but
      // a cosine of 1.
      if (k.sinBits == 0 && k.cosBits == 0) {
        EXPECT_TRUE(std::isnan(s.back()) && std::isnan(c.back()));
      } else {
        EXPECT_EQ(bitsOf(s.back()), k.sinBits) << k.x << " " << n;
        EXPECT_EQ(bitsOf(c.back()), k.cosBits) << k.x << " " << n;
      }
      if (n > 1) {
        EXPECT_NEAR(s[0], std::sin(0.5), 1e-7);  // the neighbours are still computed
      }
    }
  }
  // A NaN beside an infinity still warns.
  std::vector<float> x = {fromBits(0x7FC00000u), kInf, 1.0f}, s(3), c(3);
  EXPECT_EQ(b.sinCos(x.data(), s.data(), c.data(), 3), simd::warnInfiniteArgument);
}

TEST_P(SinCos, ArgumentChecksInTheBuildsOrder) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  float x = 1.0f, s = 7.0f, c = 7.0f;
  // Both a pointer and the length are wrong in the first two calls, so the status shows which is
  // checked first: the length in the AVX build, the pointers in the others.
  EXPECT_EQ(b.sinCos(nullptr, &s, &c, 0), b.avx ? simd::statusBadLength : simd::statusNullPointer);
  EXPECT_EQ(b.sinCos(&x, nullptr, &c, -1), b.avx ? simd::statusBadLength : simd::statusNullPointer);
  EXPECT_EQ(b.sinCos(&x, &s, &c, 0), simd::statusBadLength);
  EXPECT_EQ(b.sinCos(&x, &s, nullptr, 1), simd::statusNullPointer);
  // A refused call writes to neither output.
  EXPECT_EQ(s, 7.0f);
  EXPECT_EQ(c, 7.0f);
}

TEST_P(SinCos, ControlRegisterAndFlags) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const unsigned saved = _mm_getcsr();
  std::vector<float> x = mixedValues(100, 9, false);
  // The subnormal would be read as 0 under denormals-are-zero, and 3e6 below sends the block of
  // elements 48 to 55 to the table method, so both methods run under each register setting.
  x[3] = 1e-40f;
  x[50] = 3e6f;
  std::vector<float> s0(x.size()), c0(x.size()), s1(x.size()), c1(x.size());
  ASSERT_EQ(b.sinCos(x.data(), s0.data(), c0.data(), 100), simd::statusOk);
  if (!b.avx) {
    // Flush-to-zero, denormals-are-zero and rounding upwards change nothing, and come back.
    const unsigned odd = (saved & ~0x6000u) | 0x8000u | 0x0040u | 0x4000u;
    _mm_setcsr(odd);
    ASSERT_EQ(b.sinCos(x.data(), s1.data(), c1.data(), 100), simd::statusOk);
    // The six sticky flags are masked out, as ordinary arithmetic may raise them.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, odd & ~0x3Fu);
    _mm_setcsr(saved);
    EXPECT_EQ(std::memcmp(s0.data(), s1.data(), 400), 0);
    EXPECT_EQ(std::memcmp(c0.data(), c1.data(), 400), 0);
    EXPECT_EQ(bitsOf(s1[3]), bitsOf(1e-40f));
  }
  // An infinity leaves the invalid flag raised when the register did not need changing.
  _mm_setcsr(saved & ~0x3Fu);
  x[7] = -kInf;
  EXPECT_EQ(b.sinCos(x.data(), s1.data(), c1.data(), 100), simd::warnInfiniteArgument);
  EXPECT_NE(_mm_getcsr() & 0x1u, 0u);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, saved & ~0x3Fu);
  _mm_setcsr(saved);
}

KERNELTEST_FOR_EACH_BUILD(SinCos);

// The generated tables against rows worked out independently.
TEST(SinCosTables, MatchTheSampleRows) {
  using simd::avx::invTwoPiBits;
  // Rows hold one bit string that moves up a place per exponent. From 100 to 128 it moves 28
  // places, or seven hex digits, so 0x00000A2F, 0x9836E4E4 turns up as 0x000000A2, 0xF9836E4E.
  const struct {
    int e;
    std::uint32_t w[3];
  } rows[] = {{100, {0x00000000u, 0x00000A2Fu, 0x9836E4E4u}},
              {128, {0x000000A2u, 0xF9836E4Eu, 0x441529FCu}},
              {150, {0x28BE60DBu, 0x9391054Au, 0x7F09D5F4u}},
              {160, {0xF9836E4Eu, 0x441529FCu, 0x2757D1F5u}},
              {255, {0x9A6EE06Du, 0xB14ACC9Eu, 0x21C820FFu}},
              {0, {0, 0, 0}},
              {1, {0, 0, 0}}};
  for (const auto& r : rows)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(invTwoPiBits[r.e][k], r.w[k]) << r.e << " " << k;

  const struct {
    int j;
    float v[4];
  } t256[] = {{0, {0, 0, 0, 1}},
              {1, {-0.00030118131f, 0.024541229f, -4.8671600e-10f, 1}},
              {63, {-0.0067087715f, 0.99969882f, 9.6625430e-10f, 0.03125f}},
              {64, {0, 1, 0, 0}},
              {128, {0, 0, 0, -1}}};
  for (const auto& r : t256)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(simd::avx::sinCosTable256[r.j][k], r.v[k]) << r.j << " " << k;
  EXPECT_EQ(simd::avx::sinCosTable256[32][3], 1.0f);
  EXPECT_EQ(simd::avx::sinCosTable256[96][3], -1.0f);

  // Row 8 is an eighth of a turn and shows the split cosine: 0.2071... + 0.5 = 0.7071..., with 0.5
  // being short enough to multiply without rounding.
  const struct {
    int j;
    double v[4];
  } t64[] = {{1, {-0.004815273327803114, 0.0980171403295606, -1.6345824060817233e-18, 1}},
             {8, {0.20710678118654752, 0.7071067811865476, -4.833646783938113e-17, 0.5}},
             {16, {0, 1, 0, 0}}};
  for (const auto& r : t64)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(simd::sinCosTable64[r.j][k], r.v[k]) << r.j << " " << k;

  EXPECT_EQ(simd::fourOverPiChunks[0], 0.0);
  EXPECT_EQ(simd::fourOverPiChunks[1], 0x1.45F306p+200);
  EXPECT_EQ(simd::fourOverPiChunks[2], 0x1.B9391p+175);
  EXPECT_EQ(simd::fourOverPiChunks[50], 0.0);
  EXPECT_EQ(simd::fourOverPiChunks[51], 0.0);
  // Every table entry is the exact value to within its rounding.
  for (int j = 0; j < 256; ++j) {
    const double a = 2 * M_PI * j / 256;
    const float* e = simd::avx::sinCosTable256[j];
    EXPECT_NEAR(static_cast<double>(e[1]) + e[2], std::sin(a), 1e-15) << j;
    // e[0] is a single float with no tail, so the cosine may be off by its rounding, up to 2^-24
    // of e[0]. The sine has e[2] as a tail and is held to 1e-15.
    EXPECT_NEAR(static_cast<double>(e[0]) + e[3], std::cos(a), 0x1p-24 * std::fabs(e[0]) + 1e-15) << j;
  }
}

}  // namespace
