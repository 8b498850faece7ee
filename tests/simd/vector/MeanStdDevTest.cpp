/*
 * Checks the mean and stdDev kernels against scalar models that repeat their additions in the same
 * order and precision, since rounding makes a floating-point sum depend on both. There is a fast
 * and an accurate order, each in an AVX and an SSE form; fastSums and accurateSums choose the form
 * for the build and feed expectMeanAndStdDevFollow, which compares bits. Further tests use
 * hand-worked values, special values, a double-precision reference and the SSE block sum on its
 * own. A change to a kernel's lanes, block length or folding has to be repeated in its model.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Sample deviation from the two sums alone. For 1, 2, 3, 4 they are 10 and 30, so num = 4 * 30 -
// 100 = 20 and the result is sqrt(20 / 12).
float standardDeviation(double sx, double sxx, int len) {
  const double n = len;
  const double num = n * sxx - sx * sx;
  // Written as a negated comparison so that a NaN numerator returns 0 as well, along with zero and
  // with a negative value left by rounding.
  if (!(num > 0.0)) return 0.0f;
  return static_cast<float>(std::sqrt(num / ((n - 1.0) * n)));
}

// ---- The accurate accumulations (any other hint), element by element, all in double. ----

double avxAccurateSum(const float* p, int n) {
  auto at = [&](int i) { return static_cast<double>(getf(p, i)); };
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  // Elements up to the next 32-byte boundary: a residue of 20 gives 8 - 5 = 3. The value means
  // something only for 4-byte aligned addresses, which the next test ensures.
  const int h = addr % 32 == 0 ? 0 : 8 - static_cast<int>((addr % 32) / 4);
  double s = 0.0;
  // Without one full group of eight after the head, the lanes are not used at all. With h = 3 and
  // n = 10 the whole array is summed in sequence.
  if (addr % 4 != 0 || n < h + 8) {
    for (int i = 0; i < n; ++i) s += at(i);
    return s;
  }
  for (int i = 0; i < h; ++i) s += at(i);
  // The head's sum starts lane 0 instead of being added at the end, which would round differently.
  double a[4] = {s, 0, 0, 0}, b[4] = {0, 0, 0, 0};
  int i = h;
  for (; n - i >= 8; i += 8)
    for (int l = 0; l < 4; ++l) a[l] += at(i + l), b[l] += at(i + 4 + l);
  double c[4];
  for (int l = 0; l < 4; ++l) c[l] = a[l] + b[l];
  // Lanes two apart are added first, then the two halves. The elements left over join this folded
  // sum, not a lane.
  s = (c[0] + c[2]) + (c[1] + c[3]);
  for (; i < n; ++i) s += at(i);
  return s;
}

double sseAccurateSum(const float* p, int n) {
  auto at = [&](int i) { return static_cast<double>(getf(p, i)); };
  double acc[4][2] = {};
  int i = 0;
  // At most one element is taken singly, even at an odd address where that reaches no boundary. It
  // is read without a look at n, so n must be at least 1.
  if (reinterpret_cast<std::uintptr_t>(p) % 8 != 0) acc[0][0] = at(0), i = 1;
  for (; n - i >= 8; i += 8)
    for (int k = 0; k < 4; ++k) acc[k][0] += at(i + 2 * k), acc[k][1] += at(i + 2 * k + 1);
  // Four accumulators become two before the group of four is added, and that group goes into those
  // two. Folding later would change the rounding.
  for (int l = 0; l < 2; ++l) acc[0][l] += acc[2][l], acc[1][l] += acc[3][l];
  if (n - i >= 4) {
    for (int l = 0; l < 2; ++l) acc[0][l] += at(i + l), acc[1][l] += at(i + 2 + l);
    i += 4;
  }
  if (n - i >= 2) acc[0][0] += at(i), acc[0][1] += at(i + 1), i += 2;
  if (n - i == 1) acc[0][0] += at(i);
  // Accumulators are joined within each lane first and the two lanes last.
  return (acc[0][0] + acc[1][0]) + (acc[0][1] + acc[1][1]);
}

// The sums for the deviation have their own order: the head runs to 16 bytes instead of 32 and a
// step takes 16 elements. Its sx can therefore differ in the last bits from avxAccurateSum, which
// serves the mean.
void avxAccurateSums(const float* p, int n, double& sx, double& sxx) {
  auto at = [&](int i) { return static_cast<double>(getf(p, i)); };
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  sx = sxx = 0.0;
  if (addr % 4 != 0) {
    for (int i = 0; i < n; ++i) sx += at(i), sxx += at(i) * at(i);
    return;
  }
  // The minimum with n lets a short array end inside the head: residue 4 would ask for three
  // elements, but with n = 2 only two are taken.
  const int h = addr % 16 == 0 ? 0 : std::min(4 - static_cast<int>((addr % 16) / 4), n);
  double v[4][4] = {}, q[4][4] = {};
  int i = 0;
  for (; i < h; ++i) v[0][0] += at(i), q[0][0] += at(i) * at(i);
  for (; n - i >= 16; i += 16)
    for (int g = 0; g < 4; ++g)
      for (int l = 0; l < 4; ++l) v[g][l] += at(i + 4 * g + l), q[g][l] += at(i + 4 * g + l) * at(i + 4 * g + l);
  for (int l = 0; l < 4; ++l) v[0][l] += v[2][l], v[1][l] += v[3][l], q[0][l] += q[2][l], q[1][l] += q[3][l];
  // Below 16 and fixed from here on while i advances, so its bits name the groups still to add: 13
  // means eight, then four, then one.
  const int rest = n - i;
  if (rest & 8) {
    for (int g = 0; g < 2; ++g)
      for (int l = 0; l < 4; ++l) v[g][l] += at(i + 4 * g + l), q[g][l] += at(i + 4 * g + l) * at(i + 4 * g + l);
    i += 8;
  }
  // Has to wait until the group of eight is in, since that group still uses both accumulators.
  for (int l = 0; l < 4; ++l) v[0][l] += v[1][l], q[0][l] += q[1][l];
  if (rest & 4) { for (int l = 0; l < 4; ++l) v[0][l] += at(i + l), q[0][l] += at(i + l) * at(i + l); i += 4; }
  if (rest & 2) { for (int l = 0; l < 2; ++l) v[0][l] += at(i + l), q[0][l] += at(i + l) * at(i + l); i += 2; }
  if (rest & 1) v[0][0] += at(i), q[0][0] += at(i) * at(i);
  sx = (v[0][0] + v[0][1]) + (v[0][2] + v[0][3]);
  sxx = (q[0][0] + q[0][1]) + (q[0][2] + q[0][3]);
}

void sseAccurateSums(const float* p, int n, double& sx, double& sxx) {
  auto at = [&](int i) { return static_cast<double>(getf(p, i)); };
  double v[2][2] = {}, q[2][2] = {};
  int i = 0;
  // Reads the first element unconditionally, so this order also needs n of at least 1.
  if (reinterpret_cast<std::uintptr_t>(p) % 8 != 0) v[0][0] = at(0), q[0][0] = at(0) * at(0), i = 1;
  for (; n - i >= 4; i += 4)
    for (int k = 0; k < 2; ++k)
      for (int l = 0; l < 2; ++l) v[k][l] += at(i + 2 * k + l), q[k][l] += at(i + 2 * k + l) * at(i + 2 * k + l);
  for (int l = 0; l < 2; ++l) v[0][l] += v[1][l], q[0][l] += q[1][l];
  if (n - i >= 2) {
    for (int l = 0; l < 2; ++l) v[0][l] += at(i + l), q[0][l] += at(i + l) * at(i + l);
    i += 2;
  }
  if (n - i == 1) v[0][0] += at(i), q[0][0] += at(i) * at(i);
  sx = v[0][0] + v[0][1];
  sxx = q[0][0] + q[0][1];
}

// ---- The fast accumulations (hint 1), element by element. ----

// AVX: a single-precision head to 32 bytes, blocks of 8192 in 4 x 8 float lanes folded into
// four double lanes, the rest by the bits of its count.
void avxFastLanes(const float* p, int m, double d[4], bool squares) {
  // The square is formed in single precision, so a value such as 2e19f contributes infinity here,
  // whereas the accurate order squares in double.
  auto value = [&](int i) { const float x = getf(p, i); return squares ? x * x : x; };
  auto fold = [&](const float* g) {
    // Both floats are widened before they are added, so single-precision rounding ends at the
    // block's edge. d carries on from block to block.
    for (int j = 0; j < 4; ++j) d[j] += static_cast<double>(g[j]) + static_cast<double>(g[j + 4]);
  };
  int i = 0;
  auto block = [&](int count) {
    float f[4][8] = {};
    int k = 0;
    for (; count - k >= 32; k += 32)
      for (int v = 0; v < 4; ++v)
        for (int l = 0; l < 8; ++l) f[v][l] += value(i + k + 8 * v + l);
    float h[8], in[8], j[8];
    for (int l = 0; l < 8; ++l) h[l] = f[0][l] + f[2][l], in[l] = f[1][l] + f[3][l];
    const int rest = count - k;
    // The group of 16 fills h and in side by side, so it must come before they are merged into j;
    // the smaller groups then go into j alone.
    if (rest & 16) {
      for (int l = 0; l < 8; ++l) h[l] += value(i + k + l), in[l] += value(i + k + 8 + l);
      k += 16;
    }
    for (int l = 0; l < 8; ++l) j[l] = h[l] + in[l];
    if (rest & 8) { for (int l = 0; l < 8; ++l) j[l] += value(i + k + l); k += 8; }
    if (rest & 4) { for (int l = 0; l < 4; ++l) j[l] += value(i + k + l); k += 4; }
    if (rest & 2) { for (int l = 0; l < 2; ++l) j[l] += value(i + k + l); k += 2; }
    if (rest & 1) j[0] += value(i + k);
    fold(j);
    i += count;
  };
  while (m - i >= 8192) block(8192);
  // Runs even when nothing is left, and then adds only zeros. For m = 8193 the loop takes one full
  // block and this call the last element.
  block(m - i);
}

void avxFastSums(const float* src, int len, double& sx, double& sxx) {
  // Floats that straddle their natural alignment are summed one by one in double, with no lanes
  // and no single-precision squares.
  if (addr(src) % 4 != 0) {
    sx = sxx = 0;
    for (int i = 0; i < len; ++i) { const double x = getf(src, i); sx += x; sxx += x * x; }
    return;
  }
  const int h = addr(src) % 32 == 0 ? 0 : std::min(8 - static_cast<int>(addr(src) % 32 / 4), len);
  // The head, at most seven elements, accumulates in float and is widened only when it becomes
  // lane 0 of d and e.
  float hs = 0, hq = 0;
  for (int i = 0; i < h; ++i) { const float x = getf(src, i); hs += x; hq += x * x; }
  double d[4] = {hs, 0, 0, 0}, e[4] = {hq, 0, 0, 0};
  // Two passes give the same bits as one interleaved pass, because sums and squares never share a
  // lane.
  avxFastLanes(src + h, len - h, d, false);
  avxFastLanes(src + h, len - h, e, true);
  sx = (d[0] + d[1]) + (d[2] + d[3]);
  sxx = (e[0] + e[1]) + (e[2] + e[3]);
}

// The SSE block sum: 4 x 4 float lanes, 16 per step, then groups of four, two and one; the
// block yields {G0 + G2, G1 + G3}.
std::pair<float, float> sseBlockSum(const float* p, int count) {
  float f[4][4] = {}, g[4];
  int k = 0;
  for (; count - k >= 16; k += 16)
    for (int v = 0; v < 4; ++v)
      for (int l = 0; l < 4; ++l) f[v][l] += getf(p, k + 4 * v + l);
  // The four vectors are folded as (0 + 2) + (1 + 3) before the remaining groups of four are
  // added. A count of 0 falls through the loops and yields two zeros.
  for (int l = 0; l < 4; ++l) g[l] = (f[0][l] + f[2][l]) + (f[1][l] + f[3][l]);
  for (; count - k >= 4; k += 4)
    for (int l = 0; l < 4; ++l) g[l] += getf(p, k + l);
  if (count - k >= 2) { g[0] += getf(p, k); g[1] += getf(p, k + 1); k += 2; }
  if (count - k == 1) g[0] += getf(p, k);
  return {g[0] + g[2], g[1] + g[3]};
}

// SSE mean: a double head to 16 bytes, blocks of 32768 through the block sum, two double lanes.
double sseFastSum(const float* src, int len) {
  double d[2] = {0, 0};
  int i = 0;
  // The mask ignores the two lowest address bits, so at an odd address the head stops within three
  // bytes past a 16-byte boundary and the blocks start there.
  for (; i < len && (addr(src + i) & 0xC) != 0; ++i) d[0] += static_cast<double>(getf(src, i));
  if (i == len) return d[0];
  auto block = [&](int count) {
    const auto lanes = sseBlockSum(src + i, count);
    d[0] += static_cast<double>(lanes.first);
    d[1] += static_cast<double>(lanes.second);
    i += count;
  };
  while (len - i >= 32768) block(32768);
  block(len - i);
  return d[0] + d[1];
}

// SSE standard deviation: a double head to 16 bytes, blocks of 1024 in 2 x 4 float lanes.
void sseFastSums(const float* src, int len, double& sx, double& sxx) {
  double d[2] = {0, 0}, e[2] = {0, 0};
  int i = 0;
  auto one = [&](int at) { const double x = getf(src, at); d[0] += x; e[0] += x * x; };
  for (; i < len && (addr(src + i) & 0xC) != 0; ++i) one(i);
  // Unlike sseFastSum, which still uses its block sum at such addresses, the sums for the
  // deviation stay sequential and in double to the end.
  if (addr(src) % 4 != 0) {
    for (; i < len; ++i) one(i);
  } else {
    auto pairwise = [](const float* v) { return (v[0] + v[1]) + (v[2] + v[3]); };
    auto block = [&](int count) {
      float s[2][4] = {}, q[2][4] = {};
      int k = 0;
      // Adds a run of elements to lanes 0 upward of vector v, in both the sums and the squares. A
      // final block of 7 makes three calls, for four, two and one elements, all into vector 0.
      auto add = [&](int v, int lanes, int at) {
        for (int l = 0; l < lanes; ++l) {
          const float x = getf(src, i + at + l);
          s[v][l] += x;
          q[v][l] += x * x;
        }
      };
      for (; count - k >= 8; k += 8) add(0, 4, k), add(1, 4, k + 4);
      if (count - k >= 4) add(0, 4, k), k += 4;
      if (count - k >= 2) add(0, 2, k), k += 2;
      if (count - k == 1) add(0, 1, k);
      // The two vectors are never added to each other in float: each is reduced on its own and
      // widened into its own double lane.
      d[0] += static_cast<double>(pairwise(s[0]));
      d[1] += static_cast<double>(pairwise(s[1]));
      e[0] += static_cast<double>(pairwise(q[0]));
      e[1] += static_cast<double>(pairwise(q[1]));
      i += count;
    };
    while (len - i >= 1024) block(1024);
    block(len - i);
  }
  sx = d[0] + d[1];
  sxx = e[0] + e[1];
}

// One accumulation order: its sums of x and x^2, and the sum the mean divides.
using SumsModel = double (*)(bool avx, const float* p, int n, double& sx, double& sxx);

class MeanStdDev : public ::testing::TestWithParam<const Build*> {
 protected:
  void expectMeanAndStdDevFollow(SumsModel model, const std::vector<int>& lengths, std::uint32_t seedFactor,
                                 std::initializer_list<int> hints);
  // Starting from -1 exposes an entry that reports success without writing a result. EXPECT is
  // used because ASSERT cannot appear in a function that returns a value.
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
  // 7 stands for the hints other than 1, which are expected to behave like 0.
  for (int hint : {0, 1, 7}) {
    EXPECT_EQ(mean(x, 4, hint), 2.5f);
    EXPECT_EQ(stdDev(x, 4, hint), static_cast<float>(std::sqrt(20.0 / 12.0)));
    EXPECT_EQ(mean(x + 2, 1, hint), 3.0f);
    const std::vector<float> equal(37, 5.0f);
    // With 37 fives the sums are 185 and 925, and 37 * 925 equals 185 * 185, so the numerator is
    // exactly 0.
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
  // The square of 2e19 is 4e38, beyond the float maximum of about 3.4e38. The sum of squares
  // becomes infinite while the plain sum stays finite, so the numerator is infinity and not NaN.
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
  // One below, at and above the fast block lengths: 1024 for the SSE deviation, 8192 for AVX and
  // 32768 for the SSE mean.
  for (int n : {1023, 1024, 1025, 8191, 8192, 8193, 32767, 32768, 32769}) lengths.push_back(n);
  for (int n : lengths) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) x = rng.uniform(0.0f, 1.0f);
    double s = 0, q = 0;
    for (float x : v) s += x, q += static_cast<double>(x) * x;
    const double wantMean = s / n;
    const double wantDev = std::sqrt((n * q - s * s) / ((n - 1.0) * n));
    // Long arrays visit only the residues 0, 7, 14, 21 and 28, which still mixes aligned and odd
    // addresses on both sides of the buffer.
    const int step = n > 100 ? 7 : 1;
    for (int o = 0; o < 32; o += step) {
      float* p = buf.placeFloats(n, o, o % 2 ? Placement::Front : Placement::Back);
      std::memcpy(p, v.data(), 4u * n);
      for (int hint : {0, 1}) {
        EXPECT_NEAR(mean(p, n, hint), wantMean, 2e-6 * wantMean) << n << " " << o << " hint " << hint;
        // The tolerance is wider than for the mean because the numerator subtracts two large
        // numbers of similar size, which magnifies the rounding error of the sums.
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
    // Two steps of 16 take elements 0 and 16; element 32 is the single rest and joins lane 0 after
    // the fold. Adding 1 to 16777216 in float is a tie that rounds back to 16777216 both times.
    w[0] = 16777216.0f, w[16] = 1.0f, w[32] = 1.0f;
    EXPECT_EQ(mean(w, 33, 1), static_cast<float>(16777216.0 / 33));
    EXPECT_EQ(mean(w, 33, 0), static_cast<float>(16777218.0 / 33));
    return;
  }
  alignas(32) float v[17] = {};
  v[0] = 16777216.0f;
  v[8] = 1.0f;
  v[16] = 1.0f;
  // Seventeen elements are too few for a step of 32, so the groups of 16 and 1 do the work: v[0]
  // and v[8] meet when the two halves merge, then v[16] is added. Both ones are lost, leaving
  // 16777216 / 17; the accurate sum gives 16777218 / 17.
  EXPECT_EQ(mean(v, 17, 1), 986895.0625f);
  EXPECT_EQ(mean(v, 17, 0), 986895.1875f);
  // Not 4-byte aligned: both hints take the sequential double sum.
  GuardedBuffer buf(4 * 40);
  float* odd = buf.placeFloats(17, 3, Placement::Front);
  std::memcpy(odd, v, sizeof v);
  EXPECT_EQ(mean(odd, 17, 1), mean(odd, 17, 0));
  EXPECT_EQ(stdDev(odd, 17, 1), stdDev(odd, 17, 0));
}

// Lengths 2 to 40, then the given longer ones.
std::vector<int> shortLengthsAnd(std::initializer_list<int> longer) {
  std::vector<int> lengths;
  // Starts at 2 because the deviation divides by n - 1.
  for (int n = 2; n <= 40; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), longer);
  return lengths;
}

// mean and stdDev under each hint equal, bit for bit, what the model's sums give, for every
// length at every 4-byte residue (and two odd ones) from either end of a guarded page.
void MeanStdDev::expectMeanAndStdDevFollow(SumsModel model, const std::vector<int>& lengths, std::uint32_t seedFactor,
                                           std::initializer_list<int> hints) {
  const bool avx = GetParam()->avx;
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  GuardedBuffer buf(4 * static_cast<std::size_t>(longest + 51));
  for (int n : lengths) {
    const auto v = mixedValues(n, static_cast<std::uint32_t>(n) * seedFactor, false);
    // 0, 4, 8 and 12 cover the 4-byte residues modulo 16, while 20 and 28 add heads of three
    // elements and one before a 32-byte boundary. 2 and 7 reach the paths for misaligned floats.
    for (int o : {0, 4, 8, 12, 20, 28, 2, 7}) {
      float* p = buf.placeFloats(n, o, n % 2 ? Placement::Front : Placement::Back);
      std::memcpy(p, v.data(), 4u * n);
      double sx, sxx;
      // The returned sum is for the mean, sx and sxx are for the deviation; the first may come
      // from a different order than sx.
      const double sum = model(avx, p, n, sx, sxx);
      // Rounded twice, as the kernels do: the sum to float, then the quotient taken in double to
      // float. Leaving out the inner cast could change the last bit.
      const float wantMean = static_cast<float>(static_cast<double>(static_cast<float>(sum)) / n);
      for (int hint : hints) {
        ASSERT_EQ(bitsOf(mean(p, n, hint)), bitsOf(wantMean)) << n << " at " << o << " hint " << hint;
        ASSERT_EQ(bitsOf(stdDev(p, n, hint)), bitsOf(standardDeviation(sx, sxx, n))) << n << " at " << o << " hint " << hint;
      }
    }
  }
}

double fastSums(bool avx, const float* p, int n, double& sx, double& sxx) {
  if (avx) avxFastSums(p, n, sx, sxx);
  else sseFastSums(p, n, sx, sxx);
  // The AVX mean divides the same sx the deviation uses. The SSE mean has its own order, with
  // blocks of 32768 instead of 1024, and so needs its own sum.
  return avx ? sx : sseFastSum(p, n);
}

double accurateSums(bool avx, const float* p, int n, double& sx, double& sxx) {
  if (avx) avxAccurateSums(p, n, sx, sxx);
  else sseAccurateSums(p, n, sx, sxx);
  // Neither accurate form can reuse sx here, as the mean and the deviation group their elements
  // differently in both.
  return avx ? avxAccurateSum(p, n) : sseAccurateSum(p, n);
}

// The foundation always asks for the fast accumulation: bit for bit against its order.
TEST_P(MeanStdDev, FastAccumulationFollowsItsOrderBitForBit) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  expectMeanAndStdDevFollow(fastSums,
                            shortLengthsAnd({1023, 1024, 1025, 2049, 8191, 8192, 8193, 16400, 32767, 32768, 32769}), 13,
                            {1});
}

TEST_P(MeanStdDev, AccurateAccumulationFollowsItsOrderBitForBit) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  // The accurate orders have no block length, so the long lengths of the fast test are left out.
  // Hints 0 and 2 must give identical bits.
  expectMeanAndStdDevFollow(accurateSums, shortLengthsAnd({1023, 1024, 1025, 2049}), 31, {0, 2});
}

// The SSE builds' block sum, both entries, bit for bit; the aligned entry at 16-byte aligned
// addresses only, the other at every residue, odd addresses included.
TEST_P(MeanStdDev, SseBlockSumFollowsItsOrderBitForBit) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  if (b.sumBlock == nullptr) GTEST_SKIP() << "no block sum in this build";
  GuardedBuffer buf(4 * 33000);
  // With n = 0 the placement is at the back, and at offset 0 the pointer is the first byte of the
  // guard page, so a read of even one element faults.
  for (int n : {0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 31, 33, 47, 1000, 32767, 32768}) {
    const auto v = mixedValues(n > 0 ? n : 1, static_cast<std::uint32_t>(n * 5 + 1), false);
    for (int o : {0, 16, 4, 8, 12, 1, 6, 31}) {
      float* p = buf.placeFloats(n, o, n % 2 ? Placement::Front : Placement::Back);
      if (n > 0) std::memcpy(p, v.data(), 4u * n);
      const auto want = sseBlockSum(p, n);
      const simd::FloatPair got = b.sumBlock(p, n);
      ASSERT_EQ(bitsOf(got.first), bitsOf(want.first)) << n << " at " << o;
      ASSERT_EQ(bitsOf(got.second), bitsOf(want.second)) << n << " at " << o;
      // Offsets 0 and 16 pass this test and reach the aligned entry, which must return the same
      // bits as the general one.
      if (addr(p) % 16 == 0) {
        const simd::FloatPair aligned = b.sumBlockAligned(p, n);
        ASSERT_EQ(bitsOf(aligned.first), bitsOf(want.first)) << n << " at " << o;
        ASSERT_EQ(bitsOf(aligned.second), bitsOf(want.second)) << n << " at " << o;
      }
      ASSERT_TRUE(buf.surroundingsIntact());
    }
  }
}

KERNELTEST_FOR_EACH_BUILD(MeanStdDev);

}  // namespace
