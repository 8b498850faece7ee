/*
 * Declares the reference loops that the kernel benchmark calls beside its own builds. The first
 * two namespaces repeat some operations under the same names, so the namespace alone decides which
 * compilation of a loop is measured.
 */
#pragma once
// The yardstick for the kernels: straightforward loops left to the compiler (g++ -O2 -mavx),
// with hardware division and square root.
namespace plainloop {
void zero(float* d, int n);
void copy(const float* s, float* d, int n);
void addConst(float* d, float v, int n);
void multiplyConst(float* d, float v, int n);
void add(float* d, const float* s, int n);
void subtract(float* d, const float* s, int n);
void multiply(float* d, const float* s, int n);
void addProduct(float* d, const float* a, const float* b, int n);
void divide(float* d, const float* divisor, int n);
void sqrt(float* d, int n);
void abs(float* d, int n);
void thresholdLess(float* d, float level, float value, int n);
void thresholdGreater(float* d, float level, float value, int n);
}  // namespace plainloop

namespace plainloop_vectorised {
// The definitions of divide, add and addProduct mark their pointers __restrict, which these
// declarations do not show: the destination must not overlap an operand.
void divide(float* d, const float* divisor, int n);
void sqrt(float* d, int n);
void add(float* d, const float* s, int n);
void addProduct(float* d, const float* a, const float* b, int n);
}  // namespace plainloop_vectorised

namespace peers {
// These work in place on whole vectors only, so n should be a multiple of four; for mvecSinCosAvx
// and sleefSinCosAvx it should be a multiple of eight.
void mvecExpAvx(float* d, int n);
void mvecLnAvx(float* d, int n);
void mvecExpSse(float* d, int n);
void mvecLnSse(float* d, int n);
void sleefExpAvx(float* d, int n);
void sleefLnAvx(float* d, int n);
void sleefExpSse(float* d, int n);
void sleefLnSse(float* d, int n);
void mvecSinCosAvx(const float* src, float* s, float* c, int n);
void mvecSinCosSse(const float* src, float* s, float* c, int n);
void sleefSinCosAvx(const float* src, float* s, float* c, int n);
void sleefSinCosSse(const float* src, float* s, float* c, int n);
}  // namespace peers
