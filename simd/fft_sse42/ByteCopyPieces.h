#pragma once
// The mechanics the SSE builds' byte copies share: 16-byte moves, 64-byte blocks into an
// aligned destination, the destination head and the streaming loop. Each build's copy keeps
// its own rules (short copy, cache query, choice of route). SSE2 only, internal linkage: the
// SSE4.2 and SSE3 copies are compiled for different levels and each keeps its own copy.
#include "simd/fft_avx/RealFft.h"

#include <cstdint>
#include <emmintrin.h>

namespace simd::fftdetail
{
namespace
{
inline std::uintptr_t address (const void* p) { return reinterpret_cast<std::uintptr_t> (p); }

inline void move16 (const uint8* s, uint8* d)
{
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (d), _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s)));
}

/// 64 bytes into a 16-byte aligned destination, with aligned or unaligned loads.
template <bool AlignedSource>
inline void moveBlock64 (const uint8* s, uint8* d)
{
    const __m128i* a = reinterpret_cast<const __m128i*> (s);
    __m128i* b = reinterpret_cast<__m128i*> (d);
    __m128i x0, x1, x2, x3;
    if constexpr (AlignedSource)
        x0 = _mm_load_si128 (a), x1 = _mm_load_si128 (a + 1), x2 = _mm_load_si128 (a + 2), x3 = _mm_load_si128 (a + 3);
    else
        x0 = _mm_loadu_si128 (a), x1 = _mm_loadu_si128 (a + 1), x2 = _mm_loadu_si128 (a + 2), x3 = _mm_loadu_si128 (a + 3);
    _mm_store_si128 (b, x0), _mm_store_si128 (b + 1, x1);
    _mm_store_si128 (b + 2, x2), _mm_store_si128 (b + 3, x3);
}

/// Unaligned loads into an aligned destination, 64 bytes per step; the build's short copy
/// finishes the last bytes below 64.
template <void (*CopyShort) (const uint8*, uint8*, int)>
void copyBlocksUnalignedSource (const uint8* s, uint8* d, int n)
{
    for (; n >= 64; n -= 64, s += 64, d += 64) moveBlock64<false> (s, d);
    CopyShort (s, d, n);
}

/// The start both copies share. Nothing for n <= 0; below 64 bytes, the build's short copy.
/// Otherwise, when dst is not 16-byte aligned, its first 16 bytes are copied unaligned and both
/// pointers advance to dst's next 16-byte boundary (`headMoved`; the next copy overlaps), with
/// the short copy again when fewer than 64 bytes remain. True when the main copy must follow.
template <void (*CopyShort) (const uint8*, uint8*, int)>
bool copyHead (const uint8*& s, uint8*& d, int& n, bool& headMoved)
{
    headMoved = false;
    if (n <= 0) return false;
    if (n < 64)
    {
        CopyShort (s, d, n);
        return false;
    }
    if (address (d) & 15)
    {
        move16 (s, d);
        const int head = 16 - int (address (d) & 15);
        s += head, d += head, n -= head;
        headMoved = true;
        if (n < 64)
        {
            CopyShort (s, d, n);
            return false;
        }
    }
    return true;
}

inline void streamUnits (const uint8* s, uint8* d, int units)
{
    for (int i = 0; i < units; ++i)
        _mm_stream_si128 (reinterpret_cast<__m128i*> (d + 16 * i),
                          _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + 16 * i)));
}

constexpr int streamChunkBytes = 262144;

/// Non-temporal copy into a 16-byte aligned destination. Each 256 KB chunk's source is first
/// read once every `TouchStride` bytes, so that its lines are on their way in before the stores
/// start; the rest is touched from its end down. A store fence follows the streaming stores,
/// then the build's short copy finishes the last bytes below 16.
template <int TouchStride, void (*CopyShort) (const uint8*, uint8*, int)>
void copyStreamingWith (const uint8* s, uint8* d, int n)
{
    for (; n >= streamChunkBytes; n -= streamChunkBytes, s += streamChunkBytes, d += streamChunkBytes)
    {
        for (int i = 0; i < streamChunkBytes; i += TouchStride) (void) *static_cast<const volatile uint8*> (s + i);
        streamUnits (s, d, streamChunkBytes / 16);
    }
    for (int i = n - 1; i >= 0; i -= TouchStride) (void) *static_cast<const volatile uint8*> (s + i);
    const int units = n / 16;
    streamUnits (s, d, units);
    _mm_sfence();
    CopyShort (s + 16 * units, d + 16 * units, n - 16 * units);
}
} // namespace
} // namespace simd::fftdetail
