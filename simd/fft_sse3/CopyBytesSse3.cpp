// The SSE3 build's byte copy (SSE2 instructions only: it also runs at the SSE2 level).
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/ByteCopyPieces.h"
#include "simd/vector/CpuFeatures.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace simd::sse3
{
using namespace simd::fftdetail;

namespace
{
constexpr int kCacheQueryFloor = 524288;
constexpr int kTouchStride = 128;

inline void move8 (const uint8* s, uint8* d) { std::memcpy (d, s, 8); }

// Below 64 bytes. Under 8: byte by byte from the top. Otherwise the last 8 bytes, then the
// 8-byte words that end at or below the destination's last 8-byte boundary, from the top
// down, then the first 8 bytes unless those words reached them. Overlapping moves write
// the same values twice, which is harmless as the buffers do not overlap.
inline void copyShort (const uint8* s, uint8* d, int n)
{
    if (n < 8)
    {
        for (int i = n - 1; i >= 0; --i) d[i] = s[i];
        return;
    }
    move8 (s + n - 8, d + n - 8);
    const int top = n - int (address (d + n) & 7);
    int off = top - 8;
    for (; off >= 0; off -= 8) move8 (s + off, d + off);
    if (off + 8 != 0) move8 (s, d);
}

void copyPlainAligned (const uint8* s, uint8* d, int n)
{
    for (; n >= 64; n -= 64, s += 64, d += 64) moveBlock64<true> (s, d);
    for (; n >= 16; n -= 16, s += 16, d += 16)
        _mm_store_si128 (reinterpret_cast<__m128i*> (d), _mm_load_si128 (reinterpret_cast<const __m128i*> (s)));
    copyShort (s, d, n);
}
} // namespace

int copyCacheShare()
{
    std::uint32_t leaf0[4];
    queryCpuid (leaf0, 0, 0);
    const bool intel = leaf0[1] == 0x756E6547u && leaf0[3] == 0x49656E69u && leaf0[2] == 0x6C65746Eu;
    if (!intel || leaf0[0] < 2) return -1;
    int sharing = 1;
    if (leaf0[0] >= 4)
    {
        std::uint32_t leaf4[4];
        queryCpuid (leaf4, 4, 0);
        sharing = int ((leaf4[0] >> 26) & 0x3F) + 1;
    }
    std::uint32_t leaf2[4];
    queryCpuid (leaf2, 2, 0);
    const int size = decodeCompactCacheDescriptors (leaf2, compactCacheDescriptorTable);
    return size > 0 ? size / sharing : -1;
}

bool copyStreams (int remaining)
{
    if (remaining < kCacheQueryFloor) return false;
    const int share = copyCacheShare();
    return share > 0 && remaining >= share / 2;
}

void* copyBytes (const void* src, void* dst, int bytes)
{
    const uint8* s = static_cast<const uint8*> (src);
    uint8* d = static_cast<uint8*> (dst);
    int n = bytes;
    bool moved;
    if (! copyHead<copyShort> (s, d, n, moved)) return dst;
    const bool sourceAligned = (address (s) & 15) == 0;
    if (!(moved && sourceAligned) && copyStreams (n))
        copyStreamingWith<kTouchStride, copyShort> (s, d, n);
    else if (sourceAligned)
        copyPlainAligned (s, d, n);
    else
        copyBlocksUnalignedSource<copyShort> (s, d, n);
    return dst;
}
} // namespace simd::sse3
