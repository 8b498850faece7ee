/*
 * Runs CPU feature detection, the cache-size query and the zero fills against an invented
 * processor, whose CPUID and XGETBV answers a test writes into tables. The fixture points a global
 * at its processor and installs probe functions that read it. The library keeps its first answers,
 * so a test that goes through several processors installs the probe again between them, while
 * tests of the caching change the tables without doing so. Counters of XGETBV, CPUID and streaming
 * fills show which path was taken. The last test leaves the fixture out and asks the real
 * processor.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "GuardedBuffer.h"
#include "simd/vector/SimdKernels.h"

namespace {

// A processor described by tables of CPUID answers and an XCR0 value.
struct FakeProcessor {
  // The key is leaf and subleaf, with subleaf -1 answering for any subleaf that has no entry of
  // its own. The four values stand in the order EAX, EBX, ECX, EDX.
  std::map<std::pair<int, int>, std::array<std::uint32_t, 4>> leaves;
  std::uint64_t xcr0 = 0;
  int xgetbvCalls = 0;
};
// CpuProbe takes plain functions, which carry no state, so they find their processor here. It must
// be set whenever the probe is in use, since both functions dereference it.
FakeProcessor* fake = nullptr;

void fakeCpuid(std::uint32_t regs[4], int leaf, int subleaf) {
  auto it = fake->leaves.find({leaf, subleaf});
  if (it == fake->leaves.end()) it = fake->leaves.find({leaf, -1});  // subleaf ignored
  // An unlisted leaf answers with zeros, which also ends the leaf 4 listing: a subleaf of type 0
  // means there are no more caches.
  for (int i = 0; i < 4; ++i) regs[i] = it == fake->leaves.end() ? 0 : it->second[i];
}
std::uint64_t fakeXgetbv(std::uint32_t) {
  ++fake->xgetbvCalls;
  return fake->xcr0;
}
const simd::CpuProbe fakeProbe = {fakeCpuid, fakeXgetbv};

constexpr std::uint32_t kIntelEbx = 0x756E6547u, kIntelEdx = 0x49656E69u, kIntelEcx = 0x6C65746Eu;

class InjectedProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &cpu;
    simd::probe::install(&fakeProbe);
  }
  void TearDown() override {
    simd::probe::install(nullptr);
    fake = nullptr;
  }
  // The highest supported leaf steers the cache query: with 4 or more these tests expect leaf 4 to
  // be read, with 2 the descriptors of leaf 2, and with 1 a refusal.
  void intel(int maxLeaf) { cpu.leaves[{0, -1}] = {static_cast<std::uint32_t>(maxLeaf), kIntelEbx, kIntelEcx, kIntelEdx}; }
  void amd(int maxLeaf) { cpu.leaves[{0, -1}] = {static_cast<std::uint32_t>(maxLeaf), 0x68747541u, 0x444D4163u, 0x69746E65u}; }
  void leaf1(std::uint32_t eax, std::uint32_t ecx, std::uint32_t edx) { cpu.leaves[{1, -1}] = {eax, 0, ecx, edx}; }
  std::uint64_t features() {
    std::uint64_t word = 0;
    EXPECT_EQ(simd::getCpuFeatures(&word, nullptr), simd::statusOk);
    return word;
  }
  FakeProcessor cpu;
};

TEST_F(InjectedProcessor, DecodesTheFeatureWordFromLeafOneAndXcr0) {
  struct Case {
    const char* what;
    std::uint32_t eax, ecx, edx;
    std::uint64_t xcr0;
    std::uint64_t word;
    // Expected number of XGETBV executions. It is 0 where OSXSAVE is clear, because the
    // instruction then raises an invalid-opcode fault on a real processor.
    int xgetbvCalls;
  };
  const std::uint32_t osxsave = 1u << 27, avx = 1u << 28;
  // In the third case the word 0x10C is SSE2 0x4 plus SSE3 0x8 plus AVX 0x100. XCR0 is 3 there,
  // without bit 2 for the upper YMM halves, so the word gets no further bit for usable AVX state.
  const Case cases[] = {
      // This machine's leaf 1 with XCR0 0xE7.
      {"measured AMD", 0x00B00F21u, 0xFED83203u, 0x178BFBFFu, 0xE7, 0x6FFF, 1},
      {"SSE2 only", 0x000006F0u, 0, (1u << 23) | (1u << 25) | (1u << 26), 0, 0x7, 0},
      {"AVX, OS saves no YMM state", 0x000206A7u, osxsave | avx | 1u, 1u << 26, 0x3, 0x10C, 1},
      {"AVX without OSXSAVE: XGETBV must not run", 0x000206A7u, avx, 0, 0x7, 0x100, 0},
      {"SSE4.2, SSE4.1, SSSE3, SSE3, MOVBE, AES, CLMUL, RDRAND, F16C", 0x000306A9u,
       (1u << 20) | (1u << 19) | (1u << 9) | 1u | (1u << 22) | (1u << 25) | 2u | (1u << 30) | (1u << 29), 0, 0, 0x6CF8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    simd::probe::install(&fakeProbe);  // forgets the cached word
    cpu.xgetbvCalls = 0;
    cpu.xcr0 = c.xcr0;
    leaf1(c.eax, c.ecx, c.edx);
    EXPECT_EQ(features(), c.word);
    EXPECT_EQ(cpu.xgetbvCalls, c.xgetbvCalls);
  }
}

TEST_F(InjectedProcessor, ReadsTheFamilyBExtensionOnlyForFamilyB) {
  // This leaf stays in place for both halves. Bits 8 to 11 of leaf 1 EAX hold the family, 0xB
  // first and 0xF after it, so the family alone decides whether the EDX bit reaches the word.
  cpu.leaves[{0x20000001, -1}] = {0, 0, 0, 2};
  leaf1(0x00000B00u, 0, 0);
  EXPECT_EQ(features(), simd::cpuFamilyBExtension);
  simd::probe::install(&fakeProbe);
  leaf1(0x00000F00u, 0, 0);
  EXPECT_EQ(features(), 0u);
}

TEST_F(InjectedProcessor, FeatureWordIsComputedOnceAndNullPointerWritesNothing) {
  leaf1(0, 1u, 1u << 26);
  std::uint32_t regs[4] = {9, 9, 9, 9};
  // The word is computed and cached even when the pointer is null; regs stays untouched.
  EXPECT_EQ(simd::getCpuFeatures(nullptr, regs), simd::statusNullPointer);
  EXPECT_EQ(regs[0], 9u);
  leaf1(0, 0, 0);  // a later change of the processor is not seen by the word...
  std::uint64_t word = 0;
  EXPECT_EQ(simd::getCpuFeatures(&word, regs), simd::statusOk);
  EXPECT_EQ(word, simd::cpuSse3 | simd::cpuSse2);
  EXPECT_EQ(regs[2], 0u);  // ...but regs is read afresh on every call
}

TEST_F(InjectedProcessor, CacheSizeOfTheLargestLeafFourCache) {
  intel(0xB);
  // Leaf 4 stores each count minus one, and the size is line * partitions * ways * sets. The
  // fourth cache gives 64 * 1 * 16 * 8192 = 8388608 bytes. Type 1 is a data, 2 an instruction and
  // 3 a unified cache.
  auto leaf4 = [this](int sub, std::uint32_t type, std::uint32_t line, std::uint32_t partitions,
                      std::uint32_t ways, std::uint32_t sets) {
    cpu.leaves[{4, sub}] = {type, (line - 1) | ((partitions - 1) << 12) | ((ways - 1) << 22), sets - 1, 0};
  };
  leaf4(0, 1, 64, 1, 8, 64);      // 32 KB first-level data
  leaf4(1, 2, 64, 1, 8, 64);      // 32 KB instruction
  leaf4(2, 3, 64, 1, 4, 1024);    // 256 KB second level
  leaf4(3, 3, 64, 1, 16, 8192);   // 8 MB third level
  int bytes = -1;
  EXPECT_EQ(simd::getMaxCacheSize(&bytes), simd::statusOk);
  EXPECT_EQ(bytes, 8388608);
}

TEST_F(InjectedProcessor, LeafFourSizesBeyondTheIntRangeAreClamped) {
  intel(4);
  // 64 bytes * 1 partition * 1024 ways * 2^32 sets is 2^48 bytes. The set count itself no longer
  // fits 32 bits once the stored value is raised by one.
  cpu.leaves[{4, 0}] = {3, 63u | (1023u << 22), 0xFFFFFFFFu, 0};
  int bytes = 0;
  EXPECT_EQ(simd::getMaxCacheSize(&bytes), simd::statusOk);
  EXPECT_EQ(bytes, 2147483647);
}

TEST_F(InjectedProcessor, LeafFourWithOnlyAnInstructionCacheFindsNothing) {
  intel(4);
  cpu.leaves[{4, 0}] = {2, 63u, 63u, 0};
  int bytes = -1;
  EXPECT_EQ(simd::getMaxCacheSize(&bytes), simd::statusNoCacheInfo);
  EXPECT_EQ(bytes, 0);
}

TEST_F(InjectedProcessor, DecodesLeafTwoDescriptors) {
  struct Case {
    const char* what;
    std::array<std::uint32_t, 4> leaf2;
    simd::Status status;
    int bytes;
  };
  // The low byte of EAX is a count and has to be 1; the bytes above it are descriptors. In the
  // third case bit 31 voids EBX with its 0x4D, so 0x43 in ECX decides and gives 524288.
  const Case cases[] = {
      {"0x49 stands before 0x7D; 0x2C is not listed", {0x002C4901u, 0x0000007Du, 0, 0}, simd::statusOk, 4194304},
      {"count byte other than 1", {0x002C4902u, 0x0000007Du, 0, 0}, simd::statusNoCacheInfo, 0},
      {"a register with bit 31 set carries nothing", {0x00000001u, 0x8000004Du, 0x00000043u, 0}, simd::statusOk, 524288},
      {"no known descriptor", {0x00000001u, 0x2C, 0, 0}, simd::statusNoCacheInfo, 0},
      {"24 MB in EDX", {0x00000001u, 0, 0, 0x00EC0000u}, simd::statusOk, 25165824},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    simd::probe::install(&fakeProbe);
    intel(2);
    cpu.leaves[{2, -1}] = c.leaf2;
    int bytes = -1;
    EXPECT_EQ(simd::getMaxCacheSize(&bytes), c.status);
    EXPECT_EQ(bytes, c.bytes);
    // Called directly, the decoder reports that it found nothing as -1, where the query gives 0
    // and a status.
    EXPECT_EQ(simd::decodeCompactCacheDescriptors(c.leaf2.data(), simd::compactCacheDescriptorTable),
              c.bytes == 0 ? -1 : c.bytes);
  }
}

TEST_F(InjectedProcessor, CompactTableMatchesTheFullTableDownTo512KB) {
  int entries = 0;
  for (const std::uint8_t* e = simd::compactCacheDescriptorTable; e[0] != 0; e += 2, ++entries) {
    const simd::CacheDescriptor& full = simd::cacheDescriptorTable[entries];
    EXPECT_EQ(e[0], full.descriptor);
    // The second byte packs a size: the high nibble shifted left by the low nibble plus 18. For
    // example 0x20 stands for 2 << 18 = 524288.
    EXPECT_EQ((e[1] >> 4) << ((e[1] & 15) + 18), full.bytes);
  }
  EXPECT_EQ(entries, 43);
  int all = 0;
  while (simd::cacheDescriptorTable[all].descriptor != 0) ++all;
  EXPECT_EQ(all, 55);
}

TEST_F(InjectedProcessor, CacheQueryIsSettledOnceAndNotForNullPointers) {
  amd(13);
  EXPECT_EQ(simd::getMaxCacheSize(nullptr), simd::statusNullPointer);
  int bytes = -1;
  EXPECT_EQ(simd::getMaxCacheSize(&bytes), simd::statusCpuNotSupported);
  EXPECT_EQ(bytes, 0);
  // The refusal is cached just as a size would be: the processor now says Intel, yet no further
  // CPUID may be executed.
  const std::uint64_t before = simd::probe::cpuidCount();
  intel(13);  // not asked again
  bytes = -1;
  EXPECT_EQ(simd::getMaxCacheSize(&bytes), simd::statusCpuNotSupported);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(simd::probe::cpuidCount(), before);
}

TEST_F(InjectedProcessor, IntelBelowLeafTwoCannotBeAsked) {
  intel(1);
  int bytes = -1;
  EXPECT_EQ(simd::getMaxCacheSize(&bytes), simd::statusCpuNotSupported);
}

// Which fills stream, on both sides of every threshold: the SSE fill from 512 KB when what is
// left after its head is at least the leaf-2 cache, the AVX fill above 2 MB when the whole
// block is strictly larger than the cache. Each fill also clears exactly its bytes.
TEST_F(InjectedProcessor, StreamingFillsDecideOnBothSidesOfTheirThresholds) {
  struct Case {
    const char* what;
    bool avx;
    int bytes;
    int offset;  // of dst modulo 32
    std::uint32_t descriptor;  // leaf-2 cache; 0: an AMD processor, which lists none
    bool streams;
  };
  // An offset of 4 needs a head of 12 bytes to the next 16-byte boundary: 524300 bytes then leave
  // 524288, which does not stream, and 524301 leave one more, which does. The AVX cases compare
  // the whole size, so their offsets change nothing.
  const Case cases[] = {
      {"SSE at the 512 KB floor", false, 524288, 0, 0x43, false},
      {"SSE one byte above the floor", false, 524289, 0, 0x43, true},
      {"SSE head leaves the floor", false, 524300, 4, 0x43, false},
      {"SSE head leaves one byte more", false, 524301, 4, 0x43, true},
      {"SSE just below a 1 MB cache", false, 1048575, 0, 0x44, false},
      {"SSE equal to a 1 MB cache", false, 1048576, 0, 0x44, true},
      {"SSE below a 16 MB cache", false, 600000, 3, 0x4D, false},
      {"SSE without a listed cache", false, 600000, 0, 0, false},
      {"AVX at the 2 MB floor", true, 2097152, 0, 0x43, false},
      {"AVX one byte above the floor", true, 2097153, 5, 0x43, true},
      {"AVX equal to a 4 MB cache", true, 4194304, 0, 0x46, false},
      {"AVX one byte above a 4 MB cache", true, 4194305, 4, 0x46, true},
      {"AVX below a 16 MB cache", true, 3000000, 0, 0x4D, false},
      {"AVX without a listed cache", true, 3000000, 0, 0, false},
  };
  // The fills execute real instructions, so the real processor has to say which builds can run.
  // The invented one then supplies the cache size.
  simd::probe::install(nullptr);
  std::uint64_t word = 0;
  simd::getCpuFeatures(&word, nullptr);
  const bool avx = (word & simd::cpuAvx) && simd::isAvxStateEnabled();
  const bool sse42 = (word & simd::cpuSse42) != 0;
  kerneltest::GuardedBuffer buffer(4194400);
  for (const Case& c : cases) {
    if (c.avx && !avx) continue;
    SCOPED_TRACE(c.what);
    simd::probe::install(&fakeProbe);  // forgets the cached cache size
    if (c.descriptor == 0) amd(2);
    else intel(2);
    cpu.leaves[{2, -1}] = {0x00000001u | (c.descriptor << 8), 0, 0, 0};
    using Fill = void* (*)(void*, int);
    std::vector<Fill> fills;
    if (c.avx) fills = {simd::avx::zeroBytesStreaming};
    else if (sse42) fills = {simd::sse42::zeroBytes, simd::sse3::zeroBytes};
    else fills = {simd::sse3::zeroBytes};
    for (Fill fill : fills) {
      auto* p = buffer.place(static_cast<std::size_t>(c.bytes), c.offset, kerneltest::Placement::Back);
      const std::uint64_t before = simd::probe::streamingFillCount();
      fill(p, c.bytes);
      EXPECT_EQ(simd::probe::streamingFillCount() - before, c.streams ? 1u : 0u);
      for (int i = 0; i < c.bytes; ++i) ASSERT_EQ(p[i], 0) << i;
      ASSERT_TRUE(buffer.surroundingsIntact());
    }
  }
  // The AVX float fill hands blocks above 2 MB to the streaming fill.
  if (avx) {
    // 524288 floats are exactly 2097152 bytes, the 2 MB floor; one more float is above it. The
    // listed cache is 512 KB, so it does not hold the fill back.
    for (int len : {524288, 524289}) {
      simd::probe::install(&fakeProbe);
      intel(2);
      cpu.leaves[{2, -1}] = {0x00004301u, 0, 0, 0};
      float* p = buffer.placeFloats(len, 0, kerneltest::Placement::Front);
      const std::uint64_t before = simd::probe::streamingFillCount();
      ASSERT_EQ(simd::avx::zero(p, len), simd::statusOk);
      EXPECT_EQ(simd::probe::streamingFillCount() - before, len > 524288 ? 1u : 0u) << len;
      ASSERT_TRUE(buffer.surroundingsIntact());
    }
  }
}

TEST(RealProcessor, AnswersAreStableAndTheCacheQueryIsCached) {
  std::uint64_t a = 0, b = 0;
  std::uint32_t regs[4] = {};
  ASSERT_EQ(simd::getCpuFeatures(&a, regs), simd::statusOk);
  ASSERT_EQ(simd::getCpuFeatures(&b, nullptr), simd::statusOk);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a & simd::cpuSse2);
  EXPECT_EQ(((regs[3] >> 26) & 1) != 0, (a & simd::cpuSse2) != 0);
  int first = -1, second = -1;
  const simd::Status s1 = simd::getMaxCacheSize(&first);
  const std::uint64_t before = simd::probe::cpuidCount();
  EXPECT_EQ(simd::getMaxCacheSize(&second), s1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(simd::probe::cpuidCount(), before);
  if (!simd::isGenuineIntel()) {
    EXPECT_EQ(s1, simd::statusCpuNotSupported);
    EXPECT_EQ(first, 0);
  }
}

}  // namespace
