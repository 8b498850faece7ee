// The SSE zero fill (needs SseVocabulary.inl): 128-bit aligned stores after a head that aligns
// the destination, non-temporal stores for a block above 512 KB that is at least as large as
// the largest cache, and overlapping scalar stores for what is left below 16 bytes.
namespace {

constexpr int kStreamingFloorBytes = 524288;

template <int N>
inline void storeZeroBytes(char* p) {
  const char zeros[8] = {};
  std::memcpy(p, zeros, N);
}

inline void zeroBelow16(char* p, int n) {
  if (n >= 8) {
    if (n > 8) storeZeroBytes<8>(p);
    storeZeroBytes<8>(p + n - 8);
  } else if (n >= 4) {
    if (n > 4) storeZeroBytes<4>(p);
    storeZeroBytes<4>(p + n - 4);
  } else {
    for (int i = 0; i < n; ++i) p[i] = 0;
  }
}

// Counts what is left after the head; the cache size is asked afresh on every such call, and
// a block as large as the cache already streams.
inline bool zeroStreams(int remaining) {
  if (remaining <= kStreamingFloorBytes) return false;
  const int cache = compactCacheSizeNow();
  return cache > 0 && remaining >= cache;
}

}  // namespace

void* zeroBytes(void* dst, int bytes) {
  char* p = static_cast<char*>(dst);
  int n = bytes;
  const __m128 zero = _mm_setzero_ps();
  if (n >= 16) {
    if (!isAligned(p, 16)) {
      const int h = 16 - static_cast<int>(addressOf(p) & 15);
      if (h & 1) storeZeroBytes<1>(p), p += 1;
      if (h & 2) storeZeroBytes<2>(p), p += 2;
      if (h & 4) storeZeroBytes<4>(p), p += 4;
      if (h & 8) storeZeroBytes<8>(p), p += 8;
      n -= h;
      if (n == 0) return dst;
    }
    if (zeroStreams(n)) {
      probe::noteStreamingFill();
      for (; n >= 16; n -= 16, p += 16) _mm_stream_ps(reinterpret_cast<float*>(p), zero);
      _mm_sfence();
      zeroBelow16(p, n);
      return dst;
    }
    for (; n >= 64; n -= 64, p += 64) {
      float* f = reinterpret_cast<float*>(p);
      _mm_store_ps(f, zero);
      _mm_store_ps(f + 4, zero);
      _mm_store_ps(f + 8, zero);
      _mm_store_ps(f + 12, zero);
    }
    for (; n >= 16; n -= 16, p += 16) _mm_store_ps(reinterpret_cast<float*>(p), zero);
  }
  zeroBelow16(p, n);
  return dst;
}
