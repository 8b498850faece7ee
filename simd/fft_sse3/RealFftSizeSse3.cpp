// The SSE3 build's size query: the shared arithmetic with this build's thresholds.
#include "simd/fft_avx/FftBuildTraits.h"

namespace simd::sse3
{
Status realFftGetSize (int order, int flag, int, int* specBytes, int* initBytes, int* workBytes)
{
    return fftdetail::realFftGetSizeFor<fftdetail::Sse3Rules> (order, flag, specBytes, initBytes, workBytes);
}
} // namespace simd::sse3
