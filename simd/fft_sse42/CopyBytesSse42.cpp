// The SSE4.2 build's byte copy. This unit is compiled for SSE4.2: the join of a source that is
// only 4-byte aligned uses the byte-wise register alignment (SSSE3). Only the SSE4.2 level
// calls it; the SSE3 and SSE2 levels have their own copy.
#include "simd/fft_sse42/ByteCopyPieces.h"
#include "simd/fft_sse42/FourStepSse42.h"
#include "simd/vector/CpuFeatures.h"

#include <cstdint>
#include <cstring>
#include <tmmintrin.h>

namespace simd::sse42
{
using namespace simd::fftdetail;

namespace
{
constexpr int kCacheQueryFloor = 1048576;
constexpr int kLine = 64;

template <int N>
inline void move (const uint8* s, uint8* d)
{
    std::memcpy (d, s, N);
}

// Below 64 bytes: 32, 16, 8 and 4 from the front as the count's bits ask, the last 1..3 bytes
// one at a time from the end.
inline void copyShort (const uint8* s, uint8* d, int n)
{
    if (n & 32)
    {
        move16 (s, d);
        move16 (s + 16, d + 16);
        s += 32, d += 32;
    }
    if (n & 16) move16 (s, d), s += 16, d += 16;
    if (n & 8) move<8> (s, d), s += 8, d += 8;
    if (n & 4) move<4> (s, d), s += 4, d += 4;
    for (int i = n & 3; i > 0; --i) d[i - 1] = s[i - 1];
}

// Both ends 16-byte aligned. When the source lies a little above the destination within a
// 4 KB page the forward direction avoids false store-to-load aliasing; otherwise backward.
void copyBothAligned (const uint8* s, uint8* d, int n)
{
    const long delta = long (address (s) % 4096) - long (address (d) % 4096);
    const int rest = n & 63;
    if ((delta > 0 && delta <= 160) || delta < -3936)
    {
        for (; n >= 64; n -= 64, s += 64, d += 64) moveBlock64<true> (s, d);
        if (rest & 32) move16 (s, d), move16 (s + 16, d + 16), s += 32, d += 32;
        if (rest & 16) move16 (s, d), s += 16, d += 16;
        if (rest & 8) move<8> (s, d), s += 8, d += 8;
        if (rest & 4) move<4> (s, d), s += 4, d += 4;
        if (rest & 2) move<2> (s, d), s += 2, d += 2;
        if (rest & 1) move<1> (s, d);
        return;
    }
    int end = n;
    if (rest & 1) end -= 1, move<1> (s + end, d + end);
    if (rest & 2) end -= 2, move<2> (s + end, d + end);
    if (rest & 4) end -= 4, move<4> (s + end, d + end);
    if (rest & 8) end -= 8, move<8> (s + end, d + end);
    if (rest & 16) end -= 16, move16 (s + end, d + end);
    if (rest & 32) end -= 32, move16 (s + end, d + end), move16 (s + end + 16, d + end + 16);
    while (end > 0)
    {
        end -= 64;
        moveBlock64<true> (s + end, d + end);
    }
}

// Source at 4, 8 or 12 bytes past a 16-byte boundary: aligned loads joined by a byte shift.
// The first vector is built from an unaligned load so that nothing before src is read, and
// the loop stops while the last aligned load still ends inside the source.
template <int Shift>
void copyJoined (const uint8* s, uint8* d, int n)
{
    const __m128i* a = reinterpret_cast<const __m128i*> (s - Shift);
    __m128i prev = _mm_slli_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (s)), Shift);
    for (; n >= 64 + 16; n -= 64, s += 64, d += 64, a += 4)
    {
        const __m128i x1 = _mm_load_si128 (a + 1), x2 = _mm_load_si128 (a + 2);
        const __m128i x3 = _mm_load_si128 (a + 3), x4 = _mm_load_si128 (a + 4);
        __m128i* b = reinterpret_cast<__m128i*> (d);
        _mm_store_si128 (b, _mm_alignr_epi8 (x1, prev, Shift));
        _mm_store_si128 (b + 1, _mm_alignr_epi8 (x2, x1, Shift));
        _mm_store_si128 (b + 2, _mm_alignr_epi8 (x3, x2, Shift));
        _mm_store_si128 (b + 3, _mm_alignr_epi8 (x4, x3, Shift));
        prev = x4;
    }
    for (; n >= 16; n -= 16, s += 16, d += 16) move16 (s, d);
    copyShort (s, d, n);
}
} // namespace

bool copyStreams (int remaining)
{
    if (remaining < kCacheQueryFloor) return false;
    const int cache = compactCacheSizeNow();
    return cache > 0 && remaining >= cache / 2;
}

void copyBytes (const void* src, void* dst, int bytes)
{
    const uint8* s = static_cast<const uint8*> (src);
    uint8* d = static_cast<uint8*> (dst);
    int n = bytes;
    bool headMoved;
    if (! copyHead<copyShort> (s, d, n, headMoved)) return;
    if (copyStreams (n))
    {
        copyStreamingWith<kLine, copyShort> (s, d, n);
        return;
    }
    switch (address (s) & 15)
    {
    case 0: copyBothAligned (s, d, n); break;
    case 4: copyJoined<4> (s, d, n); break;
    case 8: copyJoined<8> (s, d, n); break;
    case 12: copyJoined<12> (s, d, n); break;
    default: copyBlocksUnalignedSource<copyShort> (s, d, n); break;
    }
}
} // namespace simd::sse42
