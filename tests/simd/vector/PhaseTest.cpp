/*
 * Checks the phase kernel, which turns interleaved (re, im) pairs into one angle each. Special
 * pairs are compared bit for bit with a fixed list, ordinary ones with std::atan2 in double to
 * within 5e-7. Other tests run short lengths between guard pages, compare an in-place call with a
 * separate destination, and look at the SSE control register after a call. Most tests take the
 * Build as a parameter; the last compares the AVX and SSE4.2 results directly, so it needs a
 * processor that runs both.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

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
// These are the floats nearest to pi and pi/2. They lie slightly above the true values, and the
// special pairs must return exactly these bits.
constexpr float kPi = 3.1415927410125732f, kHalfPi = 1.5707963705062866f;

class Phase : public ::testing::TestWithParam<const Build*> {
 protected:
  // The angle of one pair as the first of a group of four ordinary pairs, and alone.
  void expectAngle(float re, float im, std::uint32_t bits) {
    for (int n : {1, 4}) {
      std::vector<float> src = {re, im, 1.0f, 2.0f, -3.0f, 0.5f, 0.25f, -7.0f};
      // No angle is as low as -9, so an element the kernel failed to write stands out.
      std::vector<float> dst(4, -9.0f);
      ASSERT_EQ(GetParam()->phase(src.data(), dst.data(), n), simd::statusOk);
      EXPECT_EQ(bitsOf(dst[0]), bits) << "(" << re << ", " << im << ") in " << n;
      if (n == 4) {
        EXPECT_NEAR(dst[3], std::atan2(-7.0, 0.25), 5e-7) << "a neighbour keeps its formula result";
      }
    }
  }
};

TEST_P(Phase, SpecialPairsTakeTheTable) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const float nan = std::nanf("");
  expectAngle(1.0f, 0.0f, 0u);
  // The sign of a zero imaginary part survives: a positive real part gives -0 here, and a negative
  // one gives -pi two lines down.
  expectAngle(1.0f, -0.0f, 0x80000000u);
  expectAngle(-1.0f, 0.0f, bitsOf(kPi));
  expectAngle(-1.0f, -0.0f, bitsOf(-kPi));
  expectAngle(0.0f, 1.0f, bitsOf(kHalfPi));
  expectAngle(0.0f, -1.0f, bitsOf(-kHalfPi));
  expectAngle(-0.0f, 5.0f, bitsOf(kHalfPi));
  // std::atan2 can't serve as the reference here: it returns plus or minus pi when the real part
  // is -0, and -0 for (0, -0). The kernel gives +0 for all four pairs.
  for (float re : {0.0f, -0.0f})
    for (float im : {0.0f, -0.0f}) expectAngle(re, im, 0u);
  expectAngle(kInf, kInf, bitsOf(0.7853981852531433f));
  expectAngle(-kInf, -kInf, bitsOf(-2.356194496154785f));
  // Another difference from std::atan2, which would return -0 for this pair.
  expectAngle(kInf, -5.0f, 0u);
  expectAngle(-kInf, -5.0f, bitsOf(-kPi));
  expectAngle(-kInf, 0.0f, bitsOf(kPi));
  expectAngle(2.0f, kInf, bitsOf(kHalfPi));
  // A NaN comes back with its payload kept and its sign bit cleared, so 0xFFC01234 becomes
  // 0x7FC01234, whichever component holds it.
  expectAngle(fromBits(0xFFC01234u), 1.0f, 0x7FC01234u);
  expectAngle(1.0f, fromBits(0xFFC04321u), 0x7FC04321u);
  expectAngle(0.0f, nan, bitsOf(nan) & 0x7FFFFFFFu);
}

// Real parts the estimate cannot serve and quotients beyond the float range still follow the
// exact quotient.
TEST_P(Phase, TinyAndHugeComponentsFollowTheTrueQuotient) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  struct Case {
    float re, im;
  };
  // 1e-40 is subnormal. 1e10 / 1e-30 is 1e40, and -1e30 / 1e-20 is -1e50, both beyond the largest
  // float of about 3.4e38; in double, where the reference is worked out, these quotients are
  // ordinary numbers.
  const Case cases[] = {{1e-40f, 1.0f}, {1e-40f, 1e-40f}, {1e-30f, 1e10f}, {1e36f, 1e36f}, {-3e38f, 3e38f}, {1e-20f, -1e30f}};
  for (const Case& c : cases) {
    std::vector<float> src = {c.re, c.im, 1.0f, 1.0f, 2.0f, -2.0f, -3.0f, 0.1f};
    std::vector<float> dst(4);
    ASSERT_EQ(GetParam()->phase(src.data(), dst.data(), 4), simd::statusOk);
    EXPECT_NEAR(dst[0], std::atan2(static_cast<double>(c.im), static_cast<double>(c.re)), 5e-7) << c.re << ", " << c.im;
    EXPECT_NEAR(dst[2], std::atan2(-2.0, 2.0), 5e-7);
  }
}

TEST_P(Phase, WithinFiveTenMillionthsOfARadian) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  Lcg rng(17);
  // 100003 leaves three pairs over after blocks of four or of eight, so the tail is measured too.
  const int n = 100003;
  std::vector<float> src(2 * n);
  for (int i = 0; i < n; ++i) {
    const double angle = rng.uniform(-3.1415926f, 3.1415926f);
    // The radius runs over powers of two from 2^-30 to 2^29, so the accuracy is tested apart from
    // the magnitude.
    const double radius = std::ldexp(1.0, static_cast<int>(rng.next() % 60) - 30);
    src[2u * i] = static_cast<float>(radius * std::cos(angle));
    src[2u * i + 1] = static_cast<float>(radius * std::sin(angle));
  }
  std::vector<float> dst(n);
  ASSERT_EQ(GetParam()->phase(src.data(), dst.data(), n), simd::statusOk);
  double worst = 0;
  // The reference is taken from the stored floats and not from angle, since rounding the two
  // components to float already moves the angle a little.
  for (int i = 0; i < n; ++i)
    worst = std::max(worst, std::fabs(dst[static_cast<std::size_t>(i)] - std::atan2(static_cast<double>(src[2u * i + 1]), static_cast<double>(src[2u * i]))));
  EXPECT_LE(worst, 5e-7);
}

// Short lengths go through the stack block; in place equals a separate destination.
TEST_P(Phase, EveryLengthBetweenGuardPagesAndInPlace) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  // A pair takes 8 bytes and its angle 4.
  GuardedBuffer srcBuf(8 * 40), dstBuf(4 * 40);
  for (int n = 1; n <= 21; ++n) {
    auto v = mixedValues(2 * n, static_cast<std::uint32_t>(n), n % 3 == 0);
    for (int o = 0; o < 32; o += 3) {
      const auto [src, dst, where] = placeApart(o, srcBuf, 2 * n, o, dstBuf, n, (o * 7) % 32);
      std::memcpy(src, v.data(), 8u * n);
      ASSERT_EQ(GetParam()->phase(src, dst, n), simd::statusOk);
      ASSERT_TRUE(srcBuf.surroundingsIntact() && dstBuf.surroundingsIntact()) << n << " " << o;
      std::vector<float> separate(dst, dst + n);
      // In place, angle i lands on float i while pair i starts at float 2i. Writing upwards
      // therefore never reaches a later pair, but a block has to be read before its angles are
      // stored.
      std::memcpy(src, v.data(), 8u * n);
      ASSERT_EQ(GetParam()->phase(src, src, n), simd::statusOk);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(bitsOf(getf(src, i)), bitsOf(separate[static_cast<std::size_t>(i)])) << "in place " << n << " " << i;
      for (int i = 0; i < n; ++i) {
        const float re = v[2u * i], im = v[2u * i + 1];
        // Infinities, NaNs and zero real parts are left out of the tolerance check, because the
        // special results above do not follow std::atan2 throughout.
        if (std::isfinite(re) && std::isfinite(im) && re != 0.0f) {
          ASSERT_NEAR(separate[static_cast<std::size_t>(i)], std::atan2(static_cast<double>(im), static_cast<double>(re)), 5e-7)
              << "(" << re << ", " << im << ")";
        }
      }
    }
  }
}

TEST_P(Phase, ClearsTheInvalidAndUnderflowFlags) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const unsigned saved = _mm_getcsr();
  // Three pairs, and eight (a whole block of the widest build).
  for (int n : {3, 8}) {
    // 0x1F80 masks all exceptions and rounds to nearest. Added to it are the sticky flags for
    // invalid (0x01), underflow (0x10) and inexact (0x20), so the call starts with the two flags
    // it must clear already raised.
    _mm_setcsr(0x1F80u | 0x11u | 0x20u);
    const float src[] = {1.0f, 2.0f, kInf, kInf, 0.0f, 0.0f, 1e-40f, 1.0f, 1.0f, 1.0f, -2.0f, 3.0f, 4.0f, -5.0f, 6.0f, 7.0f};
    float dst[8];
    GetParam()->phase(src, dst, n);
    const unsigned after = _mm_getcsr();
    // Restored before the checks, so that gtest does not run with the altered register.
    _mm_setcsr(saved);
    EXPECT_EQ(after & 0x11u, 0u) << n;
    // 0xFFC0 covers everything above the six sticky flags: the masks, the rounding mode and the
    // two subnormal modes must come back unchanged.
    EXPECT_EQ(after & 0xFFC0u, 0x1F80u) << n;
  }
}

// The AVX build takes eight pairs at once, yet each half of them decides for itself where the
// 128-bit code decides for a group of four (a true division for a huge or subnormal real part,
// an infinite quotient): the angles equal the SSE build's bit for bit, specials among them.
TEST(PhaseAcrossBuilds, AvxEqualsSse42BitForBit) {
  if (!processorRuns(avxBuild()) || !processorRuns(sse42Build())) GTEST_SKIP() << "needs AVX and SSE4.2";
  // One whole block of eight, one block and five more, and 512 blocks with three left over.
  for (int n : {8, 13, 4099}) {
    auto v = mixedValues(2 * n, static_cast<std::uint32_t>(n) + 5u, true);
    std::vector<float> wide(static_cast<std::size_t>(n)), narrow(static_cast<std::size_t>(n));
    ASSERT_EQ(avxBuild().phase(v.data(), wide.data(), n), simd::statusOk);
    ASSERT_EQ(sse42Build().phase(v.data(), narrow.data(), n), simd::statusOk);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(bitsOf(wide[static_cast<std::size_t>(i)]), bitsOf(narrow[static_cast<std::size_t>(i)]))
          << n << " pair " << i << " (" << v[2u * i] << ", " << v[2u * i + 1] << ")";
  }
}

KERNELTEST_FOR_EACH_BUILD(Phase);

}  // namespace
