// The AVX build's entry operations.
#include "simd/fft_avx/FourStepFft.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RadixFft.h"
#include "simd/fft_avx/RealFftEntries.h"
#include "simd/fft_avx/SplitPass.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/vector/SimdVector.h"

namespace simd::avx
{
namespace
{
// A stateless bundle of static members: passed as B, it binds the shared templates to this build's
// rules and kernels at compile time, so no build is chosen during a call.
struct AvxBuild
{
    using Rules = fftdetail::AvxRules;
    PLV_REAL_FFT_BUILD_MEMBERS (avx)
    PLV_REAL_FFT_PAIR_TABLE_MEMBERS (avx)
};
} // namespace

Status realFftGetSize (int order, int flag, int, int* specBytes, int* initBytes, int* workBytes)
{
    return fftdetail::realFftGetSizeFor<fftdetail::AvxRules> (order, flag, specBytes, initBytes, workBytes);
}

PLV_REAL_FFT_ENTRY_DEFINITIONS (AvxBuild)

Status zeroBytesChecked (void* dst, int bytes)
{
    // Lengths up to and including 2097152 bytes go to zeroBytes, longer ones to
    // zeroBytesStreaming; the 136-byte record header is far below the limit.
    return fftdetail::checkedFill (dst, bytes, [] (void* d, int n) {
        if (n <= 2097152)
            zeroBytes (d, n);
        else
            zeroBytesStreaming (d, n);
    });
}
} // namespace simd::avx
