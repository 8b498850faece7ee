// Splits a float fill into byte counts the int-sized fill kernels can take (internal linkage).
namespace {

constexpr int kMaxFillFloats = 1 << 28;  // 1 GiB per call of a fill kernel

template <class Fill>
inline void zeroFloats(float* dst, int len, Fill fill) {
  while (len > 0) {
    const int count = len < kMaxFillFloats ? len : kMaxFillFloats;
    fill(dst, count * 4);
    dst += count;
    len -= count;
  }
}

}  // namespace
