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
using V = AvxVector;
using Rules = AvxRules;
constexpr int columnWidth = 64;
constexpr std::int64_t copyChunkBytes = 67108864;

template <bool Inverse>
void columnPass (int R, float* data, std::int64_t S, std::int64_t groups, const float* tw)
{
    if (groups == 1)
    {
        lastColumnPass<V, Inverse> (data, S, tw);
        return;
    }
    int spanLog = 0;
    while ((std::int64_t (1) << spanLog) < R * S) ++spanLog;
    runStageR<V, Inverse> (R, data, data, StageOutput::blockedInPlace, R * S * groups, spanLog, tw,
                           columnHalfSqrt2);
}

/// Row step and column step of one level; the result is interleaved only at level 0.
template <bool Inverse>
void rowsAndColumns (const RealFftSpec* rec, float* data, int M, int level, uint8* w)
{
    const FourStepFactors f = Rules::factors (M);
    const int d = M - f.k1;
    const std::int64_t rowPoints = std::int64_t (1) << d;
    const bool scaled = Inverse ? rec->scaleInverse != 0 : rec->scaleForward != 0;
    for (std::int64_t j = 0; j < (std::int64_t (1) << f.k1); ++j)
    {
        float* row = data + 2 * j * rowPoints;
        if (d <= Rules::leafLimit)
        {
            if (Inverse)
                complexFftInversePasses (row, int (rowPoints), rec->radixTwiddles, reinterpret_cast<float*> (w), 0);
            else
                complexFftForwardPasses (row, int (rowPoints), rec->radixTwiddles, reinterpret_cast<float*> (w), 0);
            if (scaled)
                multiplyConstInPlace (rec->scale, row, int (2 * rowPoints));
        }
        else
        {
            rowsAndColumns<Inverse> (rec, row, d, level + 1, w);
        }
    }

    ColumnPass plan[8];
    const int passes = columnPlan (f.k1, plan);
    const float* tau = rec->columnTwiddles[level];
    float* block = reinterpret_cast<float*> (w);
    const int rows = 1 << f.k1;
    for (std::int64_t c0 = 0; c0 < rowPoints; c0 += columnWidth)
    {
        gatherRuns (data + 2 * c0, block, rowPoints, rows, columnWidth);
        std::int64_t S = columnWidth, groups = rows;
        for (int i = 0; i < passes; ++i)
        {
            const int R = plan[i].radix;
            groups /= R;
            columnPass<Inverse> (R, block, S, groups, tau);
            tau += 2 * (groups == 1 && R == 4 ? S : (R - 1) * S);
            S *= R;
        }
        scatterRuns<V> (data + 2 * c0, block, rowPoints, rows, columnWidth, level == 0);
    }
}

void exchangeBlocks (float* data, std::int64_t a, std::int64_t b, std::int64_t P, const int32* list, float* w)
{
    float* w2 = w + 8192;
    gatherRuns (data + 2 * a, w, P, 64, 64);
    gatherRuns (data + 2 * b, w2, P, 64, 64);
    permuteBySwapListScalar (w, 4096, list);
    permuteBySwapListScalar (w2, 4096, list);
    scatterRuns<V> (data + 2 * b, w, P, 64, 64, false);
    scatterRuns<V> (data + 2 * a, w2, P, 64, 64, false);
}

/// The m-bit reversal into dst in 64 x 64 blocks through the work area.
void blockBitReverse (const RealFftSpec* rec, const float* src, float* dst, int m, float* w)
{
    const std::int64_t blocks = std::int64_t (1) << (m - 12);
    const std::int64_t P = std::int64_t (1) << (m - 6);
    const int32* bt = rec->bitReverseTable;
    const int32* list = bt + blocks;
    if (src != dst && m < 23)
    {
        for (std::int64_t i = 0; i < blocks; ++i)
        {
            gatherRuns (src + 2 * std::int64_t (bt[i]), w, P, 64, 64);
            permuteBySwapListScalar (w, 4096, list);
            scatterRuns<V> (dst + 2 * 64 * i, w, P, 64, 64, false);
        }
        return;
    }
    if (src != dst)
    {
        const std::int64_t total = std::int64_t (8) << m;
        for (std::int64_t off = 0; off < total; off += copyChunkBytes)
            copyChecked (reinterpret_cast<const uint8*> (src) + off, reinterpret_cast<uint8*> (dst) + off,
                         int (copyChunkBytes));
    }
    for (std::int64_t i = 0; i < blocks; ++i)
    {
        const std::int64_t r = bt[i];
        if (64 * i < r)
            exchangeBlocks (dst, 64 * i, r, P, list, w);
        else if (64 * i == r)
        {
            gatherRuns (dst + 2 * r, w, P, 64, 64);
            permuteBySwapListScalar (w, 4096, list);
            scatterRuns<V> (dst + 2 * r, w, P, 64, 64, false);
        }
    }
}

template <bool Inverse>
void largeFft (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)
{
    blockBitReverse (rec, src, dst, m, reinterpret_cast<float*> (w));
    rowsAndColumns<Inverse> (rec, dst, m, 0, w);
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
    const FourStepFactors f = Rules::factors (M);
    const int d = M - f.k1;
    if (d <= Rules::leafLimit)
    {
        auto* tw = reinterpret_cast<float*> (p);
        rec->radixTwiddles = tw;
        p = reinterpret_cast<uint8*> (makeRadixTwiddles (d, source, tableOrder, tw));
        rec->workBytes = int (r32 (std::int64_t (8) << d));
    }
    else
    {
        p = initLargeFftStep (rec, d, source, tableOrder, level + 1, p);
    }
    auto* column = reinterpret_cast<float*> (p);
    rec->columnTwiddles[level] = column;
    FourStepTables<V, Rules>::writeColumnTwiddles (column, M, source, tableOrder);
    if (rec->workBytes < (8 << f.k2))
        rec->workBytes = 8 << f.k2;
    return p + (std::int64_t (8) << (M - 1));
}

uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables)
{
    auto* p = reinterpret_cast<uint8*> (makeBlockBitReverseTable (m, 6, tables));
    p = initLargeFftStep (rec, m, source, tableOrder, 0, p);
    if (rec->workBytes < 65536)
        rec->workBytes = 65536;
    return p;
}

void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)
{
    largeFft<false> (rec, src, dst, m, w);
}

void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)
{
    largeFft<true> (rec, src, dst, m, w);
}

void complexFftForwardLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)
{
    rowsAndColumns<false> (rec, data, M, level, w);
}

void complexFftInverseLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)
{
    rowsAndColumns<true> (rec, data, M, level, w);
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
