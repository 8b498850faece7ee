#pragma once
// Arrays placed flush against inaccessible pages, so that any access outside them faults,
// with the bytes of the gap between array and guard page checked for stray writes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kerneltest {

enum class Placement { Front, Back };

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t usableBytes) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    usable_ = (usableBytes + 64 + page_ - 1) / page_ * page_;
    total_ = usable_ + 2 * page_;
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<unsigned char*>(p);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + usable_, page_, PROT_NONE);
    canary_.assign(usable_, kCanary);
  }
  ~GuardedBuffer() { munmap(base_, total_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // bytes at an address whose value modulo 32 is offset: at the low guard page (Front) or as
  // close to the high guard page as that residue allows (Back). The rest of the usable area
  // is filled with a canary pattern.
  unsigned char* place(std::size_t bytes, int offset, Placement where) {
    unsigned char* lo = base_ + page_;
    unsigned char* hi = lo + usable_;
    unsigned char* start;
    if (where == Placement::Front) {
      start = lo + offset;
    } else {
      std::uintptr_t s = reinterpret_cast<std::uintptr_t>(hi - bytes);
      s -= (s - static_cast<std::uintptr_t>(offset)) & 31;
      start = reinterpret_cast<unsigned char*>(s);
    }
    std::memset(lo, kCanary, usable_);
    start_ = start;
    bytes_ = bytes;
    return start;
  }
  float* placeFloats(int count, int offset, Placement where) {
    return reinterpret_cast<float*>(place(static_cast<std::size_t>(count) * 4, offset, where));
  }

  // True when no byte outside the placed array changed.
  bool surroundingsIntact() const {
    const unsigned char* lo = base_ + page_;
    const std::size_t before = static_cast<std::size_t>(start_ - lo);
    const std::size_t after = usable_ - before - bytes_;
    return std::memcmp(lo, canary_.data(), before) == 0 &&
           std::memcmp(start_ + bytes_, canary_.data(), after) == 0;
  }

  static constexpr unsigned char kCanary = 0xA5;

 private:
  std::size_t page_ = 0, usable_ = 0, total_ = 0;
  unsigned char* base_ = nullptr;
  unsigned char* start_ = nullptr;
  std::size_t bytes_ = 0;
  std::vector<unsigned char> canary_;
};

// Unaligned element access for arrays at odd addresses.
inline float getf(const float* p, int i) {
  float v;
  std::memcpy(&v, p + i, 4);
  return v;
}
inline void setf(float* p, int i, float v) { std::memcpy(p + i, &v, 4); }
inline std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float fromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// A source and a destination array of a two-array kernel, for placement step `step`: the source
// at one guard page, alternating with the step, the destination at the other.
struct PlacedApart {
  float* src;
  float* dst;
  Placement srcSide;
};

inline PlacedApart placeApart(int step, GuardedBuffer& srcBuf, int srcFloats, int srcOffset, GuardedBuffer& dstBuf,
                              int dstFloats, int dstOffset) {
  const Placement srcSide = step % 2 ? Placement::Front : Placement::Back;
  const Placement dstSide = srcSide == Placement::Front ? Placement::Back : Placement::Front;
  return {srcBuf.placeFloats(srcFloats, srcOffset, srcSide), dstBuf.placeFloats(dstFloats, dstOffset, dstSide), srcSide};
}

}  // namespace kerneltest
