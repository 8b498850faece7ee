// The SSE3 build's entry operations (SSE2 instructions only). Order 17 runs as a separate
// bit-reversal permutation followed by the passes on bit-reversed data.
#include "simd/fft_avx/FftTables.h"
#include "simd/fft_avx/RealFftEntries.h"
#include "simd/fft_avx/ZeroBytesChecked.h"
#include "simd/fft_sse3/FftSse3.h"
#include "simd/vector/SimdVector.h"

namespace simd::sse3
{
namespace
{
// Complex points of a real transform of order 17: 2^17 reals packed in pairs make 2^16 points.
constexpr int permutedPoints = 65536;

struct Sse3Build
{
    using Rules = fftdetail::Sse3Rules;
    PLV_REAL_FFT_BUILD_MEMBERS (sse3)
    static pair* makeForwardSplitTable (int o, const float* s, int T, pair* out)
    {
        // The qualified name is needed because the member of the same name hides the namespace
        // function. The pair pointer is only the shared interface type: the contents are planar
        // groups of four, so they must not be indexed as pairs.
        return reinterpret_cast<pair*> (sse3::makeForwardSplitTable (o, s, T, reinterpret_cast<float*> (out)));
    }
    static pair* makeInverseSplitTable (int o, const float* s, int T, pair* out)
    {
        return reinterpret_cast<pair*> (sse3::makeInverseSplitTable (o, s, T, reinterpret_cast<float*> (out)));
    }
    static void complexForward (const float* src, float* dst, int n, const RealFftSpec* rec, float* w)
    {
        if (n == permutedPoints)
        {
            // Out of place, the permutation leaves src intact and the passes then touch only dst;
            // the in-place form is needed when both are one array.
            if (src == dst)
                bitReversePermuteInPlace (dst, n, rec->bitReverseTable);
            else
                bitReversePermute (src, dst, n, rec->bitReverseTable);
            // Flag 1 asks for interleaved output, the layout the split pass loads.
            complexFftForwardPasses (dst, n, rec->radixTwiddles, w, 1);
            return;
        }
        complexFftForward (src, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);
    }
    // The source parameter is ignored, so the spectrum to transform must already be in dst.
    static void complexInverse (const float*, float* dst, int n, const RealFftSpec* rec, float* w)
    {
        if (n == permutedPoints)
        {
            bitReversePermuteInPlace (dst, n, rec->bitReverseTable);
            complexFftInversePasses (dst, n, rec->radixTwiddles, w, 1);
            return;
        }
        // Passing dst as both source and destination makes complexFft run its first pass into w,
        // which must therefore hold n points.
        complexFftInverse (dst, dst, n, rec->radixTwiddles, rec->bitReverseTable, w);
    }
    static void realFftForwardSplit (pair* data, int n, const pair* t)
    {
        sse3::realFftForwardSplit (data, n, reinterpret_cast<const float*> (t));
    }
    static void realFftInverseSplit (const pair* s, pair* d, int n, const pair* t)
    {
        sse3::realFftInverseSplit (s, d, n, reinterpret_cast<const float*> (t));
    }
};
} // namespace

PLV_REAL_FFT_ENTRY_DEFINITIONS (Sse3Build)

Status zeroBytesChecked (void* dst, int bytes)
{
    return fftdetail::checkedFill (dst, bytes, [] (void* d, int n) { zeroBytes (d, n); });
}
} // namespace simd::sse3
