/*
 * Checks the exponential and logarithm kernels against scalar models that repeat their arithmetic
 * step by step, and against the double-precision library functions for accuracy. expModel()
 * reproduces the exponential, while lnFourLane() and lnBody() reproduce the two logarithm paths,
 * which round differently. The logarithm tests therefore first work out from block, address and
 * length which path an element takes. Further tests fix the special values, the returned warnings,
 * the floating-point status flags and the intermediate values left in the scratch area.
 */
#include <gtest/gtest.h>
#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "GuardedBuffer.h"
#include "KernelBuilds.h"
#include "TestData.h"

using namespace kerneltest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The estimate's low bits depend on the processor, so the model runs the same instruction instead
// of holding stored results.
float rcp(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }

// Maps each float to an integer that rises with its value and subtracts. Negative patterns are
// mirrored so that -0 and +0 both map to 0; 0x1p-149f maps to 1 and its negative to -1, a distance
// of 2. Infinity lies one step beyond the largest finite float.
long ulpDistance(float a, float b) {
  auto ordered = [](float f) {
    const std::int32_t i = static_cast<std::int32_t>(bitsOf(f));
    return i < 0 ? static_cast<long>(std::numeric_limits<std::int32_t>::min()) - i : static_cast<long>(i);
  };
  return std::labs(ordered(a) - ordered(b));
}

// The exponential's steps for an input within the bounds.
// The largest distance, in units in the last place, of got[i] from reference(x[i]) rounded to float.
long worstUlps(const std::vector<float>& x, const std::vector<float>& got, double (*reference)(double)) {
  // got must have at least as many elements as x; empty input gives 0.
  long worst = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    worst = std::max(worst, ulpDistance(got[i], static_cast<float>(reference(static_cast<double>(x[i])))));
  return worst;
}

// 200000 values from draw(rng), rng seeded with seed.
template <typename Draw>
std::vector<float> drawn(std::uint32_t seed, Draw draw) {
  Lcg rng(seed);
  std::vector<float> v(200000);
  for (float& x : v) x = draw(rng);
  return v;
}

// Writes e^x as 2^k * e^r with a small r. The grouping and order of the operations are part of the
// expectation, because a mathematically equal rearrangement can change the last bit.
float expModel(float x) {
  // 12582912 is 1.5 * 2^23, where floats are 1 apart, so the sum rounds x * log2(e) to an integer
  // held in the low mantissa bits. x = 1 gives 0x4B400001 and k = 1; x = -1 gives 0x4B3FFFFF,
  // whose low half reads as k = -1.
  const float t = x * 1.4426950216293335f + 12582912.0f;
  const std::int32_t k = static_cast<std::int16_t>(bitsOf(t) & 0xFFFF);
  // Builds 2^k by placing k in the exponent field: k = 1 gives 0x40000000, which is 2. This needs
  // k from -126 to 127; -127 would already give zero.
  const float scale = fromBits(static_cast<std::uint32_t>(k * (1 << 23) + 0x3F800000));
  const float kf = t - 12582912.0f;
  // Subtracts k * ln 2 in two parts. The first constant has few bits, so its product with k is
  // exact, and the second adds back the difference. For x = 1 this is 1 - 0.693359375 +
  // 0.000212194, about 0.306853.
  const float r = (x + kf * -0.693359375f) + kf * 2.1219444170128554e-4f;
  // With p = r(r^2 + 60) and q = 12(r^2 + 10), the quotient (q + p) / (q - p) is the third-order
  // Padé approximation of e^r. At r = 0 it is 120 / 120 = 1.
  const float z = r * r + 10.0f;
  const float p = r * (z + 50.0f);
  const float q = 12.0f * z;
  const float n = p + q, d = q - p;
  float y = rcp(d);
  // One Newton step roughly squares the relative error of the estimate, from about 2^-12 to near
  // float precision.
  y = y * (2.0f - d * y);
  return (y * n) * scale;
}

// x = 2^k f, f in [0.7071067, 1.4142134), for a positive normal x.
void lnSplit(float x, int& k, float& f) {
  const std::uint32_t b = bitsOf(x);
  // The subtraction wraps below 0.5 and the signed shift turns that into a negative e: 0.25 gives
  // -1. A set sign bit would end up in e, hence the need for positive input.
  const std::int32_t e = static_cast<std::int32_t>((b & 0xFF800000u) - 0x3F000000u) >> 23;
  const std::uint32_t m = b & 0x007FFFFFu;
  // Mantissas below that of sqrt(2) take the range from 1 up, the others the range below 1, which
  // keeps f near 1. x = 1 gives e = 1, k = 0, f = 1; x = 1.5 gives k = 1, f = 0.75.
  if (m < 0x003504F2u) k = e - 1, f = fromBits(m | 0x3F800000u);
  else k = e, f = fromBits(m | 0x3F000000u);
}
// Uses ln f = 2 atanh(s) with s = (f - 1) / (f + 1). The coefficients lie near 2/9, 2/7, 2/5, 2/3
// and 2 of that series, and the magnitude of s stays below about 0.172. A power of two has s = 0,
// so its result is just k times the rounded ln 2.
float lnPolynomial(int k, float s) {
  const float z = s * s;
  float p = 0.23762455582618713f * z + 0.2852538228034973f;
  p = p * z + 0.400005966424942f;
  p = p * z + 0.6666666269302368f;
  p = p * z + 2.0f;
  p = p * s;
  const float kPart = static_cast<float>(k) * 0.6931471824645996f;
  return p + kPart;
}
float lnFourLane(float x) {
  int k;
  float f;
  lnSplit(x, k, f);
  return lnPolynomial(k, (f - 1.0f) / (f + 1.0f));
}
// In the body, element x shares one division with its partner four lanes away; the first
// pass forms k and s, the second the polynomial.
float lnBodyReduced(float x, float partner, int& k) {
  int kp;
  float f, fp;
  lnSplit(x, k, f);
  lnSplit(partner, kp, fp);
  // The factor fp + 1 cancels on paper, but it adds roundings, so the last bits of s depend on the
  // partner. With f = 1.25 and fp = 1, s is 0.25 * 2 / 4.5, the same ratio as 0.25 / 2.25.
  const float v = 1.0f / ((f + 1.0f) * (fp + 1.0f));
  return ((f - 1.0f) * (fp + 1.0f)) * v;
}
float lnBody(float x, float partner) {
  int k;
  const float s = lnBodyReduced(x, partner, k);
  return lnPolynomial(k, s);
}

class ExpLn : public ::testing::TestWithParam<const Build*> {};

TEST_P(ExpLn, ExpFollowsItsStepsBitForBitAtEveryLengthAndOffset) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer buf(4 * 64);
  Lcg rng(3);
  for (int n = 1; n <= 40; ++n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    // This range lies inside the kernel's bounds of about -87.34 and 87.1, where expModel() holds.
    for (float& x : v) x = rng.uniform(-87.0f, 87.0f);
    for (int o = 0; o < 32; ++o) {
      float* p = buf.placeFloats(n, o, o % 2 ? Placement::Front : Placement::Back);
      std::memcpy(p, v.data(), 4u * n);
      ASSERT_EQ(b.expInPlace(p, n), simd::statusOk);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(bitsOf(getf(p, i)), bitsOf(expModel(v[static_cast<std::size_t>(i)]))) << n << " " << o << " " << i;
      ASSERT_TRUE(buf.surroundingsIntact());
    }
  }
}

TEST_P(ExpLn, ExpIsWithinFiveUnitsInTheLastPlace) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const auto v = drawn(11, [](Lcg& rng) { return rng.uniform(-87.0f, 87.0f); });
  std::vector<float> e = v;
  GetParam()->expInPlace(e.data(), static_cast<int>(e.size()));
  EXPECT_LE(worstUlps(v, e, [](double x) { return std::exp(x); }), 5);
}

TEST_P(ExpLn, ExpSpecialValuesAndBounds) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  // About 87.1 and -87.34. At lower and below the result is 0, but above upper it stays finite
  // until the float range ends.
  const float upper = fromBits(0x42AE3333u), lower = fromBits(0xC2AEAC4Au);
  struct Case {
    float x;
    std::uint32_t bits;  // 0xFFFFFFFF: compare with the double exponential within 2 ulp
  };
  // The NaN rows fix exact patterns: a positive quiet NaN loses its payload, while the negative
  // one comes back unchanged.
  const Case cases[] = {
      {upper, 0xFFFFFFFFu},
      {std::nextafter(upper, kInf), 0xFFFFFFFFu},  // finite up to 88.72283935546875
      {88.72283935546875f, 0xFFFFFFFFu},
      {std::nextafter(88.72283935546875f, kInf), 0x7F800000u},
      {kInf, 0x7F800000u},
      {lower, 0u},
      {-kInf, 0u},
      {std::nextafter(lower, 0.0f), 0xFFFFFFFFu},
      {fromBits(0x7FC00001u), 0x7FC00000u},
      {fromBits(0xFFC00001u), 0xFFC00001u},
      {fromBits(0x7F800001u), 0x7FC00001u},  // a signalling NaN comes back quieted
      {0.0f, 0xFFFFFFFFu},
      {1.0f, 0xFFFFFFFFu},
  };
  for (int n : {1, 3, 4, 9}) {
    for (const Case& c : cases) {
      std::vector<float> v(static_cast<std::size_t>(n), 0.5f);
      // The special value goes last among 0.5s: alone, in a partial group of four, at the end of a
      // full one, and one past two.
      v[static_cast<std::size_t>(n - 1)] = c.x;
      ASSERT_EQ(b.expInPlace(v.data(), n), simd::statusOk);
      const float got = v[static_cast<std::size_t>(n - 1)];
      if (c.bits == 0xFFFFFFFFu)
        EXPECT_LE(ulpDistance(got, static_cast<float>(std::exp(static_cast<double>(c.x)))), 2) << c.x;
      else
        EXPECT_EQ(bitsOf(got), c.bits) << std::hex << bitsOf(c.x);
      // The first element must not be disturbed by the special one. For n = 1 they are the same
      // element, and the check compares it with itself.
      EXPECT_EQ(bitsOf(v[0]), n > 1 ? bitsOf(expModel(0.5f)) : bitsOf(got));
    }
  }
}

TEST_P(ExpLn, ExpClearsTheErrorFlagsButKeepsInexact) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const unsigned saved = _mm_getcsr();
  // Starts with all exceptions masked and the six status flags raised: 0x1F covers the five error
  // flags and 0x20 is inexact. The register belongs to the thread, so the saved value goes back
  // before the expectations run.
  _mm_setcsr(0x1F80u | 0x1Fu | 0x20u);
  std::vector<float> v = {1.0f, 200.0f, -200.0f, 3.0f, 0.5f};
  b.expInPlace(v.data(), 5);
  const unsigned after = _mm_getcsr();
  _mm_setcsr(saved);
  EXPECT_EQ(after & 0x1Fu, 0u);
  EXPECT_EQ(after & 0x20u, 0x20u);
  // The remaining bits hold the exception masks, rounding mode and denormal handling, which must
  // come back as they were set.
  EXPECT_EQ(after & 0xFFC0u, 0x1F80u);
}

// Path by path: the body (aligned, 32 or more in a block of 256) or the four-lane path.
TEST_P(ExpLn, LnFollowsItsPathsBitForBit) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer buf(4 * 700);
  for (int n : {1, 2, 3, 5, 17, 31, 32, 33, 39, 40, 47, 255, 256, 257, 300, 600}) {
    auto v = mixedValues(n, static_cast<std::uint32_t>(n), false);
    // lnSplit() holds for positive values only.
    for (float& x : v) x = std::fabs(x);
    for (int o = 0; o < 32; ++o) {
      float* p = buf.placeFloats(n, o, o % 2 ? Placement::Front : Placement::Back);
      std::memcpy(p, v.data(), 4u * n);
      ASSERT_EQ(b.lnInPlace(p, n), simd::statusOk);
      for (int block = 0; block < n; block += 256) {
        const int count = std::min(256, n - block);
        const float* q = v.data() + block;
        const float* at = p + block;
        // A full block spans 1024 bytes, so each block has the same alignment as the array, but a
        // short last block can still miss the body: n = 257 leaves one element for the four-lane
        // path.
        const bool body = count >= 32 && reinterpret_cast<std::uintptr_t>(at) % 4 == 0;
        // The head is the number of floats up to a 16-byte boundary, and the body then takes whole
        // groups of eight. For 40 elements at residue 4, head is 3, the body ends at 35 and 5
        // remain. Without a body both limits equal count.
        const int head = body ? static_cast<int>(((16 - reinterpret_cast<std::uintptr_t>(at) % 16) % 16) / 4) : count;
        const int bodyEnd = body ? head + (count - head) / 8 * 8 : count;
        for (int i = 0; i < count; ++i) {
          float want;
          if (i >= head && i < bodyEnd) {
            const int lane = (i - head) % 8;
            want = lnBody(q[i], q[lane < 4 ? i + 4 : i - 4]);
          } else {
            want = lnFourLane(q[i]);
          }
          ASSERT_EQ(bitsOf(getf(at, i)), bitsOf(want)) << n << " " << o << " element " << block + i << " " << q[i];
        }
      }
      ASSERT_TRUE(buf.surroundingsIntact());
    }
  }
}

// The kernel's body runs in two passes through the caller's scratch area: afterwards it holds,
// group by group, the eight exponents and the eight reduced values of the body's elements.
TEST_P(ExpLn, LnKernelLeavesTheFirstPassInTheScratchArea) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer buf(4 * 300);
  for (int count : {32, 40, 255, 256}) {
    auto v = mixedValues(count, static_cast<std::uint32_t>(count + 3), false);
    for (float& x : v) x = std::fabs(x);
    v[static_cast<std::size_t>(count - 1)] = 0.0f;  // in the tail or the last group: -inf, record 2
    // Multiples of 4 keep the array float-aligned so that the body runs, with heads of 0, 3, 2 and
    // 1 elements.
    for (int o : {0, 4, 8, 12}) {
      float* p = buf.placeFloats(count, o, Placement::Front);
      std::memcpy(p, v.data(), 4u * count);
      simd::LnScratch scratch;
      // The fill pattern keeps a group that the kernel never wrote from passing as a result.
      std::memset(&scratch, 0xA5, sizeof scratch);
      ASSERT_EQ(b.lnKernel(p, count, &scratch), 2) << count << " at " << o;
      EXPECT_EQ(getf(p, count - 1), -kInf);
      const int head = static_cast<int>(((16 - reinterpret_cast<std::uintptr_t>(p) % 16) % 16) / 4);
      const int groups = (count - head) / 8;
      for (int g = 0; g < groups; ++g) {
        for (int lane = 0; lane < 8; ++lane) {
          const int i = head + 8 * g + lane;
          const float x = v[static_cast<std::size_t>(i)];
          const float partner = v[static_cast<std::size_t>(lane < 4 ? i + 4 : i - 4)];
          int k;
          // This also holds for the zero at the end when it falls in a group: lnSplit() gives it k
          // = -127 and f = 1, so the first pass stores finite numbers and -inf appears only in the
          // array.
          const float s = lnBodyReduced(x, partner, k);
          ASSERT_EQ(scratch.groups[g].k[lane], k) << count << " at " << o << " element " << i;
          ASSERT_EQ(bitsOf(scratch.groups[g].s[lane]), bitsOf(s)) << count << " at " << o << " element " << i;
        }
      }
      ASSERT_TRUE(buf.surroundingsIntact());
    }
  }
}

TEST_P(ExpLn, LnIsWithinFiveUnitsInTheLastPlace) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const auto v =
      drawn(5, [](Lcg& rng) { return std::ldexp(rng.uniform(1.0f, 2.0f), static_cast<int>(rng.next() % 120) - 60); });
  std::vector<float> l = v;
  ASSERT_EQ(GetParam()->lnInPlace(l.data(), static_cast<int>(l.size())), simd::statusOk);
  EXPECT_LE(worstUlps(v, l, [](double x) { return std::log(x); }), 5);
}

TEST_P(ExpLn, LnSpecialValuesAndTheFirstWarningDecides) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  struct Case {
    float x;
    std::uint32_t bits;
    simd::Status status;
  };
  // The sign bit decides before the value does: -0 and a NaN with its sign set count as negative
  // and give 0xFFC00000, while only +0 gives -inf.
  const Case cases[] = {
      {1.0f, 0u, simd::statusOk},
      {2.0f, 0x3F317218u, simd::statusOk},
      {0.5f, 0xBF317218u, simd::statusOk},
      {kInf, 0x7F800000u, simd::statusOk},
      {0.0f, 0xFF800000u, simd::warnLogOfZero},
      {-0.0f, 0xFFC00000u, simd::warnLogOfNegative},
      {-1.0f, 0xFFC00000u, simd::warnLogOfNegative},
      {-kInf, 0xFFC00000u, simd::warnLogOfNegative},
      {fromBits(0x7FC01234u), 0x7FC01234u, simd::statusOk},
      {fromBits(0xFFC01234u), 0xFFC00000u, simd::warnLogOfNegative},
      {fromBits(0x7F800001u), 0x7FC00001u, simd::statusOk},  // a signalling NaN comes back quieted
      {0x1p64f, bitsOf(64.0f * 0.6931471824645996f), simd::statusOk},
      {0x1p-63f, bitsOf(-63.0f * 0.6931471824645996f), simd::statusOk},
  };
  for (int n : {1, 4, 40}) {
    for (const Case& c : cases) {
      // The filler 1.0 has logarithm 0 and raises no warning, so the status comes from c.x alone.
      std::vector<float> v(static_cast<std::size_t>(n), 1.0f);
      v[static_cast<std::size_t>(n / 2)] = c.x;
      EXPECT_EQ(b.lnInPlace(v.data(), n), c.status) << c.x;
      EXPECT_EQ(bitsOf(v[static_cast<std::size_t>(n / 2)]), c.bits) << std::hex << bitsOf(c.x) << " in " << std::dec << n;
    }
  }
  // Subnormals are finished exactly.
  for (float x : {1e-40f, 0x1p-149f, 1.1754942e-38f}) {
    // lnSplit() would misread a subnormal's exponent, so the reference is the double logarithm.
    std::vector<float> v(8, x);
    ASSERT_EQ(b.lnInPlace(v.data(), 8), simd::statusOk);
    EXPECT_LE(ulpDistance(v[3], static_cast<float>(std::log(static_cast<double>(x)))), 5) << x;
  }
  std::vector<float> v(600, 1.0f);
  // Elements 100 and 300 fall in different blocks of 256, so the warning of the earlier block must
  // be the one returned, while the later element still gets its own result.
  v[100] = -1.0f;
  v[300] = 0.0f;
  EXPECT_EQ(b.lnInPlace(v.data(), 600), simd::warnLogOfNegative);
  EXPECT_EQ(bitsOf(v[100]), 0xFFC00000u);
  EXPECT_EQ(v[300], -kInf);
  v.assign(600, 1.0f);
  v[100] = 0.0f;
  v[300] = -1.0f;
  EXPECT_EQ(b.lnInPlace(v.data(), 600), simd::warnLogOfZero);
  EXPECT_EQ(bitsOf(v[300]), 0xFFC00000u);
  EXPECT_EQ(v[599], 0.0f) << "every block is still computed";
}

KERNELTEST_FOR_EACH_BUILD(ExpLn);

}  // namespace
