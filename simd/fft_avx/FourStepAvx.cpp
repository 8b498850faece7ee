// The AVX instantiation of the four-step complex FFT.
#include "simd/fft_avx/FourStepFft.h"
#include "simd/fft_avx/AvxVector.h"
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/FourStep.h"
#include "simd/fft_avx/RadixFft.h"
#include "simd/vector/SimdVector.h"

namespace simd::avx
{
using namespace simd::fftdetail;

namespace
{
struct AvxFourStep
{
    using V = AvxVector;
    using Rules = AvxRules;
    template <bool Inverse>
    static void passes (float* row, int n, const float* tw, float* w)
    {
        if (Inverse)
            complexFftInversePasses (row, n, tw, w, 0);
        else
            complexFftForwardPasses (row, n, tw, w, 0);
    }
    static void multiplyConstInPlace (float v, float* d, int len) { avx::multiplyConstInPlace (v, d, len); }
    static void copyChecked (const void* s, void* d, int bytes) { avx::copyChecked (s, d, bytes); }
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out) { return avx::makeRadixTwiddles (m, s, T, out); }
    static void permute (const float* s, float* d, std::int64_t n, const int32* t) { bitReversePermutePlain (s, d, n, t); }
    static void permuteInPlace (float* d, std::int64_t n, const int32* t) { bitReversePermuteInPlacePlain (d, n, t); }
};
using Driver = FourStepDriver<AvxFourStep>;
using V = AvxVector;
using Rules = AvxRules;

} // namespace

PLV_FOUR_STEP_ENTRY_DEFINITIONS (Driver, V, Rules)

Status copyChecked (const void* src, void* dst, int bytes)
{
    if (src == nullptr || dst == nullptr) return statusNullPointer;
    if (bytes <= 0) return statusBadLength;
    if (bytes < 32768)
        copyBytes (src, dst, bytes);
    else
        copyBytesLarge (src, dst, bytes);
    return statusOk;
}
} // namespace simd::avx
