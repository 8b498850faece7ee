/*
 * Checks the maximum and minimum searches, with and without an index, and the elementwise maximum
 * of two arrays. ruleOf() is a plain scalar scan that defines the expected value and position, and
 * Extremes::checkBoth() compares the search entries with it on the same array. Very long arrays
 * come from ZeroPages and have their few nonzero elements set by hand, so their answers are
 * written out instead of scanned for. Ties, NaNs and signed zeros follow from a single strict
 * comparison throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>

#include "GuardedBuffer.h"
#include "KernelBuilds.h"
#include "TestData.h"

using namespace kerneltest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A zero-filled float array on fresh anonymous pages: pages only read stay shared zero pages,
// so arrays of tens of millions of elements cost little memory.
class ZeroPages {
 public:
  explicit ZeroPages(int count) : bytes_(4u * static_cast<std::size_t>(count)) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Throwing here means the destructor never runs, so munmap() is not called on a failed
    // mapping.
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    data_ = static_cast<float*>(p);
  }
  ~ZeroPages() { munmap(data_, bytes_); }
  // A copy would unmap the same pages a second time.
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  float* data() { return data_; }

 private:
  std::size_t bytes_;
  float* data_;
};

// The one comparison rule: start at element 0, replace only on a strictly better element.
template <class Better>
std::pair<float, int> ruleOf(const float* src, int n, Better better) {
  // Needs n of at least 1. Comparisons with NaN are false, so a later NaN is passed over, while a
  // NaN at element 0 is never replaced. Among equal extremes the first index wins: the maximum of
  // {1, NaN, 3, 3} is 3 at index 2.
  float best = getf(src, 0);
  int at = 0;
  for (int i = 1; i < n; ++i)
    if (better(getf(src, i), best)) best = getf(src, i), at = i;
  return {best, at};
}

class Extremes : public ::testing::TestWithParam<const Build*> {
 protected:
  // src may be unaligned, which is why ruleOf() reads it through getf(). The calls without an
  // index are compared with the same expected values, so both forms must agree.
  void checkBoth(const float* src, int n, const std::string& what) {
    const Build& b = *GetParam();
    const auto wantMax = ruleOf(src, n, [](float x, float v) { return x > v; });
    const auto wantMin = ruleOf(src, n, [](float x, float v) { return x < v; });
    float value = 0;
    int index = -1;
    ASSERT_EQ(b.maxWithIndex(src, n, &value, &index), simd::statusOk);
    ASSERT_EQ(bitsOf(value), bitsOf(wantMax.first)) << what << " max of " << n;
    ASSERT_EQ(index, wantMax.second) << what << " max index of " << n;
    ASSERT_EQ(b.minWithIndex(src, n, &value, &index), simd::statusOk);
    ASSERT_EQ(bitsOf(value), bitsOf(wantMin.first)) << what << " min of " << n;
    ASSERT_EQ(index, wantMin.second) << what << " min index of " << n;
    ASSERT_EQ(b.maxWithIndex(src, n, &value, nullptr), simd::statusOk);
    ASSERT_EQ(bitsOf(value), bitsOf(wantMax.first)) << what << " max without index of " << n;
    ASSERT_EQ(b.minWithIndex(src, n, &value, nullptr), simd::statusOk);
    ASSERT_EQ(bitsOf(value), bitsOf(wantMin.first)) << what << " min without index of " << n;
  }
};

// Repeated extremes placed in the head, the body, the tail, in one lane and across lanes and
// across 2048-element blocks, NaNs and infinities sprinkled in (never at element 0), every
// residue of the array, both guard pages.
TEST_P(Extremes, FollowTheComparisonRuleEverywhere) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  std::vector<int> lengths;
  for (int n = 1; n <= 40; ++n) lengths.push_back(n);
  for (int n : {2047, 2048, 2049, 2050, 4100, 4111}) lengths.push_back(n);
  GuardedBuffer buf(4 * 4111);
  for (int n : lengths) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      // Small integers make repeats of the extremes common.
      Lcg rng(static_cast<std::uint32_t>(n * 31 + pattern));
      std::vector<float> v(static_cast<std::size_t>(n));
      // Gives integers from -4 to 4.
      for (float& x : v) x = static_cast<float>(static_cast<int>(rng.next() % 9) - 4);
      if (pattern == 1) {
        // Places up to 1 + n / 16 NaNs at indices 1 to n - 1; draws may coincide. The n > 1 test
        // also prevents a remainder by zero.
        for (int k = 0; n > 1 && k < 1 + n / 16; ++k) v[1 + rng.next() % static_cast<std::uint32_t>(n - 1)] = std::nanf("");
        v[0] = 1.0f;
      }
      if (pattern == 2) {
        // Nothing is greater than -kInf, so a search that starts from -kInf and waits for
        // something better would never set an index; 0 is expected.
        for (float& x : v) x = -kInf;
      }
      if (pattern == 3 && n > 2) {  // the extremes only late, twice
        // For n = 40 the maxima are at 20 and 39 and the minima at 13 and 38, so 20 and 13 are
        // expected. For n = 3 and 4 a later write replaces one of the 100s, leaving a single
        // maximum.
        v[static_cast<std::size_t>(n - 1)] = 100.0f;
        v[static_cast<std::size_t>(n / 2)] = 100.0f;
        v[static_cast<std::size_t>(n - 2)] = -100.0f;
        v[static_cast<std::size_t>(n / 3)] = -100.0f;
      }
      // Long arrays use offsets 0, 5, ... 30, which still mix aligned and unaligned starts and
      // both placements.
      const int step = n > 100 ? 5 : 1;
      for (int o = 0; o < 32; o += step) {
        float* src = buf.placeFloats(n, o, o % 2 ? Placement::Front : Placement::Back);
        std::memcpy(src, v.data(), 4u * n);
        checkBoth(src, n, "pattern " + std::to_string(pattern) + " offset " + std::to_string(o));
        ASSERT_TRUE(buf.surroundingsIntact());
      }
    }
  }
}

TEST_P(Extremes, NaNInElementZeroIsTheResult) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  for (int n : {1, 2, 9, 33, 34, 100, 5000}) {
    std::vector<float> v(static_cast<std::size_t>(n), 2.0f);
    v[0] = fromBits(0x7FC01234u);
    // The 9 beats every other number, yet it must not displace the NaN in front.
    if (n > 5) v[5] = 9.0f;
    float value = 0;
    int index = -1;
    ASSERT_EQ(b.maxWithIndex(v.data(), n, &value, &index), simd::statusOk);
    EXPECT_EQ(bitsOf(value), 0x7FC01234u) << n;
    EXPECT_EQ(index, 0) << n;
    ASSERT_EQ(b.minWithIndex(v.data(), n, &value, nullptr), simd::statusOk);
    EXPECT_EQ(bitsOf(value), 0x7FC01234u) << n;
  }
  // With every element at the lowest finite value, a search that starts from that value and
  // updates only on something greater must still report index 0.
  const std::vector<float> lowest(50, -std::numeric_limits<float>::max());
  float value = 0;
  int index = -1;
  b.maxWithIndex(lowest.data(), 50, &value, &index);
  EXPECT_EQ(value, -std::numeric_limits<float>::max());
  EXPECT_EQ(index, 0);
}

// Beyond 2^24 elements a float lane index can no longer name every element.
TEST_P(Extremes, FirstIndexStaysExactBeyondTwoToThe24) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const int n = (1 << 24) + 40;
  ZeroPages pages(n);
  float* v = pages.data();
  // As floats, 2^24 + 3 would round to 2^24 + 4 and 2^24 + 1 to 2^24, so an index carried in a
  // float would come back wrong. The equal value at 2^24 + 7 checks that the first one wins.
  v[(1u << 24) + 3] = 5.0f;
  v[(1u << 24) + 7] = 5.0f;
  v[(1u << 24) + 1] = -5.0f;
  float value = 0;
  int index = -1;
  b.maxWithIndex(v, n, &value, &index);
  EXPECT_EQ(value, 5.0f);
  EXPECT_EQ(index, (1 << 24) + 3);
  b.minWithIndex(v, n, &value, &index);
  EXPECT_EQ(index, (1 << 24) + 1);
}

// Long arrays are searched in pieces of 2^23 elements; a NaN that opens a piece is skipped like
// any other, and the extremes after it (or equal ones before it) still decide.
TEST_P(Extremes, NaNOpeningAPieceOfTwoToThe23IsSkipped) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  for (int k : {1, 2}) {
    const int at = k << 23;
    const int n = at + 64;
    ZeroPages pages(n);
    float* v = pages.data();
    // If a piece took its first element as the starting extreme without a check, this NaN would
    // hide the 7 and the -3 behind it.
    v[at] = std::nanf("");
    v[at + 5] = 7.0f;
    v[at + 9] = -3.0f;
    // false has to come first: the second round adds the earlier extremes to the same pages, and
    // nothing removes them.
    for (bool equalEarlier : {false, true}) {
      if (equalEarlier) v[3] = 7.0f, v[11] = -3.0f;
      // On equal values the lower index wins, so the expected positions move from the last piece
      // to 3 and 11.
      const int maxAt = equalEarlier ? 3 : at + 5, minAt = equalEarlier ? 11 : at + 9;
      SCOPED_TRACE("NaN at " + std::to_string(at) + (equalEarlier ? ", equal extremes earlier" : ""));
      float value = 0;
      int index = -1;
      ASSERT_EQ(b.maxWithIndex(v, n, &value, &index), simd::statusOk);
      EXPECT_EQ(value, 7.0f);
      EXPECT_EQ(index, maxAt);
      ASSERT_EQ(b.minWithIndex(v, n, &value, &index), simd::statusOk);
      EXPECT_EQ(value, -3.0f);
      EXPECT_EQ(index, minAt);
      ASSERT_EQ(b.maxWithIndex(v, n, &value, nullptr), simd::statusOk);
      EXPECT_EQ(value, 7.0f);
    }
  }
}

TEST_P(Extremes, MaxEveryKeepsItsOwnValueUnlessTheSourceIsStrictlyGreater) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer srcBuf(4 * 100), dstBuf(4 * 100);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 80, 100}) {
    const auto sv = mixedValues(n, static_cast<std::uint32_t>(n), true);
    const auto dv = mixedValues(n, static_cast<std::uint32_t>(n + 7), true);
    for (int o = 0; o < 32; ++o) {
      // The residue passed for src usually differs from that for dst; the two coincide at o = 7,
      // 15, 23 and 31.
      const auto [src, dst, side] = placeApart(o, srcBuf, n, (o * 5 + 4) % 32, dstBuf, n, o);
      std::memcpy(src, sv.data(), 4u * n);
      std::memcpy(dst, dv.data(), 4u * n);
      ASSERT_EQ(b.maxEveryInPlace(src, dst, n), simd::statusOk);
      for (int i = 0; i < n; ++i) {
        const float s = sv[static_cast<std::size_t>(i)], d = dv[static_cast<std::size_t>(i)];
        // A NaN on either side makes s > d false, so dst keeps its own bits. Nothing is computed,
        // so two NaNs in one element are no problem here.
        ASSERT_EQ(bitsOf(getf(dst, i)), bitsOf(s > d ? s : d)) << n << " " << o << " " << i;
      }
      ASSERT_TRUE(srcBuf.surroundingsIntact() && dstBuf.surroundingsIntact());
    }
  }
  std::vector<float> same = {1.0f, -0.0f, std::nanf(""), 3.0f};
  const std::vector<float> copy = same;
  // Source and destination are the same array. No value is strictly greater than itself, so the
  // bits must stay as they were.
  b.maxEveryInPlace(same.data(), same.data(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(same[static_cast<std::size_t>(i)]), bitsOf(copy[static_cast<std::size_t>(i)]));
  // +0 and -0 compare equal, so the destination keeps its negative zero.
  float zeroDst[] = {-0.0f};
  const float zeroSrc[] = {0.0f};
  b.maxEveryInPlace(zeroSrc, zeroDst, 1);
  EXPECT_EQ(bitsOf(zeroDst[0]), 0x80000000u);
}

// The tests above are parameterized and run only for the builds instantiated here.
KERNELTEST_FOR_EACH_BUILD(Extremes);

}  // namespace
