// The AVX build's zero fills and copies: 256-bit stores after a head that aligns the
// destination, backwards 64-byte steps for large blocks, non-temporal stores for blocks that
// would only evict the caches, and string moves for large copies.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/vector/SimdKernels.h"

namespace simd {
namespace avx {

#include "simd/vector/sse/SseVocabulary.inl"

namespace {

// Also the step of the forward loops and the limit of zeroBelow256 and copyBelow256, which look
// only at the low eight bits of the length; the three have to change together.
constexpr int kSmallBlock = 256;
constexpr int kBackwardZeroBytes = 32768;
constexpr int kBackwardCopyBytes = 16384;
constexpr int kStreamingFloorBytes = 2097152;

inline float* asFloats(char* p) { return reinterpret_cast<float*>(p); }
inline const float* asFloats(const char* p) { return reinterpret_cast<const float*>(p); }

// Non-temporal stores only pay for a block that would evict the whole cache anyway: above the
// floor and strictly larger than the largest cache, when that size is known.
inline bool zeroStreams(int bytes) {
  int cache = 0;
  // The cache is queried only for blocks above the floor. With an 8 MiB cache, a block of exactly
  // 8 MiB does not stream, but one byte more does.
  return bytes > kStreamingFloorBytes && getMaxCacheSize(&cache) == statusOk && cache > 0 && bytes > cache;
}

template <int N>
inline void zeroScalar(char* p) {
  // The eight zero bytes limit N to 8; memcpy lets p have any alignment.
  const char zeros[8] = {};
  std::memcpy(p, zeros, N);
}

// 8, 4, 2 and 1 bytes by the low bits of n.
inline void zeroBelow16(char* p, int n) {
  // Higher bits of n are ignored, so callers pass their remaining count unmasked: for n = 45 the
  // low bits give 8 + 4 + 1 bytes.
  if (n & 8) zeroScalar<8>(p), p += 8;
  if (n & 4) zeroScalar<4>(p), p += 4;
  if (n & 2) zeroScalar<2>(p), p += 2;
  if (n & 1) zeroScalar<1>(p);
}

// 128, 64, 32, 16, 8, 4, 2 and 1 bytes by the bits of n (n < 256).
inline void zeroBelow256(char* p, int n) {
  const __m256 z = _mm256_setzero_ps();
  if (n & 128) {
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) _mm256_storeu_ps(asFloats(p + 32 * i), z);
    p += 128;
  }
  if (n & 64) {
    _mm256_storeu_ps(asFloats(p), z);
    _mm256_storeu_ps(asFloats(p + 32), z);
    p += 64;
  }
  if (n & 32) _mm256_storeu_ps(asFloats(p), z), p += 32;
  if (n & 16) _mm_storeu_ps(asFloats(p), _mm_setzero_ps()), p += 16;
  zeroBelow16(p, n);
}

template <int N>
inline void copyScalar(const char* s, char* d) {
  std::memcpy(d, s, N);
}

// Splits n (< 256) into powers of two, largest first, with unaligned loads and stores: 200 bytes
// go as 128 + 64 + 8.
inline void copyBelow256(const char* s, char* d, int n) {
  for (int bit = 128; bit >= 32; bit >>= 1) {
    if (n & bit) {
      #pragma GCC unroll 8
      for (int i = 0; i < bit; i += 32) _mm256_storeu_ps(asFloats(d + i), _mm256_loadu_ps(asFloats(s + i)));
      s += bit, d += bit;
    }
  }
  if (n & 16) _mm_storeu_ps(asFloats(d), _mm_loadu_ps(asFloats(s))), s += 16, d += 16;
  if (n & 8) copyScalar<8>(s, d), s += 8, d += 8;
  if (n & 4) copyScalar<4>(s, d), s += 4, d += 4;
  if (n & 2) copyScalar<2>(s, d), s += 2, d += 2;
  if (n & 1) copyScalar<1>(s, d);
}

// From the end towards the start, 64 bytes per step into an aligned destination; a length
// that is not a multiple of 64 has its last 64 bytes copied first.
template <bool AlignedLoads>
inline void copyBackwards(const char* s, char* d, int n) {
  // Needs n >= 64. For n = 16390 this copies bytes 16326 to 16389, then n drops to 16384 and the
  // loop copies 16326 to 16383 a second time.
  if (n & 63) {
    _mm256_storeu_ps(asFloats(d + n - 64), _mm256_loadu_ps(asFloats(s + n - 64)));
    _mm256_storeu_ps(asFloats(d + n - 32), _mm256_loadu_ps(asFloats(s + n - 32)));
    n &= ~63;
  }
  while (n > 0) {
    n -= 64;
    #pragma GCC unroll 8
    for (int i = 0; i < 64; i += 16) {
      // n is a multiple of 64 here, so s + n + i is as aligned as s itself to 16 bytes; the
      // aligned store likewise relies on the caller having aligned d.
      const __m128 v = AlignedLoads ? _mm_load_ps(asFloats(s + n + i)) : _mm_loadu_ps(asFloats(s + n + i));
      _mm_store_ps(asFloats(d + n + i), v);
    }
  }
}

// rep movs walks upwards only while the direction flag is clear, hence the cld. lea moves the
// stack pointer without touching the flags that pushfq is about to save.
inline void saveAndClearDirection(std::uint64_t& flags) {
  // Step below the red zone before pushing the flags.
  __asm__ volatile("lea -128(%%rsp), %%rsp\n\tpushfq\n\tpopq %0\n\tlea 128(%%rsp), %%rsp\n\tcld"
                   : "=r"(flags)
                   :
                   : "memory", "cc");
}

inline void restoreDirection(std::uint64_t flags) {
  // 0x400 is the direction flag. It was cleared on saving, so it needs setting again only if it
  // was set before.
  if (flags & 0x400) __asm__ volatile("std" ::: "memory", "cc");
}

// The instruction itself advances s and d by Unit * units bytes; being references, they leave the
// caller pointing at the tail. Zero units move nothing.
template <int Unit>
inline void stringMove(const char*& s, char*& d, std::size_t units) {
  if (Unit == 8) __asm__ volatile("rep movsq" : "+S"(s), "+D"(d), "+c"(units) : : "memory");
  else if (Unit == 4) __asm__ volatile("rep movsl" : "+S"(s), "+D"(d), "+c"(units) : : "memory");
  else if (Unit == 2) __asm__ volatile("rep movsw" : "+S"(s), "+D"(d), "+c"(units) : : "memory");
  else __asm__ volatile("rep movsb" : "+S"(s), "+D"(d), "+c"(units) : : "memory");
}

// The caller picks Unit so that source and destination have the same offset within it, so the head
// aligns both. With Unit 8, an offset of 3 and n = 31, the head moves 1 + 4 bytes, the string move
// three units (24) and the tail 2.
template <int Unit>
inline void copyByUnits(const char* s, char* d, std::size_t n) {
  // Head: a single byte, a 2-byte and a 4-byte move as needed to put dst on a Unit boundary.
  if (Unit > 1 && (addressOf(d) & 1) && n >= 1) copyScalar<1>(s, d), s += 1, d += 1, n -= 1;
  if (Unit > 2 && (addressOf(d) & 2) && n >= 2) copyScalar<2>(s, d), s += 2, d += 2, n -= 2;
  if (Unit > 4 && (addressOf(d) & 4) && n >= 4) copyScalar<4>(s, d), s += 4, d += 4, n -= 4;
  stringMove<Unit>(s, d, n / Unit);
  n %= Unit;
  if (Unit > 4 && (n & 4)) copyScalar<4>(s, d), s += 4, d += 4;
  if (Unit > 2 && (n & 2)) copyScalar<2>(s, d), s += 2, d += 2;
  if (Unit > 1 && (n & 1)) copyScalar<1>(s, d);
}

}  // namespace

void* zeroBytes(void* dst, int bytes) {
  char* p = static_cast<char*>(dst);
  int n = bytes;
  const __m256 z = _mm256_setzero_ps();
  if (n >= kSmallBlock) {
    // One unaligned store covers everything up to the boundary, but p advances only by the
    // distance to it: at offset 8 the step is 24, and the other 8 bytes are zeroed again later.
    // The block has at least 256 bytes, so the store stays inside it.
    if (!isAligned(p, 32)) {
      _mm256_storeu_ps(asFloats(p), z);
      const int step = 32 - static_cast<int>(addressOf(p) & 31);
      p += step, n -= step;
    }
    if (n >= kBackwardZeroBytes) {
      // The two unaligned stores cover the odd tail and overlap the last whole 64-byte step,
      // leaving a multiple of 64 for the aligned loop, which ends exactly at p.
      if (n & 63) {
        _mm256_storeu_ps(asFloats(p + n - 64), z);
        _mm256_storeu_ps(asFloats(p + n - 32), z);
        n &= ~63;
      }
      const __m128 z4 = _mm_setzero_ps();
      for (char* q = p + n; q > p;) {
        q -= 64;
        #pragma GCC unroll 8
        for (int i = 0; i < 64; i += 16) _mm_store_ps(asFloats(q + i), z4);
      }
      _mm256_zeroupper();
      return dst;
    }
    // p is 32-byte aligned here, as the aligned stores require. The head may have left fewer than
    // 256 bytes, in which case the loop does not run and zeroBelow256 does the rest.
    for (; n >= kSmallBlock; n -= kSmallBlock, p += kSmallBlock)
      #pragma GCC unroll 8
      for (int i = 0; i < kSmallBlock; i += 32) _mm256_store_ps(asFloats(p + i), z);
  }
  zeroBelow256(p, n);
  _mm256_zeroupper();
  return dst;
}

void* zeroBytesStreaming(void* dst, int bytes) {
  if (!zeroStreams(bytes)) return zeroBytes(dst, bytes);
  probe::noteStreamingFill();
  char* p = static_cast<char*>(dst);
  int n = bytes;
  const __m256 z = _mm256_setzero_ps();
  // Aligning to 64 rather than 32 makes each pair of streaming stores fill one whole cache line.
  if (!isAligned(p, 64)) {
    _mm256_storeu_ps(asFloats(p), z);
    _mm256_storeu_ps(asFloats(p + 32), z);
    const int step = 64 - static_cast<int>(addressOf(p) & 63);
    p += step, n -= step;
  }
  for (; n >= 64; n -= 64, p += 64) {
    _mm256_stream_ps(asFloats(p), z);
    _mm256_stream_ps(asFloats(p + 32), z);
  }
  // p is still 64-byte aligned after the loop, so the 32-byte and then the 16-byte streaming store
  // meet their alignment requirements.
  if (n & 32) _mm256_stream_ps(asFloats(p), z), p += 32;
  if (n & 16) _mm_stream_ps(asFloats(p), _mm_setzero_ps()), p += 16;
  zeroBelow16(p, n);
  // Non-temporal stores are weakly ordered; without the fence, another thread could see a later
  // store before these zeros.
  _mm_sfence();
  _mm256_zeroupper();
  return dst;
}

void copyBytes(const void* src, void* dst, int bytes) {
  const char* s = static_cast<const char*>(src);
  char* d = static_cast<char*>(dst);
  int n = bytes;
  if (n >= kSmallBlock) {
    // Only the destination is aligned, since the source may sit at a different offset; the loops
    // below choose their loads by where the source ends up.
    if (!isAligned(d, 32)) {
      _mm256_storeu_ps(asFloats(d), _mm256_loadu_ps(asFloats(s)));
      const int step = 32 - static_cast<int>(addressOf(d) & 31);
      s += step, d += step, n -= step;
    }
    if (n >= kBackwardCopyBytes) {
      if (isAligned(s, 32)) copyBackwards<true>(s, d, n);
      else copyBackwards<false>(s, d, n);
      _mm256_zeroupper();
      return;
    }
    if (isAligned(s, 32)) {
      for (; n >= kSmallBlock; n -= kSmallBlock, s += kSmallBlock, d += kSmallBlock)
        #pragma GCC unroll 8
        for (int i = 0; i < kSmallBlock; i += 32) _mm256_store_ps(asFloats(d + i), _mm256_load_ps(asFloats(s + i)));
    } else if (isAligned(s, 16)) {
      for (; n >= kSmallBlock; n -= kSmallBlock, s += kSmallBlock, d += kSmallBlock)
        #pragma GCC unroll 8
        for (int i = 0; i < kSmallBlock; i += 32) _mm256_store_ps(asFloats(d + i), _mm256_loadu_ps(asFloats(s + i)));
    } else {
      // Steps of 64 leave fewer than 64 bytes for copyBelow256, where the 256-byte loops can leave
      // up to 255.
      for (; n >= 64; n -= 64, s += 64, d += 64)
        #pragma GCC unroll 8
        for (int i = 0; i < 64; i += 16) _mm_store_ps(asFloats(d + i), _mm_loadu_ps(asFloats(s + i)));
    }
  }
  copyBelow256(s, d, n);
  _mm256_zeroupper();
}

void copyBytesLarge(const void* src, void* dst, int bytes) {
  // Returning here also keeps a negative length from becoming a huge unsigned count.
  if (bytes <= 0) return;
  const char* s = static_cast<const char*>(src);
  char* d = static_cast<char*>(dst);
  const std::size_t n = static_cast<std::size_t>(bytes);
  std::uint64_t flags = 0;
  saveAndClearDirection(flags);
  // Low bits that are zero in the XOR are equal in both addresses. Offsets 3 and 7 differ by 4,
  // giving 4-byte units; 3 and 5 give 6, so 2-byte units.
  const std::uintptr_t differ = addressOf(s) ^ addressOf(d);
  if ((differ & 7) == 0) copyByUnits<8>(s, d, n);
  else if ((differ & 3) == 0) copyByUnits<4>(s, d, n);
  else if ((differ & 1) == 0) copyByUnits<2>(s, d, n);
  else copyByUnits<1>(s, d, n);
  restoreDirection(flags);
}

}  // namespace avx
}  // namespace simd
