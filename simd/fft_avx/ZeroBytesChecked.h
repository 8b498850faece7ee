#pragma once
// Checked zero-fill used to clear the record header: -8 for null, -6 for bytes <= 0.
#include "simd/fft_avx/RealFft.h"

namespace simd
{
namespace avx { Status zeroBytesChecked (void* dst, int bytes); }
namespace sse42 { Status zeroBytesChecked (void* dst, int bytes); }
namespace sse3 { Status zeroBytesChecked (void* dst, int bytes); }
} // namespace simd
