/*
 * Calls the vector operations of a build through one uniform signature, first with null pointers
 * and then with lengths below the shortest valid one, and compares the returned status. entriesOf
 * wraps the operations as table rows, and the fixture supplies three arrays whose contents follow
 * a known formula. For each row the test nulls one pointer position after another, then passes
 * valid pointers with bad lengths, and asks the fixture whether the formula still holds. A null
 * pointer has to win over a bad length, so the status also tells in which order an operation
 * checks its arguments.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "KernelBuilds.h"

using namespace kerneltest;

namespace {

using Pointers = std::array<float*, 3>;

// One row per entry: how many pointers it takes (all required), the shortest valid length,
// and a call. The shortcut values of the constant operations come after the checks, so they
// get rows of their own.
struct Entry {
  std::string name;
  // Positions from this count up are not nulled by the test: they are either unused by the call or
  // optional, like the index output of maxWithIndex, which is p[2] in a row that counts 2.
  int pointers;
  std::function<simd::Status(const Pointers&, int)> call;
};

// The lambdas hold b by reference, so the rows must not outlive the Build they came from.
std::vector<Entry> entriesOf(const Build& b) {
  return {
      {"zero", 1, [&b](const Pointers& p, int n) { return b.zero(p[0], n); }},
      {"thresholdLessThanValue", 1, [&b](const Pointers& p, int n) { return b.thresholdLessThanValue(p[0], n, 5.f, 1.f); }},
      {"thresholdGreaterThanValue", 1, [&b](const Pointers& p, int n) { return b.thresholdGreaterThanValue(p[0], n, 0.f, 1.f); }},
      {"addConstInPlace", 1, [&b](const Pointers& p, int n) { return b.addConstInPlace(2.f, p[0], n); }},
      {"addConstInPlace(0)", 1, [&b](const Pointers& p, int n) { return b.addConstInPlace(0.f, p[0], n); }},
      {"multiplyConstInPlace", 1, [&b](const Pointers& p, int n) { return b.multiplyConstInPlace(3.f, p[0], n); }},
      {"multiplyConstInPlace(1)", 1, [&b](const Pointers& p, int n) { return b.multiplyConstInPlace(1.f, p[0], n); }},
      {"multiplyConstInPlace(-0)", 1, [&b](const Pointers& p, int n) { return b.multiplyConstInPlace(-0.f, p[0], n); }},
      {"addInPlace", 2, [&b](const Pointers& p, int n) { return b.addInPlace(p[0], p[1], n); }},
      {"subtractInPlace", 2, [&b](const Pointers& p, int n) { return b.subtractInPlace(p[0], p[1], n); }},
      {"multiplyInPlace", 2, [&b](const Pointers& p, int n) { return b.multiplyInPlace(p[0], p[1], n); }},
      {"addProduct", 3, [&b](const Pointers& p, int n) { return b.addProduct(p[0], p[1], p[2], n); }},
      {"divideInPlace", 2, [&b](const Pointers& p, int n) { return b.divideInPlace(p[0], p[1], n); }},
      {"divide", 3, [&b](const Pointers& p, int n) { return b.divide(p[0], p[1], p[2], n); }},
      {"sqrtInPlace", 1, [&b](const Pointers& p, int n) { return b.sqrtInPlace(p[0], n); }},
      {"absInPlace", 1, [&b](const Pointers& p, int n) { return b.absInPlace(p[0], n); }},
      {"dotProduct", 3, [&b](const Pointers& p, int n) { return b.dotProduct(p[0], p[1], n, p[2]); }},
      {"normL2", 2, [&b](const Pointers& p, int n) { return b.normL2(p[0], n, p[1]); }},
      {"maxWithIndex", 2, [&b](const Pointers& p, int n) { return b.maxWithIndex(p[0], n, p[1], reinterpret_cast<int*>(p[2])); }},
      {"minWithIndex", 2, [&b](const Pointers& p, int n) { return b.minWithIndex(p[0], n, p[1], reinterpret_cast<int*>(p[2])); }},
      {"maxWithIndex(no index)", 2, [&b](const Pointers& p, int n) { return b.maxWithIndex(p[0], n, p[1], nullptr); }},
      {"maxEveryInPlace", 2, [&b](const Pointers& p, int n) { return b.maxEveryInPlace(p[0], p[1], n); }},
      {"expInPlace", 1, [&b](const Pointers& p, int n) { return b.expInPlace(p[0], n); }},
      {"lnInPlace", 1, [&b](const Pointers& p, int n) { return b.lnInPlace(p[0], n); }},
      {"mean", 2, [&b](const Pointers& p, int n) { return b.mean(p[0], n, p[1], 1); }},
      {"stdDev", 2, [&b](const Pointers& p, int n) { return b.stdDev(p[0], n, p[1], 0); }},
      {"phase", 2, [&b](const Pointers& p, int n) { return b.phase(p[0], p[1], n); }},
      {"magnitude", 2, [&b](const Pointers& p, int n) { return b.magnitude(p[0], p[1], n); }},
      {"multiplyPackedInPlace", 2, [&b](const Pointers& p, int n) { return b.multiplyPackedInPlace(p[0], p[1], n); }},
  };
}

class ArgumentChecks : public ::testing::TestWithParam<const Build*> {
 protected:
  static constexpr int kLen = 40;
  void SetUp() override {
    for (auto& a : arrays_)
      for (int i = 0; i < kLen; ++i) a[static_cast<std::size_t>(i)] = -1.0f - static_cast<float>(i);  // a zero divisor, a negative root: any write shows
    // arrays_[0] is passed as the divisor in the divide rows, so index 3 holds a zero divisor
    // there. The other two arrays keep -4 at that index.
    arrays_[0][3] = 0.0f;
  }
  Pointers valid() { return {arrays_[0].data(), arrays_[1].data(), arrays_[2].data()}; }
  // The values -1 to -40 are exact in float, so plain inequality is enough. Index 3 is left out
  // because arrays_[0] departs from the formula there.
  bool untouched() const {
    for (const auto& a : arrays_)
      for (int i = 0; i < kLen; ++i)
        if (i != 3 && a[static_cast<std::size_t>(i)] != -1.0f - static_cast<float>(i)) return false;
    return true;
  }
  std::array<std::array<float, kLen>, 3> arrays_{};
};

// Pointers in argument order before the length; nothing written on any error.
TEST_P(ArgumentChecks, NullPointersThenLengthsInOrderWithNothingWritten) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  for (const Entry& e : entriesOf(*GetParam())) {
    SCOPED_TRACE(e.name);
    for (int position = 0; position < e.pointers; ++position) {
      // kLen shows that a null pointer fails even with a good length, the values from 0 down that
      // it is reported ahead of a bad one. The last value is the smallest int, written as a
      // difference because 2147483648 does not fit an int.
      for (int len : {kLen, 1, 0, -1, -2147483647 - 1}) {
        Pointers p = valid();
        p[static_cast<std::size_t>(position)] = nullptr;
        EXPECT_EQ(e.call(p, len), simd::statusNullPointer) << "null at " << position << ", len " << len;
        EXPECT_TRUE(untouched());
      }
    }
    Pointers all = valid();
    for (int position = 0; position < e.pointers; ++position) all[static_cast<std::size_t>(position)] = nullptr;
    EXPECT_EQ(e.call(all, 0), simd::statusNullPointer);
    // stdDev needs at least two elements, so for that row 1 is a bad length too; the other rows
    // repeat 0 instead.
    for (int len : {0, -1, -2147483647 - 1, e.name == "stdDev" ? 1 : 0}) {
      EXPECT_EQ(e.call(valid(), len), simd::statusBadLength) << "len " << len;
      EXPECT_TRUE(untouched());
    }
  }
}

KERNELTEST_FOR_EACH_BUILD(ArgumentChecks);

}  // namespace
