#pragma once
// The named operations of every build's four-step path, declared and defined once. Each build
// expands the definitions in its own namespace and unit over its own driver, so no code of one
// instruction set reaches another build.
#include "simd/fft_avx/RealFft.h"

/// Declarations, expanded inside a build's namespace.
#define PLV_FOUR_STEP_ENTRY_DECLARATIONS                                                                     \
    /** Record bytes S, init bytes 0 and work bytes W of the four-step tables for 2^m points. */             \
    void realFftGetSizeLarge (int m, int* specBytes, int* initBytes, int* workBytes);                        \
    void realFftGetSizeLargeStep (int M, int* specBytes, int* initBytes, int* workBytes);                    \
    /** Builds the permutation table, the leaf twiddles and the column twiddles of every level from */       \
    /** tables (= rec + 136); returns their 32-byte aligned end. */                                          \
    uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables);       \
    uint8* initLargeFftStep (RealFftSpec* rec, int M, const float* source, int tableOrder, int level, uint8* p); \
    /** n = 2^m points from src to dst (src == dst allowed), scaled when the record says so. */              \
    void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);     \
    void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w);     \
    /** One bit-reversed row of a level below 0, in place; the result stays in the blocked layout. */        \
    void complexFftForwardLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w);       \
    void complexFftInverseLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w);       \
    void gatherBlock (const float* src, float* dst, int stride, int rows, int cols);                         \
    void scatterBlock (float* dst, const float* src, int stride, int rows, int cols, int interleave);        \
    /** In-place bit reversal of n points by the swap list for log2 n bits; nothing below 4 points. */       \
    void permuteBySwapList (float* data, int n, const int32* swapList);                                      \
    /** Whole-array bit reversal of n points by the plain table, out of place or in place. */                \
    void bitReversePermute (const float* src, float* dst, int n, const int32* table);                        \
    void bitReversePermuteInPlace (float* data, int n, const int32* table);                                  \
    void columnRadix8Forward (float* data, int span, int groups, const float* twiddles);                     \
    void columnRadix4Forward (float* data, int span, int groups, const float* twiddles);                     \
    void columnRadix8Inverse (float* data, int span, int groups, const float* twiddles);                     \
    void columnRadix4Inverse (float* data, int span, int groups, const float* twiddles);                     \
    /** k1 (log2 of the rows) and k2 (log2 of a column block's points) of a level of 2^m points; */          \
    /** 0, 0 below the four-step class. */                                                                   \
    void fourStepFactors (int m, int* k1, int* k2);

/// The members of a build's four-step traits (see FourStepDriver) that forward to the build's
/// own operations in namespace `ns`, the same in every build.
#define PLV_FOUR_STEP_BUILD_MEMBERS(ns)                                                                      \
    template <bool Inverse>                                                                                  \
    static void passes (float* row, int n, const float* tw, float* w)                                        \
    {                                                                                                        \
        if (Inverse)                                                                                         \
            ns::complexFftInversePasses (row, n, tw, w, 0);                                                  \
        else                                                                                                 \
            ns::complexFftForwardPasses (row, n, tw, w, 0);                                                  \
    }                                                                                                        \
    static void multiplyConstInPlace (float v, float* d, int len) { ns::multiplyConstInPlace (v, d, len); }  \
    static void copyChecked (const void* s, void* d, int bytes) { ns::copyChecked (s, d, bytes); }           \
    static float* makeRadixTwiddles (int m, const float* s, int T, float* out)                               \
    {                                                                                                        \
        return ns::makeRadixTwiddles (m, s, T, out);                                                         \
    }

/// The whole-array permutations by the plain table (the AVX and SSE4.2 builds).
#define PLV_FOUR_STEP_PLAIN_PERMUTE_MEMBERS                                                                  \
    static void permute (const float* s, float* d, std::int64_t n, const int32* t) { bitReversePermutePlain (s, d, n, t); } \
    static void permuteInPlace (float* d, std::int64_t n, const int32* t) { bitReversePermuteInPlacePlain (d, n, t); }

/// A build's four-step traits `Traits` (vector vocabulary `Vector`, rules `BuildRules`, the
/// forwarding members over namespace `ns` and the build's whole-array permutations given as the
/// last argument) and its named operations, expanded inside the build's namespace after
/// `using namespace simd::fftdetail`.
#define PLV_FOUR_STEP_BUILD(Traits, ns, Vector, BuildRules, permuteMembers)                                    \
    namespace                                                                                                \
    {                                                                                                        \
    struct Traits                                                                                            \
    {                                                                                                        \
        using V = Vector;                                                                                    \
        using Rules = BuildRules;                                                                            \
        PLV_FOUR_STEP_BUILD_MEMBERS (ns)                                                                     \
        permuteMembers                                                                                       \
    };                                                                                                       \
    }                                                                                                        \
    PLV_FOUR_STEP_ENTRY_DEFINITIONS (Traits)

/// The column pass `name` of radix R in one direction.
#define PLV_FOUR_STEP_COLUMN_PASS(Build, name, R, inverse)                                                   \
    void name (float* data, int span, int groups, const float* tw)                                           \
    {                                                                                                        \
        FourStepDriver<Build>::template columnPass<inverse> (R, data, span, groups, tw);                     \
    }

/// Definitions over the build's four-step traits `Build` (its vector vocabulary `Build::V`, its
/// rules `Build::Rules` and the members above), expanded inside the build's namespace after
/// `using namespace simd::fftdetail`.
#define PLV_FOUR_STEP_ENTRY_DEFINITIONS(Build)                                                               \
    void realFftGetSizeLarge (int m, int* specBytes, int* initBytes, int* workBytes)                         \
    {                                                                                                        \
        reportLargeSizes (largeSizes<Build::Rules> (m), specBytes, initBytes, workBytes);                    \
    }                                                                                                        \
    void realFftGetSizeLargeStep (int M, int* specBytes, int* initBytes, int* workBytes)                     \
    {                                                                                                        \
        reportLargeSizes (largeStepSizes<Build::Rules> (M), specBytes, initBytes, workBytes);                \
    }                                                                                                        \
    uint8* initLargeFftStep (RealFftSpec* rec, int M, const float* source, int tableOrder, int level, uint8* p) \
    {                                                                                                        \
        return FourStepDriver<Build>::initStep (rec, M, source, tableOrder, level, p);                       \
    }                                                                                                        \
    uint8* initLargeFft (RealFftSpec* rec, int m, const float* source, int tableOrder, int32* tables)        \
    {                                                                                                        \
        return FourStepDriver<Build>::init (rec, m, source, tableOrder, tables);                             \
    }                                                                                                        \
    void complexFftForwardLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)      \
    {                                                                                                        \
        FourStepDriver<Build>::template transform<false> (rec, src, dst, m, w);                              \
    }                                                                                                        \
    void complexFftInverseLarge (const RealFftSpec* rec, const float* src, float* dst, int m, uint8* w)      \
    {                                                                                                        \
        FourStepDriver<Build>::template transform<true> (rec, src, dst, m, w);                               \
    }                                                                                                        \
    void complexFftForwardLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)        \
    {                                                                                                        \
        FourStepDriver<Build>::template rowsAndColumns<false> (rec, data, M, level, w);                      \
    }                                                                                                        \
    void complexFftInverseLargeStep (const RealFftSpec* rec, float* data, int M, int level, uint8* w)        \
    {                                                                                                        \
        FourStepDriver<Build>::template rowsAndColumns<true> (rec, data, M, level, w);                       \
    }                                                                                                        \
    void gatherBlock (const float* src, float* dst, int stride, int rows, int cols)                          \
    {                                                                                                        \
        gatherRuns (src, dst, stride, rows, cols);                                                           \
    }                                                                                                        \
    void scatterBlock (float* dst, const float* src, int stride, int rows, int cols, int interleave)         \
    {                                                                                                        \
        scatterRuns<Build::V> (dst, src, stride, rows, cols, interleave != 0);                               \
    }                                                                                                        \
    void permuteBySwapList (float* data, int n, const int32* swapList)                                       \
    {                                                                                                        \
        permuteBySwapListPairs (data, n, swapList);                                                          \
    }                                                                                                        \
    void bitReversePermute (const float* src, float* dst, int n, const int32* table)                         \
    {                                                                                                        \
        Build::permute (src, dst, n, table);                                                                 \
    }                                                                                                        \
    void bitReversePermuteInPlace (float* data, int n, const int32* table)                                   \
    {                                                                                                        \
        Build::permuteInPlace (data, n, table);                                                              \
    }                                                                                                        \
    PLV_FOUR_STEP_COLUMN_PASS (Build, columnRadix8Forward, 8, false)                                         \
    PLV_FOUR_STEP_COLUMN_PASS (Build, columnRadix4Forward, 4, false)                                         \
    PLV_FOUR_STEP_COLUMN_PASS (Build, columnRadix8Inverse, 8, true)                                          \
    PLV_FOUR_STEP_COLUMN_PASS (Build, columnRadix4Inverse, 4, true)                                          \
    void fourStepFactors (int m, int* k1, int* k2)                                                           \
    {                                                                                                        \
        const FourStepFactors f = Build::Rules::factors (m);                                                 \
        *k1 = f.k1;                                                                                          \
        *k2 = f.k2;                                                                                          \
    }
