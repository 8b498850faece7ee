#pragma once

#include <cstdint>

/// What the level choice reads of the processor. Kept apart from the probing itself so
/// that any processor can be described in a test.
struct ProcessorFeatures
{
    std::uint32_t leaf1Ecx = 0;   ///< CPUID leaf 1, ECX
    std::uint32_t leaf1Edx = 0;   ///< CPUID leaf 1, EDX
    std::uint64_t featureWord = 0; ///< bit 8: AVX present, bit 9: AVX usable
    /// Reads XCR0 (XGETBV with ECX = 0); called only when every other AVX test has passed,
    /// since XGETBV faults on a processor without OSXSAVE.
    std::uint64_t (*readXcr0)() = nullptr;
};

namespace cpu_bits
{
constexpr std::uint32_t ecxSse3 = 1u << 0;
constexpr std::uint32_t ecxSse42 = 1u << 20;
constexpr std::uint32_t ecxOsxsave = 1u << 27;
constexpr std::uint32_t ecxAvx = 1u << 28;
constexpr std::uint32_t edxSse2 = 1u << 26;
constexpr std::uint64_t wordAvx = 0x100;
constexpr std::uint64_t wordAvxUsable = 0x200;
constexpr std::uint64_t xcr0XmmYmm = 0x6;
} // namespace cpu_bits

/// The features of the processor this process runs on.
ProcessorFeatures readProcessorFeatures();

/// The best level the processor allows, not above maxLevel (negative: no limit).
int selectVectorLibraryLevel (const ProcessorFeatures& features, int maxLevel);
