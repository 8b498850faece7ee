// The SSE4.2 build's entry operations (SSE2 instructions only, apart from the estimate of flag 4).
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RealFftEntries.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/fft_sse42/FftKernelsSse42.h"
#include "simd/fft_sse42/FftSse42.h"
#include "simd/fft_sse42/FourStepSse42.h"
#include "simd/vector/SimdVector.h"

namespace simd::sse42
{
namespace
{
struct Sse42Build
{
    using Rules = fftdetail::Sse42Rules;
    PLV_REAL_FFT_BUILD_MEMBERS (sse42)
    PLV_REAL_FFT_PAIR_TABLE_MEMBERS (sse42)
};
} // namespace

PLV_REAL_FFT_ENTRY_DEFINITIONS (Sse42Build)

Status zeroBytesChecked (void* dst, int bytes)
{
    return fftdetail::checkedFill (dst, bytes, [] (void* d, int n) { zeroBytes (d, n); });
}
} // namespace simd::sse42
