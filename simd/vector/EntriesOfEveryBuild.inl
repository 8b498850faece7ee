// The entries every build offers, declared once and included by SimdVector.h inside each
// build's namespace. Each build's namespace adds its own entries and notes after it.

// Fills len floats with +0.
Status zero(float* dst, int len);
// Each element below level, and every NaN, becomes value; others keep their bits.
Status thresholdLessThanValue(float* srcDst, int len, float level, float value);
// Each element above level becomes value; NaN elements stay.
Status thresholdGreaterThanValue(float* srcDst, int len, float level, float value);
// srcDst[i] = value * srcDst[i]; value 1 leaves the array untouched; value +0 or -0 fills it
// with +0 (infinities and NaNs included), as scaling by zero must give zero.
Status multiplyConstInPlace(float value, float* srcDst, int len);
// srcDst /= divisor. Estimate and two correction terms (within two units in the last place);
// a zero divisor gives the infinity of the dividend's sign, or the build's NaN (see its
// namespace) for a zero or NaN dividend, and the warning 6.
Status divideInPlace(const float* divisor, float* srcDst, int len);
Status divide(const float* divisor, const float* dividend, float* dst, int len);
// Square root; long runs of ordinary values by estimate and Newton step (a few units in the
// last place), everything else exact. A negative element gives NaN and the warning 3.
Status sqrtInPlace(float* srcDst, int len);
Status absInPlace(float* srcDst, int len);  // clears every sign bit
// *result = sum of a[i]*b[i] in single-precision partial sums, in an order fixed by the
// length and the alignment of the arrays.
Status dotProduct(const float* a, const float* b, int len, float* result);
// *result = the correctly rounded square root of the sum of squares (no scaling: elements
// above about 1.8e19 give +infinity).
Status normL2(const float* src, int len, float* result);
// srcDst = srcDst x src for packed real-FFT spectra of len floats: element 0 (and element 1
// when len is even) real, the rest (re, im) pairs.
Status multiplyPackedInPlace(const float* src, float* srcDst, int len);
// dst[i] = |pair i| of interleaved (re, im) pairs; estimate and Newton step (within about
// 2^-20 relative) unless the group of eight holds a zero, subnormal, NaN or infinite sum of
// squares, which takes exact roots. May run in place.
Status magnitude(const float* srcComplex, float* dst, int len);
// dst[i] = atan2(im, re) of pair i in [-pi, pi] by a rational arctangent (within about 5e-7);
// zero, infinite and NaN components take fixed results ((+inf, finite) gives +0, a NaN gives
// a NaN with a clear sign bit). Clears the invalid and underflow flags on return.
Status phase(const float* srcComplex, float* dst, int len);
// The largest element and the first index holding it (ordered strict comparison: a NaN
// element never wins, a NaN in element 0 is the result with index 0). A null index computes
// the maximum alone.
Status maxWithIndex(const float* src, int len, float* max, int* index);
Status minWithIndex(const float* src, int len, float* min, int* index);
Status max(const float* src, int len, float* max);
Status min(const float* src, int len, float* min);
// srcDst[i] = src[i] where src[i] > srcDst[i] (a NaN in srcDst stays, one in src is ignored).
Status maxEveryInPlace(const float* src, float* srcDst, int len);
// e^x: a Pade approximant with a refined reciprocal (within a few units in the last place);
// +0 at or below -87.3365, +infinity above 88.7228. Clears the invalid, denormal,
// zero-divide, overflow and underflow flags of the control register on return.
Status expInPlace(float* srcDst, int len);
// ln x: +0 gives -infinity and the warning 7, a negative value (-0 included) the NaN
// 0xFFC00000 and the warning 8; the first such element in array order decides.
Status lnInPlace(float* srcDst, int len);
// The mean, its sum rounded to float before the division; hint 1 sums in single-precision
// lanes carried into double once per block, any other hint in double.
Status mean(const float* src, int len, float* result, int hint);
// sqrt((n Sxx - Sx^2) / ((n - 1) n)) in double, +0 unless the numerator is positive; len >= 2.
Status stdDev(const float* src, int len, float* result, int hint);
// sinOut[i] = sin(src[i]), cosOut[i] = cos(src[i]) in one pass; infinite elements give the NaN
// 0xFFC00000 and the warning 19, NaN gives NaN. The order of the checks and the methods differ
// by build (see its namespace).
Status sinCos(const float* src, float* sinOut, float* cosOut, int len);

// Zero fill of bytes > 0 bytes at a valid dst, the caller's duty; returns dst.
void* zeroBytes(void* dst, int bytes);
