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
};
using Driver = FourStepDriver<AvxFourStep>;
using V = AvxVector;
using Rules = AvxRules;

template <bool Inverse>
void columnPass (int R, float* data, std::int64_t S, std::int64_t groups, const float* tw)
{
    Driver::columnPass<Inverse> (R, data, S, groups, tw);
}

void sizesOut (LargeSizes s, int* specBytes, int* initBytes, int* workBytes)
{
    *specBytes = int (s.specBytes);
    *initBytes = 0;
    *workBytes = int (s.workBytes);
}
} // namespace

void realFftGetSizeLarge (int m, int* specBytes, int* initBytes, int* workBytes)
{
    sizesOut (largeSizes<Rules> (m), specBytes, initBytes, workBytes);
}

void realFftGetSizeLargeStep (int M, int* specBytes, int* initBytes, int* workBytes)
{
    sizesOut (largeStepSizes<Rules> (M), specBytes, initBytes, workBytes);
}

uint8* initLargeFftStep (RealFftSpec* rec, int M, const float* source, int tableOrder, int level, uint8* p)
{
    return Driver::initStep (rec, M, source, tableOrder, level, p);
}

uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables)
{
    return Driver::init (rec, m, source, tableOrder, tables);
}

void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)
{
    Driver::transform<false> (rec, src, dst, m, w);
}

void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)
{
    Driver::transform<true> (rec, src, dst, m, w);
}

void complexFftForwardLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)
{
    Driver::rowsAndColumns<false> (rec, data, M, level, w);
}

void complexFftInverseLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)
{
    Driver::rowsAndColumns<true> (rec, data, M, level, w);
}

void gatherBlock (const float* src, float* dst, int stride, int rows, int cols) { gatherRuns (src, dst, stride, rows, cols); }

void scatterBlock (float* dst, const float* src, int stride, int rows, int cols, int interleave)
{
    scatterRuns<V> (dst, src, stride, rows, cols, interleave != 0);
}

void permuteBySwapList (float* data, int n, const int32* swapList) { permuteBySwapListScalar (data, n, swapList); }

void columnRadix8Forward (float* data, int span, int groups, const float* tw) { columnPass<false> (8, data, span, groups, tw); }
void columnRadix4Forward (float* data, int span, int groups, const float* tw) { columnPass<false> (4, data, span, groups, tw); }
void columnRadix8Inverse (float* data, int span, int groups, const float* tw) { columnPass<true> (8, data, span, groups, tw); }
void columnRadix4Inverse (float* data, int span, int groups, const float* tw) { columnPass<true> (4, data, span, groups, tw); }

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
