/*
 * Runs the in-place add, subtract, multiply, product, absolute-value and threshold entries of a
 * kernel build and compares the results bit for bit with a scalar model. operations() pairs each
 * entry with its model, operandsFor() makes the inputs, and Elementwise::check() copies them into
 * guarded buffers, runs the entry and evaluates the model on the untouched inputs. The two sweep
 * tests reach the entries through check(), varying length, alignment and placement. The other
 * tests call the entries directly, where the expected bits are known in advance or a constant
 * takes a shortcut that differs from plain IEEE arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "KernelBuilds.h"
#include "TestData.h"

using namespace kerneltest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// One elementwise operation: the entry to run and the one IEEE operation each element must
// equal. a and b are the read-only operands (unused ones ignored), d the updated array.
struct Operation {
  std::string name;
  int arrays;  // 1: srcDst only; 2: src and srcDst; 3: a, b and srcDst
  std::function<simd::Status(const Build&, const float* a, const float* b, float* d, int n)> run;
  // Takes the values from before the run, because run overwrites d.
  std::function<float(float a, float b, float d)> model;
};

// Clears the sign in the integer pattern, so a NaN keeps its payload: 0xFFC0BEEF becomes
// 0x7FC0BEEF.
float absBits(float x) { return fromBits(bitsOf(x) & 0x7FFFFFFFu); }

std::vector<Operation> operations() {
  std::vector<Operation> ops;
  // Zero is left out because adding it must leave the array untouched, while v + d would quiet a
  // signalling NaN and turn -0 + 0 into +0. 0x1p-130f is subnormal, so flushing it to zero would
  // show in an element where d is zero.
  for (float v : {1.5f, -7.0e5f, 0x1p-130f}) {
    ops.push_back({"addConst " + std::to_string(v), 1,
                   [v](const Build& b, const float*, const float*, float* d, int n) { return b.addConstInPlace(v, d, n); },
                   [v](float, float, float d) { return v + d; }});
  }
  // 0 and 1 are left out because their shortcuts do not match v * d in every bit. 3e20f overflows
  // to infinity once the magnitude of d passes about 1.1e18, and -kInf times zero gives NaN.
  for (float v : {-0.75f, 3e20f, -kInf}) {
    ops.push_back({"multiplyConst " + std::to_string(v), 1,
                   [v](const Build& b, const float*, const float*, float* d, int n) { return b.multiplyConstInPlace(v, d, n); },
                   [v](float, float, float d) { return v * d; }});
  }
  ops.push_back({"add", 2, [](const Build& b, const float* a, const float*, float* d, int n) { return b.addInPlace(a, d, n); },
                 [](float a, float, float d) { return a + d; }});
  // The destination is the minuend: a = 2 and d = 3 leave 1, not -1.
  ops.push_back({"subtract", 2, [](const Build& b, const float* a, const float*, float* d, int n) { return b.subtractInPlace(a, d, n); },
                 [](float a, float, float d) { return d - a; }});
  ops.push_back({"multiply", 2, [](const Build& b, const float* a, const float*, float* d, int n) { return b.multiplyInPlace(a, d, n); },
                 [](float a, float, float d) { return a * d; }});
  ops.push_back({"addProduct", 3, [](const Build& b, const float* a, const float* c, float* d, int n) { return b.addProduct(a, c, d, n); },
                 [](float a, float c, float d) {
                   // The model rounds twice, once for the product and once for the sum, so a
                   // kernel that fuses the two can differ in the last bits.
                   const float product = a * c;
                   return product + d;
                 }});
  ops.push_back({"abs", 1, [](const Build& b, const float*, const float*, float* d, int n) { return b.absInPlace(d, n); },
                 [](float, float, float d) { return absBits(d); }});
  // With a NaN level both comparisons are false, so thresholdLess replaces the whole array and
  // thresholdGreater changes nothing.
  for (float level : {0.0f, -3.0f, std::nanf("")}) {
    // A NaN replacement value is written with its exact bits, signalling ones included.
    for (float value : {7.0f, -0.0f, fromBits(0x7FC01234u), fromBits(0xFF800001u)}) {
      // Written as level <= d rather than d < level, so that a NaN element fails the test and is
      // replaced. An element equal to the level stays, including -0 against 0.
      ops.push_back({"thresholdLess " + std::to_string(level) + " " + std::to_string(value), 1,
                     [level, value](const Build& b, const float*, const float*, float* d, int n) {
                       return b.thresholdLessThanValue(d, n, level, value);
                     },
                     [level, value](float, float, float d) { return level <= d ? d : value; }});
      // Here a NaN element fails level < d and is kept, the opposite of thresholdLess.
      ops.push_back({"thresholdGreater " + std::to_string(level) + " " + std::to_string(value), 1,
                     [level, value](const Build& b, const float*, const float*, float* d, int n) {
                       return b.thresholdGreaterThanValue(d, n, level, value);
                     },
                     [level, value](float, float, float d) { return level < d ? value : d; }});
    }
  }
  return ops;
}

// Operands with specials, but never two NaNs in one element: which payload survives then
// depends on the operand order the compiler picks for the scalar model.
struct Operands {
  std::vector<float> a, b, d;
};
Operands operandsFor(int n, std::uint32_t seed) {
  Operands o{mixedValues(n, seed, true), mixedValues(n, seed + 1, true), mixedValues(n, seed + 2, true)};
  for (int i = 0; i < n; ++i) {
    auto k = static_cast<std::size_t>(i);
    // The order matters: a NaN in a clears b and d first, so the next test only fires when a is a
    // number. Three NaNs become NaN, 2, 3.
    if (std::isnan(o.a[k])) o.b[k] = 2.0f, o.d[k] = 3.0f;
    if (std::isnan(o.b[k])) o.d[k] = 5.0f;
  }
  return o;
}

class Elementwise : public ::testing::TestWithParam<const Build*> {
 protected:
  // Runs op on n elements with d at residue dOffset (and the operands at other residues) at
  // both guard-page placements, and compares every element bit for bit with the model.
  void check(const Operation& op, const Operands& in, int n, int dOffset) {
    const Build& build = *GetParam();
    // Both factors are odd, so a and b also pass through all 32 residues as dOffset does. The odd
    // addends give them the opposite parity to dOffset, so neither ever shares its residue:
    // dOffset 0 gives 3 and 7.
    const int aOffset = (dOffset * 5 + 3) % 32, bOffset = (dOffset * 11 + 7) % 32;
    for (Placement where : {Placement::Front, Placement::Back}) {
      const Placement other = where == Placement::Front ? Placement::Back : Placement::Front;
      GuardedBuffer& bufA = buffer(0, n);
      GuardedBuffer& bufB = buffer(1, n);
      GuardedBuffer& bufD = buffer(2, n);
      float* a = bufA.placeFloats(n, aOffset, other);
      float* b = bufB.placeFloats(n, bOffset, where);
      float* d = bufD.placeFloats(n, dOffset, where);
      // Copied as bytes because an odd residue leaves the floats unaligned, and again for each
      // placement because the run overwrites d.
      std::memcpy(a, in.a.data(), 4u * n);
      std::memcpy(b, in.b.data(), 4u * n);
      std::memcpy(d, in.d.data(), 4u * n);
      // A failed ASSERT returns from check() only; the calling test goes on with its next
      // operation.
      ASSERT_EQ(op.run(build, a, b, d, n), simd::statusOk);
      for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const float expected = op.model(in.a[k], in.b[k], in.d[k]);
        // Comparing bits tells -0 from +0 and lets equal NaNs match, which a float comparison
        // would not.
        ASSERT_EQ(bitsOf(getf(d, i)), bitsOf(expected))
            << op.name << ": element " << i << " of " << n << ", offset " << dOffset << " operands " << in.a[k]
            << ", " << in.b[k] << ", " << in.d[k];
      }
      ASSERT_TRUE(bufA.surroundingsIntact() && bufB.surroundingsIntact() && bufD.surroundingsIntact())
          << op.name << " " << n << " " << dOffset;
    }
  }
  // Keeps one buffer per operand for the life of the test and replaces it only when n outgrows it,
  // so a reference from an earlier call ends when a longer n is requested for the same slot.
  GuardedBuffer& buffer(int which, int n) {
    auto& slot = buffers_[which];
    const std::size_t bytes = 4u * static_cast<std::size_t>(n);
    if (!slot || slotBytes_[which] < bytes) {
      slot = std::make_unique<GuardedBuffer>(bytes);
      slotBytes_[which] = bytes;
    }
    return *slot;
  }
  std::unique_ptr<GuardedBuffer> buffers_[3];
  std::size_t slotBytes_[3] = {};
};

// Lengths that reach every head, body and tail path of every build (head-count blocks of 16,
// head-loop blocks of 8 and 16, 64-byte heads) at every residue of the destination.
TEST_P(Elementwise, EveryElementIsOneIeeeOperationAtEveryLengthAndOffset) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const auto ops = operations();
  std::vector<int> lengths;
  for (int n = 1; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(2730);  // the AVX product's prefetch starts above 12 * len = 32768 bytes
  // 12 * 2730 = 32760 stays under the limit and 12 * 2731 = 32772 passes it, so the pair tests
  // both sides.
  lengths.push_back(2731);
  for (int n : lengths) {
    const Operands in = operandsFor(n, static_cast<std::uint32_t>(n));
    for (int offset = 0; offset < 32; ++offset)
      for (const Operation& op : ops) check(op, in, n, offset);
  }
}

// Beyond 1 MB the SSE constant kernels prefetch non-temporally.
TEST_P(Elementwise, LongArraysTakeThePrefetchingPaths) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  // 300000 floats take 1200000 bytes, which is above 1 MB.
  const int n = 300000;
  const Operands in = operandsFor(n, 99);
  // Operations are picked by name, so renaming one in operations() silently drops it here. The
  // constant needs a prefix match because std::to_string writes -0.750000. Offset 2 puts the
  // floats off their natural alignment.
  for (const Operation& op : operations())
    if (op.name == "add" || op.name == "addProduct" || op.name.rfind("multiplyConst -0.75", 0) == 0)
      for (int offset : {0, 2}) check(op, in, n, offset);
}

// A product rounded before the addition: a fused multiply-add would give 2^-24 here.
TEST_P(Elementwise, AddProductRoundsTheProductFirst) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  // The exact square is 1 + 2^-11 + 2^-24. Floats just above 1 are 2^-23 apart, so the last term
  // is a tie that rounds to even and vanishes, and adding -(1 + 2^-11) leaves exactly +0.
  const float a = 1.0f + 0x1p-12f;
  std::vector<float> av(40, a), bv(40, a), dv(40, -(1.0f + 0x1p-11f));
  for (int n : {1, 7, 8, 9, 16, 33, 40}) {
    std::vector<float> d(dv.begin(), dv.begin() + n);
    ASSERT_EQ(GetParam()->addProduct(av.data(), bv.data(), d.data(), n), simd::statusOk);
    for (float x : d) ASSERT_EQ(bitsOf(x), 0u) << n;
  }
}

TEST_P(Elementwise, ConstantShortcutsLeaveOrFillTheArray) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const std::vector<float> start = {-0.0f, 0.0f, fromBits(0x7F800001u), fromBits(0xFFC00123u), -kInf, kInf,
                                    -2.5f, 1e-40f, 3.0f, -1e30f, 4.0f, -0.0f, 8.0f, 9.0f, 10.0f, 11.0f, -12.0f, 13.0f};
  const int n = static_cast<int>(start.size());
  auto same = [&](const std::vector<float>& v) {
    for (int i = 0; i < n; ++i)
      if (bitsOf(v[static_cast<std::size_t>(i)]) != bitsOf(start[static_cast<std::size_t>(i)])) return false;
    return true;
  };
  // Real additions would turn 0x7F800001 into 0x7FC00001, so unchanged bits show that the array
  // was not recomputed.
  for (float zero : {0.0f, -0.0f}) {
    std::vector<float> v = start;
    EXPECT_EQ(b.addConstInPlace(zero, v.data(), n), simd::statusOk);
    EXPECT_TRUE(same(v)) << "adding " << zero;
    // IEEE products would be NaN for the infinities and -0 for -2.5 * 0, yet the entry must fill
    // the array with +0.
    EXPECT_EQ(b.multiplyConstInPlace(zero, v.data(), n), simd::statusOk);
    for (float x : v) EXPECT_EQ(bitsOf(x), 0u) << "multiplying by a signed zero gives +0";
  }
  std::vector<float> v = start;
  EXPECT_EQ(b.multiplyConstInPlace(1.0f, v.data(), n), simd::statusOk);
  EXPECT_TRUE(same(v)) << "multiplying by 1 keeps signalling NaNs and signed zeros";
  // Only NaN-ness is checked, since start already holds NaNs and the surviving payload is not
  // fixed.
  EXPECT_EQ(b.multiplyConstInPlace(std::nanf(""), v.data(), n), simd::statusOk);
  for (float x : v) EXPECT_TRUE(std::isnan(x));
  v = start;
  EXPECT_EQ(b.addConstInPlace(std::nanf(""), v.data(), n), simd::statusOk);
  for (float x : v) EXPECT_TRUE(std::isnan(x));
}

TEST_P(Elementwise, ThresholdTablesOfTheSpecialValues) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  const Build& b = *GetParam();
  const float nan = std::nanf("");
  // -0 equals the level and keeps its sign, 0x1p-149f keeps its single bit, and the NaN and -kInf
  // are both replaced by 0.
  std::vector<float> less = {-1.0f, -0.0f, 0.0f, 0x1p-149f, nan, -kInf};
  ASSERT_EQ(b.thresholdLessThanValue(less.data(), 6, 0.0f, 0.0f), simd::statusOk);
  const std::vector<std::uint32_t> lessWant = {0, 0x80000000u, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bitsOf(less[static_cast<std::size_t>(i)]), lessWant[static_cast<std::size_t>(i)]) << i;
  std::vector<float> greater = {2.0f, 1.0f, nan, kInf, -kInf};
  ASSERT_EQ(b.thresholdGreaterThanValue(greater.data(), 5, 1.0f, 1.0f), simd::statusOk);
  EXPECT_EQ(greater[0], 1.0f);
  EXPECT_EQ(greater[1], 1.0f);
  EXPECT_TRUE(std::isnan(greater[2]));
  EXPECT_EQ(greater[3], 1.0f);
  EXPECT_EQ(greater[4], -kInf);
  std::vector<float> negativeNaN = {fromBits(0xFFC0BEEFu), -0.0f};
  ASSERT_EQ(b.absInPlace(negativeNaN.data(), 2), simd::statusOk);
  EXPECT_EQ(bitsOf(negativeNaN[0]), 0x7FC0BEEFu);
  EXPECT_EQ(bitsOf(negativeNaN[1]), 0u);
}

KERNELTEST_FOR_EACH_BUILD(Elementwise);

}  // namespace
