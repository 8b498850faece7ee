// glibc's vector maths (libmvec) and SLEEF over an array, compiled with -mavx so that the
// 256-bit variants can be called. Only the entry points are declared here.
#include <immintrin.h>

extern "C" {
// With C linkage the linker matches names alone, so a wrong vector width or return type here would
// not be reported.
__m256 _ZGVcN8v_expf(__m256);
__m256 _ZGVcN8v_logf(__m256);
__m128 _ZGVbN4v_expf(__m128);
__m128 _ZGVbN4v_logf(__m128);
__m256 Sleef_expf8_u10avx(__m256);
__m256 Sleef_logf8_u10avx(__m256);
__m128 Sleef_expf4_u10sse4(__m128);
__m128 Sleef_logf4_u10sse4(__m128);
__m256 _ZGVcN8v_sinf(__m256);
__m256 _ZGVcN8v_cosf(__m256);
__m128 _ZGVbN4v_sinf(__m128);
__m128 _ZGVbN4v_cosf(__m128);
// Holds the two vectors that SLEEF returns by value: x is the sine and y the cosine. The order and
// types of the members must match the library's own pair.
struct SleefPair8 {
  __m256 x, y;
};
struct SleefPair4 {
  __m128 x, y;
};
SleefPair8 Sleef_sincosf8_u10avx(__m256);
SleefPair4 Sleef_sincosf4_u10sse4(__m128);
}

namespace peers {
namespace {
// Applies F to eight floats at a time and G to a remaining group of four. For n = 14 that is one
// call of each, and the last two elements keep their values. As template arguments the functions
// are fixed at compile time, which avoids a call through a run-time pointer.
template <__m256 (*F)(__m256), __m128 (*G)(__m128)>
void apply(float* d, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(d + i, F(_mm256_loadu_ps(d + i)));
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(d + i, G(_mm_loadu_ps(d + i)));
}
// Four lanes throughout, so that the SSE variants can be compared with the AVX ones; up to three
// trailing elements stay unchanged.
template <__m128 (*G)(__m128)>
void apply4(float* d, int n) {
  for (int i = 0; i + 4 <= n; i += 4) _mm_storeu_ps(d + i, G(_mm_loadu_ps(d + i)));
}
}  // namespace
void mvecExpAvx(float* d, int n) { apply<_ZGVcN8v_expf, _ZGVbN4v_expf>(d, n); }
void mvecLnAvx(float* d, int n) { apply<_ZGVcN8v_logf, _ZGVbN4v_logf>(d, n); }
void mvecExpSse(float* d, int n) { apply4<_ZGVbN4v_expf>(d, n); }
void mvecLnSse(float* d, int n) { apply4<_ZGVbN4v_logf>(d, n); }
void sleefExpAvx(float* d, int n) { apply<Sleef_expf8_u10avx, Sleef_expf4_u10sse4>(d, n); }
void sleefLnAvx(float* d, int n) { apply<Sleef_logf8_u10avx, Sleef_logf4_u10sse4>(d, n); }
void sleefExpSse(float* d, int n) { apply4<Sleef_expf4_u10sse4>(d, n); }
void sleefLnSse(float* d, int n) { apply4<Sleef_logf4_u10sse4>(d, n); }
// Sine and cosine of src into s and c (libmvec has no one-pass form with plain vectors).
void mvecSinCosAvx(const float* src, float* s, float* c, int n) {
  // There is no four-lane step here: for n = 12 only the first eight results are written. The
  // input is loaded once, before either store.
  for (int i = 0; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(src + i);
    _mm256_storeu_ps(s + i, _ZGVcN8v_sinf(x));
    _mm256_storeu_ps(c + i, _ZGVcN8v_cosf(x));
  }
}
void mvecSinCosSse(const float* src, float* s, float* c, int n) {
  for (int i = 0; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(src + i);
    _mm_storeu_ps(s + i, _ZGVbN4v_sinf(x));
    _mm_storeu_ps(c + i, _ZGVbN4v_cosf(x));
  }
}
// One call yields both results, whereas the libmvec version above evaluates two functions per
// vector.
void sleefSinCosAvx(const float* src, float* s, float* c, int n) {
  for (int i = 0; i + 8 <= n; i += 8) {
    const SleefPair8 r = Sleef_sincosf8_u10avx(_mm256_loadu_ps(src + i));
    _mm256_storeu_ps(s + i, r.x);
    _mm256_storeu_ps(c + i, r.y);
  }
}
void sleefSinCosSse(const float* src, float* s, float* c, int n) {
  for (int i = 0; i + 4 <= n; i += 4) {
    const SleefPair4 r = Sleef_sincosf4_u10sse4(_mm_loadu_ps(src + i));
    _mm_storeu_ps(s + i, r.x);
    _mm_storeu_ps(c + i, r.y);
  }
}
}  // namespace peers
