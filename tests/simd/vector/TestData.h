#pragma once
// Deterministic test data: ordinary values over a wide range with special values sprinkled in.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "GuardedBuffer.h"

namespace kerneltest {

class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ ^ (state_ >> 15);
  }
  float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 8) * 0x1p-24f; }

 private:
  std::uint32_t state_;
};

// Specials: signed zeros, infinities, NaNs with payloads (quiet and signalling), denormals,
// the largest and smallest normal values.
inline const std::vector<float>& specialValues() {
  static const std::vector<float> v = {
      0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      fromBits(0x7FC12345u), fromBits(0xFFC00001u), fromBits(0x7F800001u), 1e-40f, -1e-40f,
      std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0x1p-126f, 1.0f, -1.0f};
  return v;
}

// n values: mostly ordinary numbers of both signs spread over many binades; with withSpecials,
// about one element in eight is a special value.
inline std::vector<float> mixedValues(int n, std::uint32_t seed, bool withSpecials) {
  Lcg rng(seed);
  std::vector<float> v(static_cast<std::size_t>(n));
  const auto& specials = specialValues();
  for (auto& x : v) {
    if (withSpecials && rng.next() % 8 == 0) {
      x = specials[rng.next() % specials.size()];
    } else {
      const float mantissa = rng.uniform(1.0f, 2.0f);
      const int exponent = static_cast<int>(rng.next() % 40) - 20;
      x = std::ldexp(mantissa, exponent) * ((rng.next() & 1) ? -1.0f : 1.0f);
    }
  }
  return v;
}

inline bool isNaNBits(std::uint32_t u) { return (u & 0x7F800000u) == 0x7F800000u && (u & 0x7FFFFFu) != 0; }

}  // namespace kerneltest
