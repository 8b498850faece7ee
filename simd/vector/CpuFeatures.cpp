/*
 * Finds out which instruction-set extensions the processor offers and how large its biggest cache
 * is. Both answers come from CPUID (and XGETBV for the AVX state) through a replaceable probe, and
 * are kept in atomics after the first request. There is no lock: threads that ask first at the
 * same moment each do the work and publish their result. compactCacheSizeNow stands outside this
 * scheme and queries the processor on each call. Installing a probe clears the kept answers.
 */
#include "simd/vector/CpuFeatures.h"

#include <cpuid.h>

#include <atomic>
#include <climits>

namespace simd {

namespace {

// regs is filled in the order EAX, EBX, ECX, EDX, and the decoders index it that way.
void hardwareCpuid(std::uint32_t regs[4], int leaf, int subleaf) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(static_cast<unsigned>(leaf), static_cast<unsigned>(subleaf), a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

// The instruction faults unless the operating system has enabled XSAVE, so isAvxStateEnabled tests
// that CPUID bit before it gets here.
std::uint64_t hardwareXgetbv(std::uint32_t index) {
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

const CpuProbe hardwareProbe = {hardwareCpuid, hardwareXgetbv};
std::atomic<const CpuProbe*> activeProbe{&hardwareProbe};
std::atomic<std::uint64_t> cpuidCounter{0};
std::atomic<std::uint64_t> streamingFillCounter{0};

// Published value first, flag or state after it (release); readers acquire the flag.
std::atomic<std::uint64_t> cachedFeatureWord{0};
std::atomic<std::int32_t> featureWordComputed{0};
std::atomic<std::int32_t> cachedCacheSize{0};
// 1 means not determined yet; another value is the Status the search ended with, so failures are
// remembered too.
std::atomic<std::int32_t> cacheState{1};

constexpr std::uint32_t bit(int n) { return 1u << n; }

std::uint64_t xgetbv(std::uint32_t index) {
  return activeProbe.load(std::memory_order_acquire)->xgetbv(index);
}

std::uint64_t computeFeatureWord() {
  std::uint32_t r[4];
  queryCpuid(r, 1, 0);
  const std::uint32_t eax = r[0], ecx = r[2], edx = r[3];
  struct Source {
    std::uint32_t reg;
    int bitIndex;
    CpuFeature feature;
  };
  const Source sources[] = {
      {edx, 23, cpuMmx},   {edx, 25, cpuSse},   {edx, 26, cpuSse2},   {ecx, 0, cpuSse3},
      {ecx, 9, cpuSsse3},  {ecx, 22, cpuMovbe}, {ecx, 19, cpuSse41},  {ecx, 20, cpuSse42},
      {ecx, 28, cpuAvx},   {ecx, 25, cpuAes},   {ecx, 1, cpuClmul},   {ecx, 30, cpuRdrand},
      {ecx, 29, cpuF16c},
  };
  std::uint64_t word = 0;
  for (const Source& s : sources)
    if (s.reg & bit(s.bitIndex)) word |= s.feature;
  // isAvxStateEnabled asks leaf 1 again and repeats both bit tests, so computing the word can cost
  // a second CPUID query.
  if ((ecx & bit(27)) && (ecx & bit(28)) && isAvxStateEnabled()) word |= cpuAvxOsEnabled;
  // Bits 8 to 11 of EAX hold the family. The extension leaf is asked only for family 0xB, because
  // an unsupported leaf may return unrelated data.
  if (((eax >> 8) & 0xF) == 0xB) {
    std::uint32_t ext[4];
    queryCpuid(ext, 0x20000001, 0);
    if (ext[3] & bit(1)) word |= cpuFamilyBExtension;
  }
  return word;
}

std::uint64_t featureWord() {
  if (featureWordComputed.load(std::memory_order_acquire)) return cachedFeatureWord.load(std::memory_order_relaxed);
  const std::uint64_t word = computeFeatureWord();
  cachedFeatureWord.store(word, std::memory_order_relaxed);
  featureWordComputed.store(1, std::memory_order_release);
  return word;
}

Status settleCache(Status state, std::int32_t size, int* bytes) {
  cachedCacheSize.store(size, std::memory_order_relaxed);
  cacheState.store(state, std::memory_order_release);
  *bytes = size;
  return state;
}

void hardwareLeaf4(std::uint32_t regs[4], int subleaf) { queryCpuid(regs, 4, subleaf); }

}  // namespace

// Every descriptor byte of a leaf-2 answer, or none when its count byte is not 1.
static int leaf2DescriptorBytes(const std::uint32_t leaf2[4], std::uint8_t out[15]) {
  // -1 means an answer that can't be read, 0 one without descriptors; both decoders treat them
  // alike.
  if ((leaf2[0] & 0xFF) != 1) return -1;
  int n = 0;
  for (int reg = 0; reg < 4; ++reg) {
    const std::uint32_t v = leaf2[reg];
    if (v & 0x80000000u) continue;  // no descriptors in this register
    // The low byte of EAX is the count, not a descriptor, which leaves at most 3 + 3 * 4 = 15
    // bytes, the size of out.
    for (int byte = (reg == 0 ? 1 : 0); byte < 4; ++byte) {
      const std::uint8_t d = static_cast<std::uint8_t>(v >> (8 * byte));
      if (d != 0) out[n++] = d;
    }
  }
  return n;
}

int decodeCacheDescriptors(const std::uint32_t leaf2[4], const CacheDescriptor* table) {
  std::uint8_t bytes[15];
  const int n = leaf2DescriptorBytes(leaf2, bytes);
  if (n <= 0) return -1;
  // The table is the outer loop, so its order decides and not the order of the bytes. With
  // cacheDescriptorTable, the bytes 0x7A (256 KB) and 0x4B (8 MB) give 8 MB whichever comes first.
  for (const CacheDescriptor* e = table; e->descriptor != 0; ++e)
    for (int i = 0; i < n; ++i)
      if (bytes[i] == e->descriptor) return e->bytes;
  return -1;
}

int decodeCompactCacheDescriptors(const std::uint32_t leaf2[4], const std::uint8_t* compactTable) {
  std::uint8_t bytes[15];
  const int n = leaf2DescriptorBytes(leaf2, bytes);
  if (n <= 0) return -1;
  // Entries are pairs: a descriptor, then a size whose high four bits are a factor and whose low
  // four bits plus 18 are a shift. Nibbles 3 and 2 would give 3 << 20, which is 3 MB.
  for (const std::uint8_t* e = compactTable; e[0] != 0; e += 2)
    for (int i = 0; i < n; ++i)
      if (bytes[i] == e[0]) return (e[1] >> 4) << ((e[1] & 15) + 18);
  return -1;
}

int decodeLeaf4CacheSize(void (*subleafRegs)(std::uint32_t regs[4], int subleaf)) {
  std::uint64_t best = 0;
  // Normally type 0 ends the list; the bound of 32 stops the loop for a probe that never reports
  // it.
  for (int i = 0; i < 32; ++i) {
    std::uint32_t r[4];
    subleafRegs(r, i);
    const std::uint32_t type = r[0] & 0x1F;
    if (type == 0) break;
    if (type == 2) continue;  // instruction cache
    // CPUID stores each of these counts less one. A 64-byte line, 1 partition, 8 ways and 64 sets
    // give 32768 bytes.
    const std::uint64_t line = (r[1] & 0xFFF) + 1ull;
    const std::uint64_t partitions = ((r[1] >> 12) & 0x3FF) + 1ull;
    const std::uint64_t ways = ((r[1] >> 22) & 0x3FF) + 1ull;
    const std::uint64_t sets = r[2] + 1ull;
    const std::uint64_t size = line * sets * partitions * ways;
    if (size > best) best = size;
  }
  // Without a data or unified cache this is 0, which getMaxCacheSize turns into statusNoCacheInfo.
  return best > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(best);
}

void queryCpuid(std::uint32_t regs[4], int leaf, int subleaf) {
  cpuidCounter.fetch_add(1, std::memory_order_relaxed);
  activeProbe.load(std::memory_order_acquire)->cpuid(regs, leaf, subleaf);
}

int cpuidAvailable() { return 1; }  // always on x86-64

int maxStandardLeaf() {
  std::uint32_t r[4];
  queryCpuid(r, 0, 0);
  return static_cast<int>(r[0]);
}

int isGenuineIntel() {
  std::uint32_t r[4];
  queryCpuid(r, 0, 0);
  // The vendor string is spread over EBX, EDX and ECX in that order, hence r[1], r[3], r[2].
  return r[1] == 0x756E6547u && r[3] == 0x49656E69u && r[2] == 0x6C65746Eu;
}

int isAvxStateEnabled() {
  std::uint32_t r[4];
  queryCpuid(r, 1, 0);
  if (!(r[2] & bit(27)) || !(r[2] & bit(28))) return 0;
  // Bits 1 and 2 of the register say that the system saves the SSE and AVX state; AVX needs both.
  return (xgetbv(0) & 6) == 6;
}

int lookupCacheDescriptors(const CacheDescriptor* table) {
  std::uint32_t r[4];
  queryCpuid(r, 2, 0);
  return decodeCacheDescriptors(r, table);
}

int compactCacheSizeNow() {
  // -1 also stands for another vendor or a missing leaf 2; copyStreams then doesn't stream.
  if (!isGenuineIntel() || maxStandardLeaf() < 2) return -1;
  std::uint32_t r[4];
  queryCpuid(r, 2, 0);
  return decodeCompactCacheDescriptors(r, compactCacheDescriptorTable);
}

Status getCpuFeatures(std::uint64_t* features, std::uint32_t regs[4]) {
  if (!cpuidAvailable()) return statusCpuNotSupported;
  // Runs before the null check, so a call with null features still fills the kept word.
  const std::uint64_t word = featureWord();
  if (features == nullptr) return statusNullPointer;
  *features = word;
  // The raw leaf 1 registers are optional and not kept: each such call queries again.
  if (regs != nullptr) queryCpuid(regs, 1, 0);
  return statusOk;
}

Status getMaxCacheSize(int* bytes) {
  if (bytes == nullptr) return statusNullPointer;
  const Status state = cacheState.load(std::memory_order_acquire);
  if (state != 1) {
    *bytes = cachedCacheSize.load(std::memory_order_relaxed);
    return state;
  }
  if (!cpuidAvailable()) return settleCache(statusCpuNotSupported, 0, bytes);
  const int maxLeaf = maxStandardLeaf();
  // Settling the failure as well means later calls return it without asking CPUID again.
  if (maxLeaf < 2 || !isGenuineIntel()) return settleCache(statusCpuNotSupported, 0, bytes);
  // Leaf 2 descriptors serve only processors whose highest leaf is 2 or 3; from 4 on the sizes are
  // computed from leaf 4.
  if (maxLeaf < 4) {
    const int r = lookupCacheDescriptors(cacheDescriptorTable);
    return r >= 0 ? settleCache(statusOk, r, bytes) : settleCache(statusNoCacheInfo, 0, bytes);
  }
  const int best = decodeLeaf4CacheSize(hardwareLeaf4);
  return best > 0 ? settleCache(statusOk, best, bytes) : settleCache(statusNoCacheInfo, 0, bytes);
}

namespace probe {
void install(const CpuProbe* p) {
  // Null brings back the hardware probe. Only the pointer is kept, so the probe must outlive its
  // use. The counters keep running across a change.
  activeProbe.store(p ? p : &hardwareProbe, std::memory_order_release);
  featureWordComputed.store(0, std::memory_order_release);
  cachedFeatureWord.store(0, std::memory_order_relaxed);
  cacheState.store(1, std::memory_order_release);
  cachedCacheSize.store(0, std::memory_order_relaxed);
}
std::uint64_t cpuidCount() { return cpuidCounter.load(std::memory_order_relaxed); }
void noteStreamingFill() { streamingFillCounter.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t streamingFillCount() { return streamingFillCounter.load(std::memory_order_relaxed); }
}  // namespace probe

#define KB(n) ((n) * 1024)
#define MB(n) ((n) * 1024 * 1024)
// Keep the sizes falling and the zero entry last: the first match wins and the zero descriptor
// ends the search.
const CacheDescriptor cacheDescriptorTable[56] = {
    {0xEC, MB(24)}, {0xEB, MB(18)}, {0x4D, MB(16)}, {0xEA, MB(12)}, {0x4C, MB(12)},
    {0xE4, MB(8)},  {0xDE, MB(8)},  {0x4B, MB(8)},  {0x47, MB(8)},  {0x4E, MB(6)},
    {0x4A, MB(6)},  {0xE3, MB(4)},  {0xDD, MB(4)},  {0xD8, MB(4)},  {0x49, MB(4)},
    {0x29, MB(4)},  {0x46, MB(4)},  {0x48, MB(3)},  {0xE2, MB(2)},  {0xDC, MB(2)},
    {0xD7, MB(2)},  {0xD2, MB(2)},  {0x25, MB(2)},  {0x7D, MB(2)},  {0x85, MB(2)},
    {0x45, MB(2)},  {0xD6, MB(1)},  {0xD1, MB(1)},  {0x23, MB(1)},  {0x87, MB(1)},
    {0x7C, MB(1)},  {0x78, MB(1)},  {0x84, MB(1)},  {0x44, MB(1)},  {0xD0, KB(512)},
    {0x22, KB(512)}, {0x7B, KB(512)}, {0x80, KB(512)}, {0x86, KB(512)}, {0x3E, KB(512)},
    {0x7F, KB(512)}, {0x83, KB(512)}, {0x43, KB(512)}, {0x3D, KB(384)}, {0x21, KB(256)},
    {0x7A, KB(256)}, {0x82, KB(256)}, {0x3C, KB(256)}, {0x3F, KB(256)}, {0x42, KB(256)},
    {0x3A, KB(192)}, {0x79, KB(128)}, {0x39, KB(128)}, {0x3B, KB(128)}, {0x41, KB(128)},
    {0, 0},
};
#undef KB
#undef MB

// The single 0 at the end is enough, since the decoder tests the descriptor before it reads a
// size.
const std::uint8_t compactCacheDescriptorTable[87] = {
    0xEC, 0xC3, 0xEB, 0x93, 0x4D, 0x16, 0xEA, 0x34, 0x4C, 0x34,
    0xE4, 0x15, 0xDE, 0x15, 0x4B, 0x15, 0x47, 0x15, 0x4E, 0x33, 0x4A, 0x33,
    0xE3, 0x14, 0xDD, 0x14, 0xD8, 0x14, 0x49, 0x14, 0x29, 0x14, 0x46, 0x14,
    0x48, 0x32,
    0xE2, 0x13, 0xDC, 0x13, 0xD7, 0x13, 0xD2, 0x13, 0x25, 0x13, 0x7D, 0x13, 0x85, 0x13, 0x45, 0x13,
    0xD6, 0x12, 0xD1, 0x12, 0x23, 0x12, 0x87, 0x12, 0x7C, 0x12, 0x78, 0x12, 0x84, 0x12, 0x44, 0x12,
    0xD0, 0x11, 0x22, 0x11, 0x7B, 0x11, 0x80, 0x11, 0x86, 0x11, 0x3E, 0x11, 0x7F, 0x11, 0x83, 0x11,
    0x43, 0x11,
    0,
};

}  // namespace simd
