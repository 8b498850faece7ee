#pragma once
// The named operations of every build's four-step path, declared and defined once. Each build
// expands the definitions in its own namespace and unit over its own driver, so no code of one
// instruction set reaches another build.
#include "simd/fft_avx/RealFft.h"

/// Declarations, expanded inside a build's namespace.
#define PLV_FOUR_STEP_ENTRY_DECLARATIONS                                                                      \
    /** Record bytes S, init bytes 0 and work bytes W of the four-step tables for 2^m points. */             \
    void realFftGetSizeLarge (int m, int* specBytes, int* initBytes, int* workBytes);                        \
    void realFftGetSizeLargeStep (int M, int* specBytes, int* initBytes, int* workBytes);                    \
    /** Builds the permutation table, the leaf twiddles and the column twiddles of every level from */       \
    /** tables (= rec + 136); returns their 32-byte aligned end. */                                          \
    uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables);      \
    uint8* initLargeFftStep (RealFftSpec* rec, int M, const float* source, int tableOrder, int level, uint8* p); \
    /** n = 2^m points from src to dst (src == dst allowed), scaled when the record says so. */              \
    void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);    \
    void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);    \
    /** One bit-reversed row of a level below 0, in place; the result stays in the blocked layout. */        \
    void complexFftForwardLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w);      \
    void complexFftInverseLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w);      \
    void gatherBlock (const float* src, float* dst, int stride, int rows, int cols);                        \
    void scatterBlock (float* dst, const float* src, int stride, int rows, int cols, int interleave);       \
    /** In-place bit reversal of n points by the swap list for log2 n bits; nothing below 4 points. */       \
    void permuteBySwapList (float* data, int n, const int32* swapList);                                     \
    /** Whole-array bit reversal of n points by the plain table, out of place or in place. */               \
    void bitReversePermute (const float* src, float* dst, int n, const int32* table);                       \
    void bitReversePermuteInPlace (float* data, int n, const int32* table);                                 \
    void columnRadix8Forward (float* data, int span, int groups, const float* twiddles);                    \
    void columnRadix4Forward (float* data, int span, int groups, const float* twiddles);                    \
    void columnRadix8Inverse (float* data, int span, int groups, const float* twiddles);                    \
    void columnRadix4Inverse (float* data, int span, int groups, const float* twiddles);                    \
    /** k1 (log2 of the rows) and k2 (log2 of a column block's points) of a level of 2^m points; */          \
    /** 0, 0 below the four-step class. */                                                                   \
    void fourStepFactors (int m, int* k1, int* k2);

/// Definitions over `Driver` (a FourStepDriver), its vector vocabulary `V` and rules `Rules`,
/// expanded inside the build's namespace after `using namespace simd::fftdetail`.
#define PLV_FOUR_STEP_ENTRY_DEFINITIONS(Driver, V, Rules)                                                     \
    void realFftGetSizeLarge (int m, int* specBytes, int* initBytes, int* workBytes)                        \
    {                                                                                                        \
        const LargeSizes s = largeSizes<Rules> (m);                                                          \
        *specBytes = int (s.specBytes);                                                                      \
        *initBytes = 0;                                                                                      \
        *workBytes = int (s.workBytes);                                                                      \
    }                                                                                                        \
    void realFftGetSizeLargeStep (int M, int* specBytes, int* initBytes, int* workBytes)                    \
    {                                                                                                        \
        const LargeSizes s = largeStepSizes<Rules> (M);                                                      \
        *specBytes = int (s.specBytes);                                                                      \
        *initBytes = 0;                                                                                      \
        *workBytes = int (s.workBytes);                                                                      \
    }                                                                                                        \
    uint8* initLargeFftStep (RealFftSpec* rec, int M, const float* source, int tableOrder, int level, uint8* p) \
    {                                                                                                        \
        return Driver::initStep (rec, M, source, tableOrder, level, p);                                      \
    }                                                                                                        \
    uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables)       \
    {                                                                                                        \
        return Driver::init (rec, m, source, tableOrder, tables);                                            \
    }                                                                                                        \
    void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)     \
    {                                                                                                        \
        Driver::template transform<false> (rec, src, dst, m, w);                                             \
    }                                                                                                        \
    void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)     \
    {                                                                                                        \
        Driver::template transform<true> (rec, src, dst, m, w);                                              \
    }                                                                                                        \
    void complexFftForwardLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)       \
    {                                                                                                        \
        Driver::template rowsAndColumns<false> (rec, data, M, level, w);                                     \
    }                                                                                                        \
    void complexFftInverseLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)       \
    {                                                                                                        \
        Driver::template rowsAndColumns<true> (rec, data, M, level, w);                                      \
    }                                                                                                        \
    void gatherBlock (const float* src, float* dst, int stride, int rows, int cols)                         \
    {                                                                                                        \
        gatherRuns (src, dst, stride, rows, cols);                                                           \
    }                                                                                                        \
    void scatterBlock (float* dst, const float* src, int stride, int rows, int cols, int interleave)        \
    {                                                                                                        \
        scatterRuns<V> (dst, src, stride, rows, cols, interleave != 0);                                      \
    }                                                                                                        \
    void permuteBySwapList (float* data, int n, const int32* swapList)                                      \
    {                                                                                                        \
        permuteBySwapListPairs (data, n, swapList);                                                         \
    }                                                                                                        \
    void bitReversePermute (const float* src, float* dst, int n, const int32* table)                        \
    {                                                                                                        \
        Driver::permute (src, dst, n, table);                                                                \
    }                                                                                                        \
    void bitReversePermuteInPlace (float* data, int n, const int32* table)                                  \
    {                                                                                                        \
        Driver::permuteInPlace (data, n, table);                                                             \
    }                                                                                                        \
    void columnRadix8Forward (float* data, int span, int groups, const float* tw)                           \
    {                                                                                                        \
        Driver::template columnPass<false> (8, data, span, groups, tw);                                      \
    }                                                                                                        \
    void columnRadix4Forward (float* data, int span, int groups, const float* tw)                           \
    {                                                                                                        \
        Driver::template columnPass<false> (4, data, span, groups, tw);                                      \
    }                                                                                                        \
    void columnRadix8Inverse (float* data, int span, int groups, const float* tw)                           \
    {                                                                                                        \
        Driver::template columnPass<true> (8, data, span, groups, tw);                                       \
    }                                                                                                        \
    void columnRadix4Inverse (float* data, int span, int groups, const float* tw)                           \
    {                                                                                                        \
        Driver::template columnPass<true> (4, data, span, groups, tw);                                       \
    }                                                                                                        \
    void fourStepFactors (int m, int* k1, int* k2)                                                          \
    {                                                                                                        \
        const FourStepFactors f = Rules::factors (m);                                                        \
        *k1 = f.k1;                                                                                          \
        *k2 = f.k2;                                                                                          \
    }
