// Floating-point control and status register handling shared by the builds (internal linkage).
namespace {

// Masks every exception for the length of a computation, clearing the flags it would trap on.
// On exit the caller gets back its masks, rounding and flush modes and its own invalid and
// divide-by-zero flags; denormal, overflow, underflow and precision flags stay as the
// computation left them. The register is left alone when nothing but precision changed.
class MaskedExceptionsScope {
 public:
  MaskedExceptionsScope() : entry_(_mm_getcsr()) {
    if ((entry_ & kAllMasks) != kAllMasks) _mm_setcsr((entry_ | kAllMasks) & ~kTrappingFlags);
  }
  ~MaskedExceptionsScope() {
    const unsigned now = _mm_getcsr();
    if (((now ^ entry_) & ~kPrecisionFlag) != 0)
      _mm_setcsr((entry_ & ~kComputedFlags) | (now & kComputedFlags));
  }
  MaskedExceptionsScope(const MaskedExceptionsScope&) = delete;
  MaskedExceptionsScope& operator=(const MaskedExceptionsScope&) = delete;

 private:
  static constexpr unsigned kAllMasks = 0x1F80;
  static constexpr unsigned kTrappingFlags = 0x1F;   // invalid, denormal, zero, overflow, underflow
  static constexpr unsigned kPrecisionFlag = 0x20;
  static constexpr unsigned kComputedFlags = 0x3A;   // denormal, overflow, underflow, precision
  unsigned entry_;
};

}  // namespace
