/*
 * Checks the dot product, the L2 norm and the packed complex product against scalar models that
 * add and multiply in the same order as the kernels. Float addition is not associative, so a
 * bit-for-bit comparison holds only if a model fills the same partial sums and joins them in the
 * same order. That order depends on the length and on the address residues of the arrays, so the
 * two sum models are given the very pointers the kernel received. The product has no such sums,
 * and its model works on plain vectors.
 */
#include <gtest/gtest.h>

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

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
bool aligned(const void* p, std::uintptr_t n) { return addr(p) % n == 0; }

// ---- The partial-sum orders, element by element. ----

struct Sums {
  float s[16] = {};
  const float* a;
  const float* b;
  int len;
  float p(int i) const { return getf(a, i) * getf(b, i); }
  // Takes the elements from i to the end two at a time into s[0] and s[1]; a last single one joins
  // s[0].
  void pairs(int i) {
    for (; i + 1 < len; i += 2) s[0] += p(i), s[1] += p(i + 1);
    if (i < len) s[0] += p(i);
  }
  // Each index within a block of sixteen has its own sum. The up to fifteen elements left over go
  // through pairs, so they touch the first two sums only.
  void sixteen(int i) {
    for (; len - i >= 16; i += 16)
      for (int j = 0; j < 16; ++j) s[j] += p(i + j);
    pairs(i);
  }
  // Folds sixteen sums to four and then to one. The brackets are part of the expected result:
  // regrouping them can change the last bit.
  float combined() const {
    float t[4];
    for (int j = 0; j < 4; ++j) t[j] = (s[j] + s[j + 4]) + (s[j + 8] + s[j + 12]);
    return (t[1] + t[3]) + (t[0] + t[2]);
  }
};

// byteShift picks between two ways of handling arrays that are not both 16-byte aligned.
// Exchanging a and b never changes a product; it only decides which array the head loop brings to
// alignment.
float dotModel(const float* a, const float* b, int len, bool byteShift) {
  Sums m{{}, a, b, len};
  if (len < 16) {
    // Two sums: pairs into s0 and s1, a last odd element into s1; result s1 + s0.
    int i = 0;
    for (; i + 1 < len; i += 2) m.s[0] += m.p(i), m.s[1] += m.p(i + 1);
    if (i < len) m.s[1] += m.p(i);
    return m.s[1] + m.s[0];
  }
  if (aligned(a, 16) && aligned(b, 16)) {
    m.sixteen(0);
  } else if (byteShift) {
    if (!aligned(a, 4) || !aligned(b, 4)) {
      m.pairs(0);
      return m.combined();
    }
    // After this swap m.b is the aligned array whenever either one is, and the head loop below is
    // needed only when neither is.
    if (aligned(a, 16)) std::swap(m.a, m.b);
    int i = 0;
    if (!aligned(m.b, 16)) {
      // No length check is needed: both arrays are 4-byte aligned here, so at most three of the
      // sixteen or more elements are used up. A residue of 4 takes three, a residue of 12 takes
      // one.
      for (; !aligned(m.b + i, 16); ++i) m.s[0] += m.p(i);
      if (aligned(m.a + i, 16)) {
        m.sixteen(i);
        return m.combined();
      }
    }
    // The arrays still differ in residue. Four elements go first, then steps of twelve while at
    // least sixteen remain. With 40 elements from i = 0 the steps start at 4 and 16, and pairs
    // takes 28 to 39. The last four sums stay 0.
    for (int j = 0; j < 4; ++j) m.s[j] += m.p(i + j);
    for (i += 4; len - i >= 16; i += 12)
      for (int j = 0; j < 12; ++j) m.s[j] += m.p(i + j);
    m.pairs(i);
  } else {
    // Makes m.b the array on a 4-byte boundary if only one of them is. If neither is, no head
    // could ever reach a 16-byte boundary, so a single sum takes the whole length.
    if (!aligned(b, 4) && aligned(a, 4)) std::swap(m.a, m.b);
    int i = 0;
    if (!aligned(m.b, 4)) {
      for (; i < len; ++i) m.s[0] += m.p(i);
    } else {
      for (; i < len && !aligned(m.b + i, 16); ++i) m.s[0] += m.p(i);
      m.sixteen(i);
    }
  }
  return m.combined();
}

float sumOfSquaresModel(const float* x, int len) {
  float s[8] = {};
  auto sq = [x](int i) { return getf(x, i) * getf(x, i); };
  int i = 0;
  if (aligned(x, 4) && !aligned(x, 16)) {
    // Number of elements before the next 16-byte boundary: residue 4 gives 3, residue 12 gives 1.
    // If the array is no longer than that, the head is skipped and i stays 0.
    const int h = 4 - static_cast<int>((addr(x) & 15) / 4);
    if (len > h) {
      // For a head of three, squares 0 and 1 go to s[0] and s[1], and square 2 then joins s[0].
      if (h >= 2) s[0] += sq(0), s[1] += sq(1);
      if (h & 1) s[0] += sq(h - 1);
      i = h;
    }
  }
  for (; len - i >= 8; i += 8)
    for (int j = 0; j < 8; ++j) s[j] += sq(i + j);
  // The remainders of four, two and one reuse the lowest sums and leave s[4] to s[7] alone.
  if (len - i >= 4) {
    for (int j = 0; j < 4; ++j) s[j] += sq(i + j);
    i += 4;
  }
  if (len - i >= 2) s[0] += sq(i), s[1] += sq(i + 1), i += 2;
  if (len - i == 1) s[0] += sq(i);
  float u[4];
  for (int j = 0; j < 4; ++j) u[j] = s[j] + s[j + 4];
  return (u[1] + u[3]) + (u[0] + u[2]);
}

class Reductions : public ::testing::TestWithParam<const Build*> {};

// Every pair of residues of the two arrays, lengths on both sides of the switch to sixteen
// sums and long enough for the shifted-block steps, both guard-page placements.
TEST_P(Reductions, DotProductFollowsItsPartialSumOrderBitForBit) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer bufA(4 * 1000), bufB(4 * 1000);
  std::vector<int> lengths;
  for (int n = 1; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(1000);
  for (int n : lengths) {
    const auto av = mixedValues(n, static_cast<std::uint32_t>(n), false);
    const auto bv = mixedValues(n, static_cast<std::uint32_t>(n + 1000), false);
    for (int oa = 0; oa < 32; ++oa)
      for (int ob = 0; ob < 32; ++ob) {
        // The parity of the two offsets chooses the guard page, and the second array takes the
        // opposite end.
        const Placement where = (oa + ob) % 2 ? Placement::Front : Placement::Back;
        float* a = bufA.placeFloats(n, oa, where);
        float* bb = bufB.placeFloats(n, ob, where == Placement::Front ? Placement::Back : Placement::Front);
        std::memcpy(a, av.data(), 4u * n);
        std::memcpy(bb, bv.data(), 4u * n);
        float result = -1.0f;
        ASSERT_EQ(b.dotProduct(a, bb, n, &result), simd::statusOk);
        // The placed pointers are passed, not the vectors, because the model chooses its order by
        // their residues.
        ASSERT_EQ(bitsOf(result), bitsOf(dotModel(a, bb, n, b.dotByteShift)))
            << "length " << n << ", offsets " << oa << " and " << ob;
        ASSERT_TRUE(bufA.surroundingsIntact() && bufB.surroundingsIntact());
      }
  }
}

// A short odd array's last product joins the second partial sum: s0 = 1 and s1 = 2^24 + 1,
// which rounds to 2^24, and so does s1 + s0. The two ones summed first would give 2^24 + 2.
TEST_P(Reductions, ShortOddDotProductAddsItsLastElementToTheSecondSum) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const float a[3] = {1.0f, 16777216.0f, 1.0f};
  const float ones[3] = {1.0f, 1.0f, 1.0f};
  float r = 0.0f;
  ASSERT_EQ(b.dotProduct(a, ones, 3, &r), simd::statusOk);
  EXPECT_EQ(static_cast<double>(r), 16777216.0);
}

TEST_P(Reductions, NormL2IsTheRootOfItsOrderedSumOfSquares) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  GuardedBuffer buf(4 * 1000);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 17, 31, 33, 40, 999}) {
    const auto v = mixedValues(n, static_cast<std::uint32_t>(n * 5), false);
    for (int o = 0; o < 32; ++o) {
      float* x = buf.placeFloats(n, o, o % 2 ? Placement::Front : Placement::Back);
      std::memcpy(x, v.data(), 4u * n);
      // A root is never negative, so -1 would reveal a result that was not written.
      float result = -1.0f;
      ASSERT_EQ(b.normL2(x, n, &result), simd::statusOk);
      ASSERT_EQ(bitsOf(result), bitsOf(std::sqrt(sumOfSquaresModel(x, n)))) << n << " at " << o;
      ASSERT_TRUE(buf.surroundingsIntact());
    }
  }
  const float threeFour[] = {3.0f, 4.0f};
  float r = 0;
  b.normL2(threeFour, 2, &r);
  EXPECT_EQ(r, 5.0f);
  const float single[] = {-7.5f};
  b.normL2(single, 1, &r);
  EXPECT_EQ(r, 7.5f);
  // 1e20 squared is 1e40, more than a float can hold, so the sum is already infinite before the
  // root is taken.
  const std::vector<float> huge(20, 1e20f);
  b.normL2(huge.data(), 20, &r);
  EXPECT_EQ(r, std::numeric_limits<float>::infinity()) << "no scaling";
}

// Elements 0 (and 1 for an even length) real, then complex pairs; each product rounded
// before the difference or sum. In place and with the source as the destination (squaring).
TEST_P(Reductions, PackedProductMultipliesRealsAndPairs) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& build = *GetParam();
  GuardedBuffer srcBuf(4 * 64), dstBuf(4 * 64);
  for (int n = 1; n <= 40; ++n) {
    const auto sv = mixedValues(n, static_cast<std::uint32_t>(n * 3), false);
    const auto dv = mixedValues(n, static_cast<std::uint32_t>(n * 3 + 1), false);
    // dst is taken by value, so the model changes a copy and dv stays usable. With 5 elements the
    // pairs are (1, 2) and (3, 4); with 6 they are (2, 3) and (4, 5).
    auto model = [n](const std::vector<float>& src, std::vector<float> dst) {
      dst[0] = dst[0] * src[0];
      const std::size_t first = n % 2 == 0 ? 2 : 1;
      if (first == 2) dst[1] = dst[1] * src[1];
      for (std::size_t k = first; k + 1 < static_cast<std::size_t>(n); k += 2) {
        // c and d are read before dst[k] is overwritten, because the second component still needs
        // the old values.
        const float a = src[k], b = src[k + 1], c = dst[k], d = dst[k + 1];
        const float ac = a * c, bd = b * d, bc = b * c, ad = a * d;
        dst[k] = ac - bd;
        dst[k + 1] = bc + ad;
      }
      return dst;
    };
    const auto want = model(sv, dv);
    // Squaring the pair (1, 2) gives (1 - 4, 2 + 2) = (-3, 4).
    const auto squared = model(dv, dv);
    for (int o = 0; o < 32; ++o) {
      const auto [src, dst, side] = placeApart(o, srcBuf, n, (o * 7 + 5) % 32, dstBuf, n, o);
      std::memcpy(src, sv.data(), 4u * n);
      std::memcpy(dst, dv.data(), 4u * n);
      ASSERT_EQ(build.multiplyPackedInPlace(src, dst, n), simd::statusOk);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(bitsOf(getf(dst, i)), bitsOf(want[static_cast<std::size_t>(i)])) << n << " " << o << " " << i;
      ASSERT_TRUE(srcBuf.surroundingsIntact() && dstBuf.surroundingsIntact());
      // The first call replaced dst, so its input is written again before the squaring.
      std::memcpy(dst, dv.data(), 4u * n);
      ASSERT_EQ(build.multiplyPackedInPlace(dst, dst, n), simd::statusOk);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(bitsOf(getf(dst, i)), bitsOf(squared[static_cast<std::size_t>(i)])) << "squared " << n << " " << i;
    }
  }
}

TEST_P(Reductions, InfinitiesAndNaNsPropagate) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  std::vector<float> x(40, 1.0f), y(40, 2.0f);
  float r = 0;
  x[17] = std::numeric_limits<float>::infinity();
  b.dotProduct(x.data(), y.data(), 40, &r);
  EXPECT_EQ(r, std::numeric_limits<float>::infinity());
  // The infinity at index 17 is still there; adding a NaN to it gives a NaN.
  x[30] = std::nanf("");
  b.dotProduct(x.data(), y.data(), 40, &r);
  EXPECT_TRUE(std::isnan(r));
  b.normL2(x.data(), 40, &r);
  EXPECT_TRUE(std::isnan(r));
}

KERNELTEST_FOR_EACH_BUILD(Reductions);

}  // namespace
