// The same plain loops as the compiler vectorises them (-O3 -mavx -fno-math-errno): the
// strongest thing a developer gets without writing kernels, with vdivps and vsqrtps.
#include <cmath>

namespace plainloop_vectorised {
void divide(float* __restrict d, const float* __restrict divisor, int n) {
  for (int i = 0; i < n; ++i) d[i] = d[i] / divisor[i];
}
void sqrt(float* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = std::sqrt(d[i]);
}
void add(float* __restrict d, const float* __restrict s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i] + d[i];
}
void addProduct(float* __restrict d, const float* __restrict a, const float* __restrict b, int n) {
  for (int i = 0; i < n; ++i) d[i] = a[i] * b[i] + d[i];
}
}  // namespace plainloop_vectorised
