// The checks of the arithmetic entries, written once for every build: the pointers in
// argument order, then the length; the constant entries then return at once where the
// operation leaves the array as it is. Included inside a build namespace after its zero
// entry is declared; the kernel comes in as a template argument, so every instantiation has
// internal linkage and stays with the instruction set of the unit that includes this.
namespace {

template <void (*Kernel)(float, float*, int)>
inline Status addConstEntry(float value, float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  if (value == 0.0f) return statusOk;
  Kernel(value, srcDst, len);
  return statusOk;
}

template <void (*Kernel)(float, float*, int)>
inline Status multiplyConstEntry(float value, float* srcDst, int len) {
  if (srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  if (value == 1.0f) return statusOk;
  if (value == 0.0f) return zero(srcDst, len);
  Kernel(value, srcDst, len);
  return statusOk;
}

// srcDst = srcDst op src.
template <void (*Kernel)(const float*, float*, int)>
inline Status pairEntry(const float* src, float* srcDst, int len) {
  if (src == nullptr || srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  Kernel(src, srcDst, len);
  return statusOk;
}

template <void (*Kernel)(const float*, const float*, float*, int)>
inline Status productEntry(const float* a, const float* b, float* srcDst, int len) {
  if (a == nullptr || b == nullptr || srcDst == nullptr) return statusNullPointer;
  if (len <= 0) return statusBadLength;
  Kernel(a, b, srcDst, len);
  return statusOk;
}

}  // namespace
