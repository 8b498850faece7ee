// The entries that the SSE4.2 and SSE3 builds share line for line (needs the bodies of
// ZeroBytesBody.inl, ThresholdLessBody.inl, ThresholdGreaterBody.inl, AbsBody.inl, DivideBody.inl and SqrtBody.inl).

Status zero(float* dst, int len) {
  if (dst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  zeroFloats(dst, len, [](float* p, int bytes) { zeroBytes(p, bytes); });
  return statusOk;
}

Status thresholdLessThanValue(float* srcDst, int len, float level, float value) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  thresholdLessThanValueKernel(srcDst, srcDst, len, &level, &value);
  return statusOk;
}

Status thresholdGreaterThanValue(float* srcDst, int len, float level, float value) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  thresholdGreaterThanValueKernel(srcDst, srcDst, len, &level, &value);
  return statusOk;
}

Status absInPlace(float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  absKernel(srcDst, srcDst, len);
  return statusOk;
}

Status divide(const float* divisor, const float* dividend, float* dst, int len) {
  if (divisor == nullptr || dividend == nullptr || dst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  return divideKernel(divisor, dividend, dst, len) ? warnDivideByZero : statusOk;
}

Status divideInPlace(const float* divisor, float* srcDst, int len) {
  if (divisor == nullptr || srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  return divide(divisor, srcDst, srcDst, len);
}

Status sqrtInPlace(float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  return sqrtKernel(srcDst, srcDst, len) ? warnSqrtOfNegative : statusOk;
}
