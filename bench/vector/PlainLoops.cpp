/*
 * Runs one arithmetic operation per loop over n floats, writing each result to the destination
 * before moving to the next element. The loops keep no state and do nothing when n is zero or
 * negative.
 */
#include "PlainLoops.h"

#include <cmath>

namespace plainloop {
void zero(float* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = 0.0f;
}
void copy(const float* s, float* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i];
}
void addConst(float* d, float v, int n) {
  for (int i = 0; i < n; ++i) d[i] = v + d[i];
}
void multiplyConst(float* d, float v, int n) {
  for (int i = 0; i < n; ++i) d[i] = v * d[i];
}
void add(float* d, const float* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i] + d[i];
}
void subtract(float* d, const float* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = d[i] - s[i];
}
void multiply(float* d, const float* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i] * d[i];
}
void addProduct(float* d, const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i) d[i] = a[i] * b[i] + d[i];
}
void divide(float* d, const float* divisor, int n) {
  for (int i = 0; i < n; ++i) d[i] = d[i] / divisor[i];
}
// Inside this namespace the array function hides the C library's sqrt, so the body has to name
// std::sqrt.
void sqrt(float* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = std::sqrt(d[i]);
}
void abs(float* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = std::fabs(d[i]);
}
// The comparison is strict: an element equal to the level stays, and so does a NaN, because it
// compares false.
void thresholdLess(float* d, float level, float value, int n) {
  for (int i = 0; i < n; ++i) d[i] = d[i] < level ? value : d[i];
}
void thresholdGreater(float* d, float level, float value, int n) {
  for (int i = 0; i < n; ++i) d[i] = d[i] > level ? value : d[i];
}
}  // namespace plainloop
