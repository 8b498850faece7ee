// The 128-bit vocabulary the shared kernel bodies are written against: SSE2 operations only.
// Included inside a per-build namespace (simd::avx, simd::sse42, simd::sse3) after the
// intrinsics headers and <cstring>, <cstdint>; everything here has internal linkage, so a
// unit compiled with other instruction-set flags never shares a copy of it.
namespace {

inline float loadScalar(const float* p) {
  float v;
  std::memcpy(&v, p, sizeof v);  // the element may sit at any byte address
  return v;
}
inline void storeScalar(float* p, float v) { std::memcpy(p, &v, sizeof v); }
inline std::uint32_t bitsOf(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

inline __m128 load1(const float* p) { return _mm_set_ss(loadScalar(p)); }
inline void store1(float* p, __m128 v) { storeScalar(p, _mm_cvtss_f32(v)); }
inline __m128 load2(const float* p) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline void store2(float* p, __m128 v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
}

inline std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
inline bool isAligned(const void* p, std::uintptr_t bytes) { return (addressOf(p) & (bytes - 1)) == 0; }

// Picks x where mask is set, else y, bit for bit.
inline __m128 select(__m128 mask, __m128 x, __m128 y) {
  return _mm_or_ps(_mm_and_ps(mask, x), _mm_andnot_ps(mask, y));
}

enum class BodyAccess { Unaligned, AlignedStoreOnly, Aligned };

template <BodyAccess A>
inline __m128 bodyLoad(const float* p) {
  if constexpr (A == BodyAccess::Aligned) return _mm_load_ps(p);
  else return _mm_loadu_ps(p);
}
template <BodyAccess A>
inline void bodyStore(float* p, __m128 v) {
  if constexpr (A == BodyAccess::Unaligned) _mm_storeu_ps(p, v);
  else _mm_store_ps(p, v);
}

// Head-loop blocking for a lane-wise operation dst[i] = op(src[i]): single elements until the
// destination has address bits 2 and 3 clear, then blocks of Body floats (8 or 16) in one of
// three load/store variants chosen once, then a narrowing tail (8 when Body is 16, 4, 2, 1)
// that touches exactly the elements it covers.
template <int Body, BodyAccess A, class Op>
inline void headLoopBlocks(const float*& src, float*& dst, int& n, Op op) {
  for (; n >= Body; n -= Body, src += Body, dst += Body)
    #pragma GCC unroll 8
    for (int v = 0; v < Body; v += 4) bodyStore<A>(dst + v, op(bodyLoad<A>(src + v)));
}

template <int Body, class Op>
inline void headLoop(const float* src, float* dst, int len, Op op) {
  int n = len;
  while (n > 0 && (addressOf(dst) & 0xC) != 0) {
    store1(dst, op(load1(src)));
    ++src, ++dst, --n;
  }
  if (!isAligned(dst, 16)) headLoopBlocks<Body, BodyAccess::Unaligned>(src, dst, n, op);
  else if (!isAligned(src, 16)) headLoopBlocks<Body, BodyAccess::AlignedStoreOnly>(src, dst, n, op);
  else headLoopBlocks<Body, BodyAccess::Aligned>(src, dst, n, op);
  if (Body == 16 && n >= 8) {
    _mm_storeu_ps(dst, op(_mm_loadu_ps(src)));
    _mm_storeu_ps(dst + 4, op(_mm_loadu_ps(src + 4)));
    src += 8, dst += 8, n -= 8;
  }
  if (n >= 4) {
    _mm_storeu_ps(dst, op(_mm_loadu_ps(src)));
    src += 4, dst += 4, n -= 4;
  }
  if (n >= 2) {
    store2(dst, op(load2(src)));
    src += 2, dst += 2, n -= 2;
  }
  if (n == 1) store1(dst, op(load1(src)));
}

}  // namespace
