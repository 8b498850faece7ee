#pragma once

#include <random>
#include <vector>

/// `n` floats drawn evenly from [lo, hi) by a generator seeded with `seed`: the same values on
/// every run and in every build.
inline std::vector<float> randomFloats (int n, unsigned seed, float lo = -1.0f, float hi = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (lo, hi);
    std::vector<float> values (static_cast<std::size_t> (n));
    for (float& v : values)
        v = d (rng);
    return values;
}
