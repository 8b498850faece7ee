// The dot product's path for arrays that are not both 16-byte aligned, in the build that also
// runs at the SSE2 level: single elements until b is aligned, then blocks of 16 with
// unaligned loads of a.
namespace {

inline void dotMisaligned(const float* a, const float* b, int len, PartialSums& p) {
  if (!isAligned(b, 4) && isAligned(a, 4)) std::swap(a, b);
  int i = 0;
  if (!isAligned(b, 4)) {
    for (; i < len; ++i) p.s[0] += product(a, b, i);
    return;
  }
  for (; i < len && !isAligned(b + i, 16); ++i) p.s[0] += product(a, b, i);
  if (isAligned(a + i, 16)) sixteenSums<true>(a + i, b + i, len - i, p);
  else sixteenSums<false>(a + i, b + i, len - i, p);
}

}  // namespace
