#pragma once
// Checked zero-fill used to clear the record header, and the argument checks every build's
// checked fill and checked copy share: -8 for null, -6 for bytes <= 0.
#include "simd/fft_avx/RealFft.h"

namespace simd
{
namespace avx { Status zeroBytesChecked (void* dst, int bytes); }
namespace sse42 { Status zeroBytesChecked (void* dst, int bytes); }
namespace sse3 { Status zeroBytesChecked (void* dst, int bytes); }

namespace fftdetail
{
namespace
{
/// fill(dst, bytes) once the arguments pass the checks.
template <typename Fill>
Status checkedFill (void* dst, int bytes, Fill fill)
{
    if (dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    fill (dst, bytes);
    return statusOk;
}

/// copy(src, dst, bytes) once the arguments pass the checks.
template <typename Copy>
Status checkedCopy (const void* src, void* dst, int bytes, Copy copy)
{
    if (src == nullptr || dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    copy (src, dst, bytes);
    return statusOk;
}
} // namespace
} // namespace fftdetail
} // namespace simd
