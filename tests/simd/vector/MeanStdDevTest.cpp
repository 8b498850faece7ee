#include <gtest/gtest.h>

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

class MeanStdDev : public ::testing::TestWithParam<const Build*> {
 protected:
  float mean(const float* p, int n, int hint) {
    float r = -1;
    EXPECT_EQ(GetParam()->mean(p, n, &r, hint), simd::statusOk);
    return r;
  }
  float stdDev(const float* p, int n, int hint) {
    float r = -1;
    EXPECT_EQ(GetParam()->stdDev(p, n, &r, hint), simd::statusOk);
    return r;
  }
};

TEST_P(MeanStdDev, SmallExamplesWithEitherHint) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const float x[] = {1, 2, 3, 4};
  for (int hint : {0, 1, 7}) {
    EXPECT_EQ(mean(x, 4, hint), 2.5f);
    EXPECT_EQ(stdDev(x, 4, hint), static_cast<float>(std::sqrt(20.0 / 12.0)));
    EXPECT_EQ(mean(x + 2, 1, hint), 3.0f);
    const std::vector<float> equal(37, 5.0f);
    EXPECT_EQ(stdDev(equal.data(), 37, hint), 0.0f);
  }
  // The accurate sum is rounded to float before the division.
  const float big[] = {16777216.0f, 1.0f};
  EXPECT_EQ(mean(big, 2, 0), 8388608.0f);
}

// A NaN or an infinity makes the numerator NaN, and the deviation 0; squares above the float
// range overflow in the fast accumulation only.
TEST_P(MeanStdDev, SpecialValuesAndOverflow) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  for (int hint : {0, 1}) {
    std::vector<float> v(50, 1.5f);
    v[20] = std::nanf("");
    EXPECT_EQ(stdDev(v.data(), 50, hint), 0.0f);
    EXPECT_TRUE(std::isnan(mean(v.data(), 50, hint)));
    v[20] = kInf;
    EXPECT_EQ(stdDev(v.data(), 50, hint), 0.0f);
    EXPECT_EQ(mean(v.data(), 50, hint), kInf);
  }
  alignas(32) float huge[64];
  for (float& h : huge) h = 2e19f;
  EXPECT_EQ(stdDev(huge, 64, 1), kInf);
  EXPECT_EQ(stdDev(huge, 64, 0), 0.0f);
}

// Close to a double-precision reference over lengths around every build's block sizes and at
// every residue; the fast and the accurate accumulation agree closely on positive data.
TEST_P(MeanStdDev, CloseToADoubleReferenceAcrossBlocksAndOffsets) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  GuardedBuffer buf(4 * 32800);
  Lcg rng(9);
  std::vector<int> lengths;
  for (int n = 2; n <= 40; ++n) lengths.push_back(n);
  for (int n : {1023, 1024, 1025, 8191, 8192, 8193, 32767, 32768, 32769}) lengths.push_back(n);
  for (int n : lengths) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) x = rng.uniform(0.0f, 1.0f);
    double s = 0, q = 0;
    for (float x : v) s += x, q += static_cast<double>(x) * x;
    const double wantMean = s / n;
    const double wantDev = std::sqrt((n * q - s * s) / ((n - 1.0) * n));
    const int step = n > 100 ? 7 : 1;
    for (int o = 0; o < 32; o += step) {
      float* p = buf.placeFloats(n, o, o % 2 ? Placement::Front : Placement::Back);
      std::memcpy(p, v.data(), 4u * n);
      for (int hint : {0, 1}) {
        EXPECT_NEAR(mean(p, n, hint), wantMean, 2e-6 * wantMean) << n << " " << o << " hint " << hint;
        EXPECT_NEAR(stdDev(p, n, hint), wantDev, 2e-4 * wantDev) << n << " " << o << " hint " << hint;
      }
      ASSERT_TRUE(buf.surroundingsIntact());
    }
  }
}

// The fast sum keeps single-precision partial sums: 16777216 + 1 + 1 in one lane stays
// 16777216; the accurate sum carries them in double.
TEST_P(MeanStdDev, FastAndAccurateSumsDifferAsTheirAccumulatorsSay) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  if (!GetParam()->avx) {
    // SSE lanes: elements 0, 16 and 32 of a 16-byte aligned array meet in one float lane.
    alignas(16) float w[33] = {};
    w[0] = 16777216.0f, w[16] = 1.0f, w[32] = 1.0f;
    EXPECT_EQ(mean(w, 33, 1), static_cast<float>(16777216.0 / 33));
    EXPECT_EQ(mean(w, 33, 0), static_cast<float>(16777218.0 / 33));
    return;
  }
  alignas(32) float v[17] = {};
  v[0] = 16777216.0f;
  v[8] = 1.0f;
  v[16] = 1.0f;
  EXPECT_EQ(mean(v, 17, 1), 986895.0625f);
  EXPECT_EQ(mean(v, 17, 0), 986895.1875f);
  // Not 4-byte aligned: both hints take the sequential double sum.
  GuardedBuffer buf(4 * 40);
  float* odd = buf.placeFloats(17, 3, Placement::Front);
  std::memcpy(odd, v, sizeof v);
  EXPECT_EQ(mean(odd, 17, 1), mean(odd, 17, 0));
  EXPECT_EQ(stdDev(odd, 17, 1), stdDev(odd, 17, 0));
}

KERNELTEST_FOR_EACH_BUILD(MeanStdDev);

}  // namespace
