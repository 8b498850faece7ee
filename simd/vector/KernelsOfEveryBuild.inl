// The kernels every build has, declared once and included by SimdKernels.h inside each
// build's namespace.

void thresholdLessThanValueKernel(const float* src, float* dst, int len, const float* level,
                                  const float* value);
// Returns 1 when a divisor compared equal to zero.
int divideKernel(const float* divisor, const float* dividend, float* dst, int len);
// Returns non-zero when an element was below zero.
int sqrtKernel(const float* src, float* dst, int len);
void dotProductKernel(const float* a, const float* b, int len, float* result);
void sumOfSquaresKernel(const float* src, int len, float* sum);
void complexMultiplyInPlaceKernel(const float* src, float* srcDst, int pairs);
void magnitudeKernel(const float* src, float* dst, int len);
void phaseKernel(const float* srcComplex, float* dst, int len);
void maxKernel(const float* src, int len, float* max);
void minKernel(const float* src, int len, float* min);
void maxEveryKernel(const float* src, float* srcDst, int len);
void expKernel(const float* src, float* dst, int len);
// count 1 to 256, scratch room for the block; returns 0, 2 (the first special input was +0)
// or 4 (negative).
int lnKernel(float* srcDst, int count, LnScratch* scratch);
void sumFast(const float* src, int len, double* sum);
void sumAccurate(const float* src, int len, double* sum);
// The sum by the hint's accumulation, rounded to float.
double sumKernel(const float* src, int len, int hint);
float meanKernel(const float* src, int len, int hint);
void stdDevKernel(const float* src, int len, float* result, int hint);
// For status 19, raises the invalid-operation flag.
void raiseIeeeFlag(int status);
