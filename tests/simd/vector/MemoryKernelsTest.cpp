/*
 * Checks the zero fills, the two AVX copies and the aligned allocator. A GuardedBuffer places a
 * block at a chosen address residue against one of its guard pages, the kernel runs, and then both
 * the block and its surroundings are checked, so a stray write shows up as well as a missed byte.
 * The zero fill tests take their kernels from the Build given as parameter, while the copy tests
 * call simd::avx directly and are skipped without AVX. One allocation test swaps an entry of the
 * shared simd::memoryFunctions and has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "GuardedBuffer.h"
#include "KernelBuilds.h"

using namespace kerneltest;

namespace {

class ZeroFill : public ::testing::TestWithParam<const Build*> {};

bool allZero(const unsigned char* p, std::size_t n) {
  return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

// zeroBytes over each size at each destination residue, at both guard pages: exactly the bytes
// asked for become 0.
void expectZeroFills(const Build& build, GuardedBuffer& buffer, const std::vector<int>& sizes,
                     const std::vector<int>& offsets) {
  for (int bytes : sizes)
    for (int offset : offsets)
      for (Placement where : {Placement::Front, Placement::Back}) {
        unsigned char* p = buffer.place(static_cast<std::size_t>(bytes), offset, where);
        build.zeroBytes(p, bytes);
        ASSERT_TRUE(allZero(p, static_cast<std::size_t>(bytes))) << bytes << " bytes at offset " << offset;
        ASSERT_TRUE(buffer.surroundingsIntact()) << bytes << " bytes at offset " << offset;
      }
}

std::vector<int> range(int from, int to) {
  std::vector<int> values;
  for (int v = from; v <= to; ++v) values.push_back(v);
  return values;
}

// Every size to 300 and every destination residue.
TEST_P(ZeroFill, ClearsExactlyTheBytesAskedForAtEveryAlignment) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  GuardedBuffer buffer(400);
  expectZeroFills(*GetParam(), buffer, range(1, 300), range(0, 31));
}

// The forward and backward paths of the large fill, and the SSE decision above 512 KB.
TEST_P(ZeroFill, ClearsLargeBlocksOnBothSidesOfThePathThresholds) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  GuardedBuffer buffer(700000);
  // 32767, 32768 and 32769 bracket one threshold, and 524288 and 524289 lie on the two sides of
  // 512 KB. 600000 is a multiple of 32, so 600003 ends with three bytes that no whole block
  // covers.
  expectZeroFills(*GetParam(), buffer, {32767, 32768, 32769, 524288, 524289, 600000, 600003}, {0, 1, 4, 13, 16, 28, 31});
}

// The float fill entry, including the AVX hand-over to the streaming fill above 2 MB.
TEST_P(ZeroFill, ZeroEntryClearsFloatArrays) {
  KERNELTEST_SKIP_UNSUPPORTED(GetParam());
  // The largest length, 524289 floats, takes 2097156 bytes, four more than 2 MB; the buffer holds
  // 2097200.
  GuardedBuffer buffer(4 * 524300);
  for (int len : {1, 7, 64, 1000, 524288, 524289})
    for (int offset : {0, 4, 12}) {
      float* p = buffer.placeFloats(len, offset, Placement::Back);
      ASSERT_EQ(GetParam()->zero(p, len), simd::statusOk);
      // zero counts floats where zeroBytes counts bytes, hence the factor of 4.
      ASSERT_TRUE(allZero(reinterpret_cast<unsigned char*>(p), static_cast<std::size_t>(len) * 4));
      ASSERT_TRUE(buffer.surroundingsIntact());
    }
}

KERNELTEST_FOR_EACH_BUILD(ZeroFill);

// The copy exists in the AVX build only.
class AvxCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!processorRunsAvx()) GTEST_SKIP() << "no AVX";
  }
  static void fillPattern(unsigned char* p, std::size_t n, unsigned seed) {
    // The last | 1 makes each byte odd, so a byte left at 0 can't pass for a copied one. Without i
    // >> 8 the pattern would repeat after 256 bytes and hide a copy displaced by that much: with
    // seed 0, index 1 holds 131 but index 257 holds 133.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF) | 1;
  }
  // Copies bytes with the given source and destination residues at both guard-page placements.
  template <class Copy>
  static void checkCopy(Copy copy, GuardedBuffer& src, GuardedBuffer& dst, int bytes, int srcOffset,
                        int dstOffset) {
    for (Placement where : {Placement::Front, Placement::Back}) {
      unsigned char* s = src.place(static_cast<std::size_t>(bytes), srcOffset, where);
      // The destination sits at the opposite end from the source, so over the two rounds each of
      // them meets both guard pages.
      unsigned char* d = dst.place(static_cast<std::size_t>(bytes), dstOffset,
                                   where == Placement::Front ? Placement::Back : Placement::Front);
      fillPattern(s, static_cast<std::size_t>(bytes), static_cast<unsigned>(bytes));
      copy(s, d, bytes);
      // A failed ASSERT returns from checkCopy only; the loops of the calling test go on to the
      // next pair of offsets.
      ASSERT_EQ(std::memcmp(s, d, static_cast<std::size_t>(bytes)), 0)
          << bytes << " bytes, src offset " << srcOffset << ", dst offset " << dstOffset;
      ASSERT_TRUE(dst.surroundingsIntact()) << bytes << " " << srcOffset << " " << dstOffset;
    }
  }
};

TEST_F(AvxCopy, CopiesExactlyAroundEveryPathThresholdAndAlignmentPair) {
  for (int bytes : {1, 15, 63, 255, 256, 257, 16383, 16384, 16385, 32767, 32768, 32769}) {
    GuardedBuffer src(static_cast<std::size_t>(bytes)), dst(static_cast<std::size_t>(bytes));
    // A step of 3 gives the residues 0, 3, ... 30, that is 121 pairs for a size instead of 1024.
    const int step = bytes > 20000 ? 3 : 1;  // the largest sizes take every third residue
    for (int so = 0; so < 32; so += step)
      for (int dO = 0; dO < 32; dO += step) checkCopy(simd::avx::copyBytes, src, dst, bytes, so, dO);
  }
}

TEST_F(AvxCopy, StringMoveCopiesEveryAlignmentPairModulo8) {
  for (int bytes : {1, 2, 3, 7, 8, 9, 100, 32768, 32771}) {
    GuardedBuffer src(static_cast<std::size_t>(bytes)), dst(static_cast<std::size_t>(bytes));
    for (int so = 0; so < 8; ++so)
      for (int dO = 0; dO < 8; ++dO) checkCopy(simd::avx::copyBytesLarge, src, dst, bytes, so, dO);
  }
}

TEST_F(AvxCopy, StringMoveLeavesASetDirectionFlagSet) {
  // The 90 bytes copied from index 3 fill b[3] to b[92], so b[2] and b[93] are the neighbours that
  // must stay 0.
  std::vector<unsigned char> a(100, 7), b(100, 0);
  unsigned long flags = 0;
  __asm__ volatile("std");
  simd::avx::copyBytesLarge(a.data() + 3, b.data() + 3, 90);
  // Flags are stored and the direction flag cleared in one asm statement, because the calling
  // convention expects it clear and memcmp and the gtest macros run next. Bit 0x400 of the stored
  // value is the direction flag.
  __asm__ volatile("pushfq\n\tpopq %0\n\tcld" : "=r"(flags) : : "memory");
  EXPECT_TRUE(flags & 0x400);
  EXPECT_EQ(std::memcmp(a.data() + 3, b.data() + 3, 90), 0);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[93], 0);
}

TEST(AlignedAllocation, RefusesSizesThatAreNotPositive) {
  EXPECT_EQ(simd::alignedMalloc(0), nullptr);
  EXPECT_EQ(simd::alignedMalloc(-1), nullptr);
  // The smallest int is written as a difference because 2147483648 does not fit an int.
  EXPECT_EQ(simd::alignedMalloc(-2147483647 - 1), nullptr);
  simd::alignedFree(nullptr);
}

TEST(AlignedAllocation, HandsOut32ByteAlignedBlocksOfTheFullSize) {
  // The blocks stay allocated until the last size is done, so no size can simply be given the
  // block of an earlier one.
  std::vector<void*> blocks;
  for (int bytes : {1, 7, 8, 31, 32, 33, 100, 4096, 100000}) {
    void* p = simd::alignedMalloc(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
    std::memset(p, 0x5A, static_cast<std::size_t>(bytes));  // the sanitizer checks the extent
    blocks.push_back(p);
  }
  for (void* p : blocks) simd::alignedFree(p);
}

TEST(AlignedAllocation, ReturnsNullWhenTheRunTimeAllocatorFails) {
  // The table is shared by the whole process. The check below is an EXPECT, which carries on after
  // a failure, so the saved allocator is put back either way.
  const auto saved = simd::memoryFunctions.malloc;
  simd::memoryFunctions.malloc = [](std::size_t) -> void* { return nullptr; };
  EXPECT_EQ(simd::alignedMalloc(64), nullptr);
  simd::memoryFunctions.malloc = saved;
}

}  // namespace
