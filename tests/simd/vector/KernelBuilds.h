/*
 * Gives test bodies one shape for calling any of three kernel builds: a table of function
 * pointers, plus the few values in which the builds' results or layouts differ. A suite is
 * instantiated with the address of each table, and a test body receives that address as its
 * parameter. The test must first compare the table's required instruction sets with the processor
 * and skip itself if they are lacking, because calling an entry with unsupported instructions ends
 * the whole process instead of failing one test.
 */
#pragma once
// The three builds as tables of entry points, so that one test body runs against each.
// The SSE3 build borrows the SSE4.2 entries it has none of, as the foundation's table does.
#include <cstdint>

#include "simd/vector/SimdKernels.h"

namespace kerneltest {

// The tables below fill this aggregate by position, so a field added, removed or moved here needs
// the same change in all three initialisers. Neighbours of the same type, such as addInPlace and
// subtractInPlace, can be swapped without a compile error.
struct Build {
  const char* name;
  bool avx;  // needs the processor's AVX with the operating system's support
  simd::CpuFeature needs;  // the instruction sets the build's code uses
  simd::Status (*zero)(float*, int);
  simd::Status (*thresholdLessThanValue)(float*, int, float, float);
  simd::Status (*thresholdGreaterThanValue)(float*, int, float, float);
  simd::Status (*addConstInPlace)(float, float*, int);
  simd::Status (*multiplyConstInPlace)(float, float*, int);
  simd::Status (*addInPlace)(const float*, float*, int);
  simd::Status (*subtractInPlace)(const float*, float*, int);
  simd::Status (*multiplyInPlace)(const float*, float*, int);
  simd::Status (*addProduct)(const float*, const float*, float*, int);
  simd::Status (*divideInPlace)(const float*, float*, int);
  simd::Status (*divide)(const float*, const float*, float*, int);
  simd::Status (*sqrtInPlace)(float*, int);
  simd::Status (*absInPlace)(float*, int);
  void* (*zeroBytes)(void*, int);
  simd::Status (*dotProduct)(const float*, const float*, int, float*);
  simd::Status (*normL2)(const float*, int, float*);
  simd::Status (*multiplyPackedInPlace)(const float*, float*, int);
  simd::Status (*magnitude)(const float*, float*, int);
  simd::Status (*phase)(const float*, float*, int);
  simd::Status (*maxWithIndex)(const float*, int, float*, int*);
  simd::Status (*minWithIndex)(const float*, int, float*, int*);
  simd::Status (*maxEveryInPlace)(const float*, float*, int);
  simd::Status (*expInPlace)(float*, int);
  simd::Status (*lnInPlace)(float*, int);
  simd::Status (*mean)(const float*, int, float*, int);
  simd::Status (*stdDev)(const float*, int, float*, int);
  bool dotByteShift;  // the misaligned dot product reads a as shifted aligned blocks
  // Held as bits because a NaN compares unequal even to itself. The AVX table has 0x7FBFFFFF, both
  // SSE tables 0x7FC00000.
  std::uint32_t zeroDivisorNaN;
  int sqrtBlock;  // elements per Newton block
  simd::Status (*sinCos)(const float*, float*, float*, int);
  int (*lnKernel)(float*, int, simd::LnScratch*);
  // The SSE builds' fast-sum blocks (null in the AVX build, which has none).
  simd::FloatPair (*sumBlock)(const float*, int);
  simd::FloatPair (*sumBlockAligned)(const float*, int);
};

// The feature bit alone is not enough: AVX instructions fault unless the operating system has
// enabled saving the wider registers.
inline bool processorRunsAvx() {
  std::uint64_t word = 0;
  simd::getCpuFeatures(&word, nullptr);
  return (word & simd::cpuAvx) && simd::isAvxStateEnabled();
}

// The equality demands the whole set of bits. With four bits in needs and only three present, the
// masked word is nonzero but differs from needs, so the build is refused.
inline bool processorRuns(const Build& b) {
  std::uint64_t word = 0;
  simd::getCpuFeatures(&word, nullptr);
  return (word & b.needs) == b.needs && (!b.avx || simd::isAvxStateEnabled());
}

// The function-local static is built on the first call and keeps its address until the program
// ends, so test parameters can hold a plain pointer to it.
inline const Build& avxBuild() {
  using namespace simd::avx;
  static const Build b{"avx", true, simd::cpuAvx, zero, thresholdLessThanValue, thresholdGreaterThanValue,
                       addConstInPlace, multiplyConstInPlace, addInPlace, subtractInPlace,
                       multiplyInPlace, addProduct, divideInPlace, divide, sqrtInPlace, absInPlace,
                       zeroBytes, dotProduct, normL2, multiplyPackedInPlace, magnitude, phase, maxWithIndex, minWithIndex, maxEveryInPlace, expInPlace, lnInPlace, mean, stdDev, true, 0x7FBFFFFFu, 32, sinCos, lnKernel, nullptr, nullptr};
  return b;
}
inline const Build& sse42Build() {
  using namespace simd::sse42;
  static const Build b{"sse42", false, simd::cpuSse42 | simd::cpuSse41 | simd::cpuSsse3 | simd::cpuSse3, zero, thresholdLessThanValue, thresholdGreaterThanValue,
                       addConstInPlace, multiplyConstInPlace, addInPlace, subtractInPlace,
                       multiplyInPlace, addProduct, divideInPlace, divide, sqrtInPlace, absInPlace,
                       zeroBytes, dotProduct, normL2, multiplyPackedInPlace, magnitude, phase, maxWithIndex, minWithIndex, maxEveryInPlace, expInPlace, lnInPlace, mean, stdDev, true, 0x7FC00000u, 16, sinCos, lnKernel, sumBlock, sumBlockAligned};
  return b;
}
// The two namespaces get aliases instead of using directives, since both declare names such as
// zero and an unqualified one would be ambiguous.
inline const Build& sse3Build() {
  namespace s3 = simd::sse3;
  namespace s42 = simd::sse42;
  // The five entries taken from s42 are the same functions as in the sse42 table, so a change to
  // one of them shows in both suites.
  static const Build b{"sse3", false, simd::cpuSse2, s3::zero, s3::thresholdLessThanValue, s3::thresholdGreaterThanValue,
                       s42::addConstInPlace, s3::multiplyConstInPlace, s42::addInPlace,
                       s42::subtractInPlace, s42::multiplyInPlace, s42::addProduct, s3::divideInPlace,
                       s3::divide, s3::sqrtInPlace, s3::absInPlace, s3::zeroBytes, s3::dotProduct, s3::normL2,
                       s3::multiplyPackedInPlace, s3::magnitude, s3::phase, s3::maxWithIndex,
                       s3::minWithIndex, s3::maxEveryInPlace, s3::expInPlace, s3::lnInPlace, s3::mean, s3::stdDev, false, 0x7FC00000u, 16, s3::sinCos,
                       s3::lnKernel, s3::sumBlock, s3::sumBlockAligned};
  return b;
}

}  // namespace kerneltest

// Instantiates a value-parameterised suite once per build, named Avx/..., Sse42/..., Sse3/...,
// so that each build's tests can run in a process of their own.
#define KERNELTEST_FOR_EACH_BUILD(Suite)                                               \
  INSTANTIATE_TEST_SUITE_P(Avx, Suite, ::testing::Values(&::kerneltest::avxBuild()));     \
  INSTANTIATE_TEST_SUITE_P(Sse42, Suite, ::testing::Values(&::kerneltest::sse42Build())); \
  INSTANTIATE_TEST_SUITE_P(Sse3, Suite, ::testing::Values(&::kerneltest::sse3Build()))

// GTEST_SKIP returns from the enclosing function, so this belongs directly in the test body, ahead
// of any kernel call; inside a helper it would leave only the helper. The do/while makes it one
// statement.
#define KERNELTEST_SKIP_UNSUPPORTED(build)                                                       \
  do {                                                                                           \
    if (!::kerneltest::processorRuns(*(build))) GTEST_SKIP() << "the processor cannot run " << (build)->name; \
  } while (0)
