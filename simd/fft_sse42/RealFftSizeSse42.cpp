// The SSE4.2 build's size query: the shared arithmetic with this build's thresholds.
#include "simd/fft_avx/FftBuildTraits.h"

namespace simd::sse42
{
Status realFftGetSize (int order, int flag, int, int* specBytes, int* initBytes, int* workBytes)
{
    return fftdetail::realFftGetSizeFor<fftdetail::Sse42Rules> (order, flag, specBytes, initBytes, workBytes);
}
} // namespace simd::sse42
