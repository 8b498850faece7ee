#pragma once
// The named operations of every build's mid-order complex FFT, declared and defined once. Each
// build expands the definitions in its own namespace and unit over its own transform, so no
// code of one instruction set reaches another build.
#include "simd/fft_avx/RealFft.h"

/// Declarations, expanded inside a build's namespace.
#define PLV_RADIX_FFT_ENTRY_DECLARATIONS                                                                     \
    /** Writes the radix twiddles of 2^m points at out (32-byte aligned); returns out + 8n bytes. */         \
    float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out);                    \
    /** Natural order in and out; src == dst or disjoint, any float alignment. The work buffer */            \
    /** (8n bytes) is used when src == dst or dst is not aligned to the build's vectors. */                  \
    void complexFftForward (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work); \
    void complexFftInverse (const float* src, float* dst, int n, const float* twiddles, const int32* bitReverse, float* work); \
    /** In place on bit-reversed input; flag 1 leaves interleaved pairs, any other value the */              \
    /** blocked layout (groups of the build's vector width: real parts, then imaginary parts). */            \
    void complexFftForwardPasses (float* data, int n, const float* twiddles, float* work, int flag);         \
    void complexFftInversePasses (float* data, int n, const float* twiddles, float* work, int flag);

/// Definitions over `Fft`, which supplies the build's stage plan (`planStages`), its vector
/// width (`width`) and the transform and passes (`transform<Inverse>`, `passes<Inverse>`);
/// expanded inside the build's namespace after `using namespace simd::fftdetail`.
#define PLV_RADIX_FFT_ENTRY_DEFINITIONS(Fft)                                                                 \
    float* makeRadixTwiddles (int m, const float* sineTable, int tableOrder, float* out)                     \
    {                                                                                                        \
        Stage plan[maxStages];                                                                               \
        const int stages = Fft::planStages (m, plan);                                                        \
        return buildRadixTwiddles<Fft::width> (m, plan, stages, sineTable, tableOrder, out);                 \
    }                                                                                                        \
    void complexFftForward (const float* s, float* d, int n, const float* tw, const int32* br, float* w)     \
    {                                                                                                        \
        Fft::template transform<false> (s, d, n, tw, br, w);                                                 \
    }                                                                                                        \
    void complexFftInverse (const float* s, float* d, int n, const float* tw, const int32* br, float* w)     \
    {                                                                                                        \
        Fft::template transform<true> (s, d, n, tw, br, w);                                                  \
    }                                                                                                        \
    void complexFftForwardPasses (float* d, int n, const float* tw, float* w, int flag)                      \
    {                                                                                                        \
        Fft::template passes<false> (d, n, tw, w, flag);                                                     \
    }                                                                                                        \
    void complexFftInversePasses (float* d, int n, const float* tw, float* w, int flag)                      \
    {                                                                                                        \
        Fft::template passes<true> (d, n, tw, w, flag);                                                      \
    }
