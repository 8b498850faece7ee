#pragma once
// Real FFT of 2^order single-precision samples (order 0..29), built three times: simd::avx,
// simd::sse42 and simd::sse3 (the last also runs at the SSE2 level). Every build offers the
// same four operations on caller memory:
//
//   realFftGetSize -> bytes of the record, the init buffer and the work buffer
//   realFftInit    -> builds the record (tables included) in the record memory
//   realFftForward -> N real samples to a packed spectrum
//   realFftInverse -> packed spectrum to N real samples (N times the signal without scaling)
//
// A record is only ever used with the build that made it. The operations keep no state, take
// no lock and allocate only a scratch work area when a transform needs one and none is given.
//
// Statuses (simd/vector/SimdStatus.h): 0 ok, -8 null pointer, -9 no scratch memory, -15 order
// outside 0..29, -16 flag not 1, 2, 4 or 8, -17 a record that init did not build.
#include "simd/vector/SimdStatus.h"

#include <cstdint>

namespace simd
{
using uint8 = std::uint8_t;
using int32 = std::int32_t;

/// Scaling flag given to the size query and to init.
enum RealFftFlag : int
{
    fftScaleForward = 1,   ///< forward multiplied by 1/N
    fftScaleInverse = 2,   ///< inverse multiplied by 1/N
    fftScaleBothSqrt = 4,  ///< both multiplied by 1/sqrt(N)
    fftScaleNone = 8       ///< inverse(forward(x)) = N x
};

/// Layout of the N floats of a spectrum: [0] = X[0], [1] = X[N/2] (both real), then
/// Re X[k], Im X[k] for k = 1 .. N/2 - 1. X[k] = sum_j x[j] e^(-2 pi i j k / N).
/// Order 0 holds the single value X[0].
struct PackedSpectrum
{
    static constexpr int dcIndex = 0;
    static constexpr int nyquistIndex = 1;
    static constexpr int realIndex (int k) { return 2 * k; }
    static constexpr int imagIndex (int k) { return 2 * k + 1; }
};

/// One complex value as the tables store it: real (or first) part, then imaginary (second).
struct pair
{
    float re;
    float im;
};

/// The transform set-up record (sizes, table pointers, plan). It holds absolute pointers into
/// itself: it is valid only at the address where init built it and must be neither moved nor
/// copied.
struct RealFftSpec
{
    int32 id;              ///< 6 once built
    int32 order;
    int32 scaleForward;    ///< 1 when the forward result is multiplied by scale
    int32 scaleInverse;    ///< 1 when the inverse result is multiplied by scale
    float scale;
    int32 hint;
    int32 workBytes;       ///< work area a transform needs (0: none)
    int32 reserved0;
    std::uint64_t reserved1;
    const int32* bitReverseTable;
    const float* radixTwiddles;
    const void* reservedPointers[2];
    const pair* forwardSplitTable;
    const pair* inverseSplitTable;
    const void* reservedPointers2[3];
    const float* columnTwiddles[3];
};
static_assert (sizeof (RealFftSpec) == 136, "record header is 136 bytes");

constexpr int32 realFftSpecId = 6;

/// Scratch work area of a transform: null for bytes <= 0 or on failure, else 32-byte aligned.
void* allocFftScratch (int bytes);
void freeFftScratch (void* p);

#define PLV_REAL_FFT_ENTRIES                                                                        \
    Status realFftGetSize (int order, int flag, int hint, int* specBytes, int* initBytes,          \
                           int* workBytes);                                                          \
    Status realFftInit (RealFftSpec** spec, int order, int flag, int hint, uint8* specMemory,        \
                        uint8* initBuffer);                                                          \
    Status realFftForward (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer);\
    Status realFftInverse (const float* src, float* dst, const RealFftSpec* spec, uint8* workBuffer);

namespace avx { PLV_REAL_FFT_ENTRIES }
namespace sse42 { PLV_REAL_FFT_ENTRIES }
namespace sse3 { PLV_REAL_FFT_ENTRIES }
#undef PLV_REAL_FFT_ENTRIES
} // namespace simd
