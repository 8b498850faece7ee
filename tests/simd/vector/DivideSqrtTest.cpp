/*
 * Checks division and square root bit for bit against scalar models written here. The models run
 * the reciprocal estimate instructions on the same processor as the kernels, because the
 * instruction set does not fix the bits of these estimates. They also retrace how an array is cut
 * into heads, blocks and tails, since one unusual element can change how its whole block is
 * computed. For that they need the real addresses, and they must run before an in-place kernel
 * overwrites its operands. Further tests fix special values, the error bound and the caller's
 * control register.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "GuardedBuffer.h"
#include "KernelBuilds.h"
#include "TestData.h"

using namespace kerneltest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

float rcp(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
float rsqrt(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
float exactRoot(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

// ---- Division model: the seven steps on one lane, with the same estimate instruction. ----

struct LaneQuotient {
  float q;
  bool zero;     // divisor compares equal to 0
  bool special;  // the estimate cannot serve this lane
};

LaneQuotient estimate(float d0, float x) {
  const bool zero = d0 == 0.0f;
  const float d = zero ? 1.0f : d0;
  const float r = rcp(d);
  const float q0 = r * x;
  // With e = 1 - d * r the true quotient is q0 / (1 - e), and the two steps below build q0 * (1 +
  // e + e * e), leaving a relative error near e cubed. The products and sums are rounded
  // separately; regrouping or fusing them would change the last bits that the tests compare.
  const float e = 1.0f - d * r;
  const float q1 = q0 * e + q0;
  const float q = q1 * e + q0;
  const float ad = std::fabs(d0);
  // Below 2^-126 the reciprocal estimate becomes infinite, and from 2^126 up it reaches the bottom
  // of the normal range or falls below it. The negated comparisons are also true for NaN, so a NaN
  // divisor or quotient counts as special too.
  const bool special = ad < 0x1p-126f || !(ad < 0x1p126f) || std::fabs(x) == kInf ||
                       !(std::fabs(q) <= std::numeric_limits<float>::max());
  return {q, zero, special};
}

// AVX: every lane stands alone.
float avxQuotient(float d0, float x, bool& flag) {
  // The flag is set but not cleared here, so one variable collects the warning over a whole array.
  // The sign of a zero divisor plays no part: 5 / -0 gives plus infinity.
  const LaneQuotient l = estimate(d0, x);
  if (l.zero) {
    flag = true;
    if (std::isnan(x) || x == 0.0f) return fromBits(0x7FBFFFFFu);
    return x > 0 ? kInf : -kInf;
  }
  return l.special ? x / d0 : l.q;
}

// SSE: a block holding a zero divisor is redone lane by lane with true division.
float sseRedo(float d0, float x, bool& flag) {
  if (d0 == 0.0f) {
    flag = true;
    // A NaN dividend fails both comparisons and so ends at the fixed NaN, together with zero
    // dividends of either sign.
    if (x > 0.0f) return kInf;
    if (x < 0.0f) return -kInf;
    return fromBits(0x7FC00000u);
  }
  if (std::isnan(d0)) return fromBits(0x7FC00000u);
  return x / d0;
}

void sseBlock(const float* d, const float* x, float* out, int first, int count, bool& flag) {
  bool anyZero = false;
  // The scan has to finish before the first quotient: a zero in the last lane already switches
  // lane 0 to true division, whose last bit can differ from the estimate.
  for (int i = first; i < first + count; ++i) anyZero |= getf(d, i) == 0.0f;
  for (int i = first; i < first + count; ++i) {
    const float di = getf(d, i), xi = getf(x, i);
    if (anyZero) {
      out[i] = sseRedo(di, xi, flag);
    } else {
      const LaneQuotient l = estimate(di, xi);
      out[i] = l.special ? xi / di : l.q;
    }
  }
}

// The SSE blocks: with all three arrays 4-byte aligned, a head of 1 and 2 elements to the
// destination's 16-byte boundary, blocks of 8, then groups of 4, 2, 1; otherwise groups of 4
// from the start.
std::vector<float> sseModel(const float* d, const float* x, const float* dst, int n, bool& flag) {
  std::vector<float> out(static_cast<std::size_t>(n));
  auto addr = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  int i = 0;
  const bool all4 = addr(d) % 4 == 0 && addr(x) % 4 == 0 && addr(dst) % 4 == 0;
  if (all4) {
    // dst serves for its address alone, and the second test looks at the address after the first
    // step. With dst at 4 modulo 16 and n = 24 the cut is 1, 2, 8, 8, 4, 1; with dst at 12 a
    // single element already reaches the boundary.
    if (n - i >= 1 && (addr(dst + i) & 4)) sseBlock(d, x, out.data(), i, 1, flag), i += 1;
    if (n - i >= 2 && (addr(dst + i) & 8)) sseBlock(d, x, out.data(), i, 2, flag), i += 2;
    for (; n - i >= 8; i += 8) sseBlock(d, x, out.data(), i, 8, flag);
  }
  for (; n - i >= 4; i += 4) sseBlock(d, x, out.data(), i, 4, flag);
  if (n - i >= 2) sseBlock(d, x, out.data(), i, 2, flag), i += 2;
  if (n - i == 1) sseBlock(d, x, out.data(), i, 1, flag);
  return out;
}

// ---- Square-root model: Newton blocks unless a lane's h is not finite; the rest exact. ----

float newton(float x, bool& bad) {
  // One Newton step for the root, t * (3 - x * r * r) / 2 with r near 1 / sqrt(x). For x = 4 and r
  // = 0.5: t = 2, u = -2, h = -1, and u * h = 2.
  const float r = rsqrt(x);
  const float t = x * r;
  const float u = r * t - 3.0f;
  const float h = t * -0.5f;
  // Zero, denormals, negatives, infinity and NaN are caught here: their estimate is infinite, zero
  // or NaN, which makes h infinite or NaN. Testing h alone is therefore enough.
  bad |= !(std::fabs(h) <= std::numeric_limits<float>::max());
  return u * h;
}

std::vector<float> sqrtModel(const float* src, const float* dst, int n, int block, bool& negative) {
  std::vector<float> out(static_cast<std::size_t>(n));
  // Blocks of 32 start at a 32-byte boundary, others at a 16-byte one. The mask leaves out the two
  // lowest address bits, so a pointer that is not a multiple of 4 also finishes its head, although
  // steps of 4 bytes leave those bits as they are.
  const std::uintptr_t headMask = block == 32 ? 0x1C : 0xC;
  auto exact = [&](int i) {
    const float x = getf(src, i);
    // False for -0 and for a NaN of either sign, so neither gives a warning.
    negative |= x < 0.0f;
    out[static_cast<std::size_t>(i)] = exactRoot(x);
  };
  int i = 0;
  while (i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & headMask) != 0) exact(i++);
  for (; n - i >= block; i += block) {
    // One bad lane sends the whole block through exact(), overwriting the Newton results. Inside a
    // block a negative element is noticed on that path alone, as its h is NaN or infinite.
    bool bad = false;
    for (int k = i; k < i + block; ++k) out[static_cast<std::size_t>(k)] = newton(getf(src, k), bad);
    if (bad)
      for (int k = i; k < i + block; ++k) exact(k);
  }
  for (; i < n; ++i) exact(i);
  return out;
}

class DivideSqrt : public ::testing::TestWithParam<const Build*> {
 protected:
  std::vector<float> divisionModel(const float* d, const float* x, const float* dst, int n, bool& flag) {
    if (!GetParam()->avx) return sseModel(d, x, dst, n, flag);
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = avxQuotient(getf(d, i), getf(x, i), flag);
    return out;
  }
};

// Divisors and dividends with zeros, denormals, huge values, infinities and NaNs sprinkled in,
// in place and out of place, at every residue, at both guard pages.
TEST_P(DivideSqrt, DivisionMatchesTheModelBitForBit) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer divisorBuf(4 * 200), dividendBuf(4 * 200), dstBuf(4 * 200);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40, 100}) {
    for (bool withSpecials : {false, true}) {
      const auto dv = mixedValues(n, static_cast<std::uint32_t>(n * 3 + withSpecials), withSpecials);
      const auto xv = mixedValues(n, static_cast<std::uint32_t>(n * 7 + withSpecials), withSpecials);
      for (int offset = 0; offset < 32; ++offset) {
        for (bool inPlace : {true, false}) {
          const Placement where = offset % 2 ? Placement::Front : Placement::Back;
          // The divisor's residue is rounded down to a multiple of 4 except at every fifth offset,
          // where it may be odd: offset 4 gives 12, offset 20 gives 29. Both the aligned SSE route
          // and the groups of four get exercised this way.
          float* d = divisorBuf.placeFloats(n, (offset * 3 + 1) % 32 & (offset % 5 ? ~3 : ~0), where);
          float* x = dividendBuf.placeFloats(n, offset, where);
          float* out = inPlace ? x : dstBuf.placeFloats(n, (offset + 8) % 32, where);
          std::memcpy(d, dv.data(), 4u * n);
          std::memcpy(x, xv.data(), 4u * n);
          bool flag = false;
          const std::vector<float> want = divisionModel(d, x, out, n, flag);
          const simd::Status status = inPlace ? b.divideInPlace(d, x, n) : b.divide(d, x, out, n);
          ASSERT_EQ(status, flag ? simd::warnDivideByZero : simd::statusOk) << n << " " << offset;
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(bitsOf(getf(out, i)), bitsOf(want[static_cast<std::size_t>(i)]))
                << "element " << i << " of " << n << " at offset " << offset << ": " << getf(d, i) << " into "
                << xv[static_cast<std::size_t>(i)];
          ASSERT_TRUE(divisorBuf.surroundingsIntact() && dividendBuf.surroundingsIntact());
          if (!inPlace) {
            ASSERT_TRUE(dstBuf.surroundingsIntact());
          }
        }
      }
    }
  }
}

TEST_P(DivideSqrt, ZeroDivisorsGiveTheirFixedValuesAndTheWarning) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const float divisor[] = {0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float x[] = {5.0f, -5.0f, 5.0f, -kInf, 0.0f, std::nanf(""), -0.0f};
  ASSERT_EQ(b.divideInPlace(divisor, x, 7), simd::warnDivideByZero);
  EXPECT_EQ(x[0], kInf);
  EXPECT_EQ(x[1], -kInf);
  EXPECT_EQ(x[2], kInf) << "a zero divisor's sign does not count";
  EXPECT_EQ(x[3], -kInf);
  // Dividends 0, NaN and -0 give the one NaN pattern of the build, which differs between SSE and
  // AVX.
  for (int i = 4; i < 7; ++i) EXPECT_EQ(bitsOf(x[i]), b.zeroDivisorNaN) << i;
}

// The values the estimate alone would get wrong are finished by true division.
TEST_P(DivideSqrt, SpecialOperandsGiveTheTrueQuotient) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  struct Case {
    float divisor, dividend;
  };
  // 3e38 lies above 2^126, about 8.5e37, and 1e-40 is denormal. 3.4e38 / 0.75 overflows to
  // infinity, yet the status stays statusOk, because the warning is for zero divisors.
  const Case cases[] = {{kInf, 1.0f},   {-kInf, 1.0f},  {3e38f, 1.0f},       {0x1p126f, 3.0f}, {1e-40f, 1.0f},
                        {1e-40f, 1e-40f}, {0.75f, 3.4e38f}, {0.5f, kInf},     {-3.0f, -kInf},  {3e38f, 1e38f},
                        {std::nanf(""), 1.0f}, {1.0f, std::nanf("")}};
  for (int n : {1, 8, 13}) {
    for (const Case& c : cases) {
      std::vector<float> d(static_cast<std::size_t>(n), 2.0f), x(static_cast<std::size_t>(n), 1.0f);
      d[static_cast<std::size_t>(n / 2)] = c.divisor;
      x[static_cast<std::size_t>(n / 2)] = c.dividend;
      ASSERT_EQ(b.divideInPlace(d.data(), x.data(), n), simd::statusOk);
      const float want = c.dividend / c.divisor;
      const float got = x[static_cast<std::size_t>(n / 2)];
      // The payload of a NaN depends on the build, so the check asks just whether the result is a
      // NaN.
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << c.dividend << " / " << c.divisor;
      else EXPECT_EQ(bitsOf(got), bitsOf(want)) << c.dividend << " / " << c.divisor;
    }
  }
}

// An aligned SSE body block with one zero divisor is redone by true division: the other seven
// quotients are correctly rounded, where the estimate would not have been, and the blocks
// around it keep the estimate.
TEST_P(DivideSqrt, SseBodyBlockWithOneZeroDivisorIsCorrectlyRounded) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  if (b.avx) GTEST_SKIP() << "the AVX build patches the zero lane alone";
  // Operands whose estimated quotient misses the correctly rounded one.
  std::vector<std::pair<float, float>> missed;
  Lcg rng(17);
  while (missed.size() < 24) {
    const float d = rng.uniform(1.0f, 2.0f), x = rng.uniform(1.0f, 2.0f);
    // Pairs for which the two methods agree are dropped, since a match on them would not show
    // which method ran.
    if (bitsOf(estimate(d, x).q) != bitsOf(x / d)) missed.push_back({d, x});
  }
  constexpr int n = 24;  // three body blocks of eight
  for (int zeroAt = 8; zeroAt < 16; ++zeroAt) {
    // With these arrays on 16-byte boundaries there is no head, so the blocks cover 0-7, 8-15 and
    // 16-23, and the zero divisor stays in the middle one.
    alignas(16) float divisor[n], dividend[n], quotient[n];
    for (int i = 0; i < n; ++i) divisor[i] = missed[static_cast<std::size_t>(i)].first, dividend[i] = missed[static_cast<std::size_t>(i)].second;
    divisor[zeroAt] = 0.0f;
    dividend[zeroAt] = zeroAt % 2 ? -3.0f : 3.0f;
    ASSERT_EQ(b.divide(divisor, dividend, quotient, n), simd::warnDivideByZero);
    EXPECT_EQ(quotient[zeroAt], zeroAt % 2 ? -kInf : kInf);
    for (int i = 0; i < n; ++i) {
      if (i == zeroAt) continue;
      const float want = i >= 8 && i < 16 ? dividend[i] / divisor[i] : estimate(divisor[i], dividend[i]).q;
      EXPECT_EQ(bitsOf(quotient[i]), bitsOf(want)) << "element " << i << ", zero divisor at " << zeroAt;
    }
  }
}

TEST_P(DivideSqrt, NormalQuotientsStayWithinTwoUnitsInTheLastPlace) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  Lcg rng(5);
  std::vector<float> d(4096), x(4096);
  for (std::size_t i = 0; i < d.size(); ++i) {
    // Exponents from -30 to 29 keep operands and quotients far from the ranges that go to true
    // division.
    d[i] = std::ldexp(rng.uniform(1, 2), static_cast<int>(rng.next() % 60) - 30);
    x[i] = std::ldexp(rng.uniform(1, 2), static_cast<int>(rng.next() % 60) - 30);
  }
  std::vector<float> q = x;
  ASSERT_EQ(b.divideInPlace(d.data(), q.data(), 4096), simd::statusOk);
  for (std::size_t i = 0; i < d.size(); ++i) {
    const float exact = x[i] / d[i];
    // The values are positive, so neighbouring floats have neighbouring bit patterns and the
    // difference counts units in the last place.
    const long ulps = std::labs(static_cast<long>(bitsOf(q[i])) - static_cast<long>(bitsOf(exact)));
    ASSERT_LE(ulps, 2) << x[i] << " / " << d[i];
  }
}

TEST_P(DivideSqrt, SqrtMatchesTheModelBitForBit) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer buf(4 * 200);
  for (int n : {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 100, 130}) {
    for (int specials : {0, 1}) {
      std::vector<float> v = mixedValues(n, static_cast<std::uint32_t>(n + 100 * specials), false);
      // Signs are dropped first, so a negative element can come only from the picks below.
      for (float& x : v) x = std::fabs(x);
      if (specials) {
        Lcg rng(static_cast<std::uint32_t>(n));
        const float picks[] = {0.0f, -0.0f, -1.0f, 1e-40f, kInf, std::nanf(""), fromBits(0xFFC00001u), -kInf, -1e-40f};
        for (int k = 0; k < 1 + n / 40; ++k) v[rng.next() % v.size()] = picks[rng.next() % 9];
      }
      for (int offset = 0; offset < 32; ++offset) {
        float* p = buf.placeFloats(n, offset, offset % 2 ? Placement::Back : Placement::Front);
        std::memcpy(p, v.data(), 4u * n);
        bool negative = false;
        const std::vector<float> want = sqrtModel(p, p, n, b.sqrtBlock, negative);
        ASSERT_EQ(b.sqrtInPlace(p, n), negative ? simd::warnSqrtOfNegative : simd::statusOk) << n << " " << offset;
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(bitsOf(getf(p, i)), bitsOf(want[static_cast<std::size_t>(i)]))
              << "element " << i << " of " << n << " at offset " << offset << ": sqrt " << v[static_cast<std::size_t>(i)];
        ASSERT_TRUE(buf.surroundingsIntact());
      }
    }
  }
}

TEST_P(DivideSqrt, SqrtSpecialValuesInEveryPosition) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  for (int pos = 0; pos < 64; ++pos) {
    std::vector<float> v(64, 4.0f);
    v[static_cast<std::size_t>(pos)] = 1e-40f;
    ASSERT_EQ(b.sqrtInPlace(v.data(), 64), simd::statusOk);
    EXPECT_EQ(bitsOf(v[static_cast<std::size_t>(pos)]), bitsOf(exactRoot(1e-40f))) << "a denormal sends its block to the exact root, " << pos;
    v.assign(64, 4.0f);
    v[static_cast<std::size_t>(pos)] = -1.0f;
    ASSERT_EQ(b.sqrtInPlace(v.data(), 64), simd::warnSqrtOfNegative);
    EXPECT_EQ(bitsOf(v[static_cast<std::size_t>(pos)]), 0xFFC00000u);
    v.assign(64, 4.0f);
    v[static_cast<std::size_t>(pos)] = -0.0f;
    // Nine places further on, wrapping round, so it does not fall on pos: 60 goes to 5.
    v[static_cast<std::size_t>((pos + 9) % 64)] = fromBits(0xFFC00001u);
    ASSERT_EQ(b.sqrtInPlace(v.data(), 64), simd::statusOk) << "neither -0 nor a negative NaN warns";
    EXPECT_EQ(bitsOf(v[static_cast<std::size_t>(pos)]), 0x80000000u);
  }
}

// With the invalid-operation exception unmasked, a negative element must not trap, and the
// caller's register comes back with its masks and its own invalid flag.
TEST_P(DivideSqrt, SqrtGivesTheCallerItsControlRegisterBack) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const unsigned saved = _mm_getcsr();
  // Three callers: invalid exception unmasked, invalid flag already raised, and flush-to-zero with
  // rounding toward zero.
  for (unsigned entry : {0x1F80u & ~0x80u, 0x1F80u | 0x1u, 0x1F80u | 0x8000u | 0x6000u}) {
    std::vector<float> v(50, 2.0f);
    v[20] = -3.0f;
    v[45] = 1e-40f;
    _mm_setcsr(entry);
    const simd::Status s = b.sqrtInPlace(v.data(), 50);
    const unsigned after = _mm_getcsr();
    // Restored before the checks, so that the test framework does not run with an unmasked
    // exception or another rounding mode.
    _mm_setcsr(saved);
    EXPECT_EQ(s, simd::warnSqrtOfNegative);
    // 0x3A covers the denormal, overflow, underflow and precision flags, which the arithmetic may
    // leave set. The invalid and divide-by-zero flags, the masks and the modes must match.
    EXPECT_EQ(after & ~0x3Au, entry & ~0x3Au) << std::hex << entry << " -> " << after;
  }
}

KERNELTEST_FOR_EACH_BUILD(DivideSqrt);

}  // namespace
