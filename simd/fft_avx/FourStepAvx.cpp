// The AVX instantiation of the four-step complex FFT.
#include "simd/fft_avx/FourStepFft.h"
#include "simd/fft_avx/AvxVector.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/FourStep.h"
#include "simd/fft_avx/RadixFft.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/vector/SimdVector.h"

namespace simd::avx
{
using namespace simd::fftdetail;

// Instantiates the four-step driver and its named operations for AVX, with whole-array
// permutations that move one point at a time by the plain table.
PLV_FOUR_STEP_BUILD (AvxFourStep, avx, AvxVector, AvxRules, PLV_FOUR_STEP_PLAIN_PERMUTE_MEMBERS)

Status copyChecked (const void* src, void* dst, int bytes)
{
    // The lambda picks the copy routine by size: exactly 32768 bytes already takes copyBytesLarge.
    return checkedCopy (src, dst, bytes, [] (const void* s, void* d, int n) {
        if (n < 32768)
            copyBytes (s, d, n);
        else
            copyBytesLarge (s, d, n);
    });
}
} // namespace simd::avx
