// The kernels the SSE4.2 and SSE3 builds share, declared once and included by SimdKernels.h
// inside each of their namespaces.

void thresholdGreaterThanValueKernel(const float* src, float* dst, int len, const float* level,
                                     const float* value);
void absKernel(const float* src, float* dst, int len);
// The single-precision sum of count elements in 4 x 4 lanes, for src at any address, and for a
// 16-byte aligned src (aligned loads in the main loop).
FloatPair sumBlock(const float* src, int count);
FloatPair sumBlockAligned(const float* src, int count);
void stdDevFast(const float* src, int len, float* result);
void stdDevAccurate(const float* src, int len, float* result);
void blockMaxKernel(const float* src, int n, float* out);
void blockMinKernel(const float* src, int n, float* out);
int findValueIndex(const float* src, const float* value);
// Element index of sinCos in double precision; stores 19 through status for an infinity.
void sinCosAccurate(int index, const float* src, float* sinOut, float* cosOut, int* status);
// |x| >= 2^17: returns the quadrant (0..3) and stores x less that many quarter turns as
// reduced[0] + reduced[1].
int reduceLargeArgument(double x, double* reduced);
