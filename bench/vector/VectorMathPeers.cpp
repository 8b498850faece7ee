// glibc's vector maths (libmvec) and SLEEF over an array, compiled with -mavx so that the
// 256-bit variants can be called. Only the entry points are declared here.
#include <immintrin.h>

extern "C" {
__m256 _ZGVcN8v_expf(__m256);
__m256 _ZGVcN8v_logf(__m256);
__m128 _ZGVbN4v_expf(__m128);
__m128 _ZGVbN4v_logf(__m128);
__m256 Sleef_expf8_u10avx(__m256);
__m256 Sleef_logf8_u10avx(__m256);
__m128 Sleef_expf4_u10sse4(__m128);
__m128 Sleef_logf4_u10sse4(__m128);
}

namespace peers {
namespace {
template <__m256 (*F)(__m256), __m128 (*G)(__m128)>
void apply(float* d, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(d + i, F(_mm256_loadu_ps(d + i)));
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(d + i, G(_mm_loadu_ps(d + i)));
}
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
}  // namespace peers
