#pragma once
#include <cstdint>

// Result convention shared by every entry of the kernel library (vector and real-FFT):
// 0 success; negative an error, reported before anything was written; positive a warning,
// with the whole result written and the offending elements holding an IEEE special value.
namespace simd {

using Status = std::int32_t;

constexpr Status statusOk = 0;
constexpr Status statusBadLength = -6;
constexpr Status statusNullPointer = -8;
constexpr Status statusOutOfMemory = -9;
constexpr Status statusBadFftOrder = -15;
constexpr Status statusBadFftFlag = -16;
constexpr Status statusBadFftSpec = -17;

constexpr Status warnSqrtOfNegative = 3;
constexpr Status warnDivideByZero = 6;
constexpr Status warnLogOfZero = 7;
constexpr Status warnLogOfNegative = 8;
constexpr Status warnInfiniteArgument = 19;

// The processor queries return these two although they are failures.
constexpr Status statusCpuNotSupported = 36;
constexpr Status statusNoCacheInfo = 37;

}  // namespace simd
