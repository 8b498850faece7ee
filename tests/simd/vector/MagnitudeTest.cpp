/*
 * Compares each build's magnitude kernel, bit for bit, with a scalar model that picks either the
 * hardware square root or a refined reciprocal-root estimate for an element. The pick depends on
 * the destination's address and on neighbouring sums as well as on the element, so the model is
 * handed the same destination pointer as the kernel. One test sweeps lengths, offsets and in-place
 * use between guard pages; the other pins the results for zeros, infinities, overflow and NaN.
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
// Below this the reciprocal-root instruction treats its input as zero and returns infinity, which
// would ruin the estimate.
constexpr float kSmallestNormal = 0x1p-126f;

// The squares are rounded in single precision before they are added, so 3e19f already overflows to
// infinity and 0x1p-76f already underflows to zero.
float sumOfSquares(const float* pairs, int i) {
  const float re = getf(pairs, 2 * i), im = getf(pairs, 2 * i + 1);
  const float r2 = re * re, i2 = im * im;
  return r2 + i2;
}
float exactRoot(float s) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(s))); }
// One Newton step on y, about 1/sqrt(s), multiplied by s: the result is t * (3 - u) / 2. If y were
// exactly 0.5 for s = 4, then t = 2, u = 1, h = -1, d = -2 and the root is 2. The order of the
// products decides the rounding, so it must stay as it is.
float estimatedRoot(float s) {
  const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
  const float t = s * y, u = y * t, h = t * -0.5f, d = u - 3.0f;
  return h * d;
}

// Head elements singly until the destination is 16-byte aligned, then groups of eight (the
// last one shorter) that take the estimate only when every sum is above T and finite.
std::vector<float> magnitudeModel(const float* src, const float* dst, int n) {
  std::vector<float> out(static_cast<std::size_t>(n));
  int i = 0;
  // The mask looks at address bits 2 and 3 only, so a destination that is not 4-byte aligned also
  // leaves the loop. A residue of 4 modulo 16 gives three single elements, at 4, 8 and 12.
  for (; i < n && (reinterpret_cast<std::uintptr_t>(dst + i) & 0xC) != 0; ++i) {
    const float s = sumOfSquares(src, i);
    // The lower bound is inclusive here but strict in the groups: a sum of exactly 0x1p-126f is
    // estimated in the head and takes the exact root in a group.
    out[static_cast<std::size_t>(i)] = (s >= kSmallestNormal && s < kInf) ? estimatedRoot(s) : exactRoot(s);
  }
  for (; i < n; i += 8) {
    const int end = std::min(n, i + 8);
    bool served = true;
    for (int k = i; k < end; ++k) {
      const float s = sumOfSquares(src, k);
      // Comparisons with NaN are false, so a NaN sum also clears served for the whole group.
      served &= s > kSmallestNormal && s < kInf;
    }
    for (int k = i; k < end; ++k) {
      const float s = sumOfSquares(src, k);
      out[static_cast<std::size_t>(k)] = served ? estimatedRoot(s) : exactRoot(s);
    }
  }
  return out;
}

class Magnitude : public ::testing::TestWithParam<const Build*> {};

TEST_P(Magnitude, MatchesTheModelAtEveryLengthAndOffsetAndInPlace) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer srcBuf(8 * 100), dstBuf(4 * 100);
  // Squared, 0x1p-63f lands exactly on the smallest normal number, 1e-20f becomes denormal, 1e-30f
  // vanishes and 3e19f overflows.
  const float picks[] = {0.0f, -0.0f, std::nanf(""), 1e-20f, 0x1p-63f, kInf, 3e19f, 3.0f, 1e-30f};
  for (int n = 1; n <= 40; ++n) {
    for (int specials : {0, 1}) {
      auto v = mixedValues(2 * n, static_cast<std::uint32_t>(n * 11 + specials), false);
      if (specials) {
        Lcg rng(static_cast<std::uint32_t>(n));
        for (int k = 0; k < 1 + n / 10; ++k) v[rng.next() % v.size()] = picks[rng.next() % 9];
      }
      for (int o = 0; o < 32; ++o) {
        // As 3 and 32 share no factor, the source offset also passes through all 32 residues while
        // o does, in a different order from the destination.
        const auto [src, dst, where] = placeApart(o, srcBuf, 2 * n, (o * 3 + 8) % 32, dstBuf, n, o);
        std::memcpy(src, v.data(), 8u * n);
        const auto want = magnitudeModel(src, dst, n);
        ASSERT_EQ(b.magnitude(src, dst, n), simd::statusOk);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(bitsOf(getf(dst, i)), bitsOf(want[static_cast<std::size_t>(i)]))
              << "element " << i << " of " << n << " at offset " << o << ": (" << v[2u * i] << ", " << v[2u * i + 1] << ")";
        // This has to precede the in-place placement, because place refills the area with the
        // canary and would erase a stray write.
        ASSERT_TRUE(srcBuf.surroundingsIntact() && dstBuf.surroundingsIntact());
        // In place: the same results as a separate destination at the same address modulo 16.
        float* inPlace = srcBuf.placeFloats(2 * n, o, where);
        std::memcpy(inPlace, v.data(), 8u * n);
        const auto wantInPlace = magnitudeModel(v.data(), inPlace, n);
        ASSERT_EQ(b.magnitude(inPlace, inPlace, n), simd::statusOk);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(bitsOf(getf(inPlace, i)), bitsOf(wantInPlace[static_cast<std::size_t>(i)])) << "in place " << n << " " << i;
      }
    }
  }
}

TEST_P(Magnitude, SpecialPairs) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  struct Case {
    float re, im;
    std::uint32_t bits;  // expected from the exact path (each pair alone in a group of its own)
  };
  const Case cases[] = {{0.0f, 0.0f, 0},
                        {-0.0f, 0.0f, 0},
                        {-0.0f, -0.0f, 0},
                        {1e-20f, 0.0f, bitsOf(exactRoot(1e-20f * 1e-20f))},
                        {0x1p-76f, 0x1p-76f, 0},
                        {3.0f, 4.0f, bitsOf(5.0f)},
                        {kInf, 1.0f, bitsOf(kInf)},
                        {3e19f, 0.0f, bitsOf(kInf)},
                        {-2.0f, kInf, bitsOf(kInf)}};
  for (const Case& c : cases) {
    // Pair 0 in a group with a zero sum, so the whole group takes the exact path.
    alignas(16) float src[16] = {c.re, c.im};
    alignas(16) float dst[8];
    ASSERT_EQ(b.magnitude(src, dst, 8), simd::statusOk);
    EXPECT_EQ(bitsOf(dst[0]), c.bits) << c.re << ", " << c.im;
    alignas(16) float alone[2] = {c.re, c.im};
    ASSERT_EQ(b.magnitude(alone, dst, 1), simd::statusOk);
    EXPECT_EQ(bitsOf(dst[0]), c.bits) << "tail group of one: " << c.re << ", " << c.im;
  }
  alignas(16) float nanPair[16] = {1.0f, std::nanf(""), 3.0f, 4.0f, 6.0f, 8.0f};
  // Filling the remaining pairs with ones keeps zero sums out of the group, so the NaN in pair 0
  // is the only reason for the exact roots.
  for (int k = 6; k < 16; ++k) nanPair[k] = 1.0f;
  alignas(16) float dst[8];
  ASSERT_EQ(b.magnitude(nanPair, dst, 8), simd::statusOk);
  EXPECT_TRUE(std::isnan(dst[0]));
  EXPECT_EQ(dst[1], 5.0f) << "a NaN sends its group to the exact roots";
  EXPECT_EQ(dst[2], 10.0f);
}

KERNELTEST_FOR_EACH_BUILD(Magnitude);

}  // namespace
