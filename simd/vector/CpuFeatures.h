#pragma once
#include <cstdint>

#include "simd/vector/SimdStatus.h"

// What the processor offers, asked once per process through CPUID and XGETBV.
namespace simd {

using CpuFeature = std::uint64_t;

constexpr CpuFeature cpuMmx = 0x1;
constexpr CpuFeature cpuSse = 0x2;
constexpr CpuFeature cpuSse2 = 0x4;
constexpr CpuFeature cpuSse3 = 0x8;
constexpr CpuFeature cpuSsse3 = 0x10;
constexpr CpuFeature cpuMovbe = 0x20;
constexpr CpuFeature cpuSse41 = 0x40;
constexpr CpuFeature cpuSse42 = 0x80;
constexpr CpuFeature cpuAvx = 0x100;
constexpr CpuFeature cpuAvxOsEnabled = 0x200;
constexpr CpuFeature cpuAes = 0x400;
constexpr CpuFeature cpuClmul = 0x800;
constexpr CpuFeature cpuFamilyBExtension = 0x1000;
constexpr CpuFeature cpuRdrand = 0x2000;
constexpr CpuFeature cpuF16c = 0x4000;

// Stores the feature word; with regs, also EAX, EBX, ECX, EDX of CPUID leaf 1 (run again on
// every such call). -8 for a null features pointer (the word is still computed and kept).
Status getCpuFeatures(std::uint64_t* features, std::uint32_t regs[4]);

// Size in bytes of the largest data or unified cache, settled on the first call with a valid
// pointer: 0 found, 36 the processor cannot be asked (not GenuineIntel, leaf 2 missing),
// 37 nothing found (0 stored in both failure cases); -8 for a null pointer.
Status getMaxCacheSize(int* bytes);

// Runs CPUID with EAX = leaf, ECX = subleaf; stores EAX, EBX, ECX, EDX.
void queryCpuid(std::uint32_t regs[4], int leaf, int subleaf);
int cpuidAvailable();
int maxStandardLeaf();
int isGenuineIntel();
// CPUID leaf 1 ECX bits 27 (OSXSAVE) and 28 (AVX) and XCR0 bits 1 and 2 (XMM, YMM state).
// XGETBV runs only when OSXSAVE is set; without it the instruction faults.
int isAvxStateEnabled();

struct CacheDescriptor {
  std::int32_t descriptor;
  std::int32_t bytes;
};

// Leaf-2 descriptor codes of second- and third-level caches, largest first, ended by {0, 0}.
extern const CacheDescriptor cacheDescriptorTable[56];
// The first 43 entries (512 KB and up) as pairs of bytes: descriptor, size code c with
// size = (c >> 4) << ((c & 15) + 18); ended by a descriptor byte 0.
extern const std::uint8_t compactCacheDescriptorTable[87];

// The bytes of the first table entry whose descriptor CPUID leaf 2 reports, or -1.
int lookupCacheDescriptors(const CacheDescriptor* table);

// Pure decoders over given CPUID results, shared by the queries above and the zero fills.
int decodeCacheDescriptors(const std::uint32_t leaf2[4], const CacheDescriptor* table);
int decodeCompactCacheDescriptors(const std::uint32_t leaf2[4], const std::uint8_t* compactTable);
// Largest data or unified cache over a leaf-4 walk; subleafRegs(i) gives subleaf i.
// Computed in 64 bits and clamped to the int range.
int decodeLeaf4CacheSize(void (*subleafRegs)(std::uint32_t regs[4], int subleaf));

// The largest cache by the compact table, decoded afresh on every call (GenuineIntel only),
// or -1: the SSE zero fills decide on non-temporal stores with it.
int compactCacheSizeNow();

// The processor as the library sees it. Tests replace it to decode values this machine
// cannot produce; production code never changes it.
struct CpuProbe {
  void (*cpuid)(std::uint32_t regs[4], int leaf, int subleaf);
  std::uint64_t (*xgetbv)(std::uint32_t index);
};

namespace probe {
// Installs a probe (null restores the hardware) and forgets the cached answers, so the next
// query asks again. Not for use while other threads query.
void install(const CpuProbe* probe);
// How many CPUID instructions ran through the probe so far (tests check the caching).
std::uint64_t cpuidCount();
// Every zero fill that decides on non-temporal stores notes it here, once per call, so that
// tests can see the decision on both sides of its thresholds; the count costs one atomic
// addition per fill of at least 512 KB.
void noteStreamingFill();
std::uint64_t streamingFillCount();
}  // namespace probe

}  // namespace simd
