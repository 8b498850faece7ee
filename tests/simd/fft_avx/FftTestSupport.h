#pragma once
// Helpers shared by the real-FFT tests: a double-precision reference transform, buffers at
// chosen misalignments with guard floats, and bitwise comparison.
#include "simd/fft_avx/RealFft.h"
#include "support/ReferenceDft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace ffttest
{
using cd = std::complex<double>;

/// Exact-angle double FFT (radix 2), forward with e^(-2 pi i jk/n) or inverse with +.
inline void referenceFft (std::vector<cd>& a, bool inverse) { reference::radix2Dft (a, inverse); }

/// Packed spectrum (double) of a real signal.
inline std::vector<double> referencePacked (const float* x, std::size_t N)
{
    if (N == 1)
        return { double (x[0]) };
    return reference::packed (reference::fastDft (std::vector<double> (x, x + N)));
}

struct ErrorFigures
{
    double relativeRms;  ///< ||got - ref||_2 / ||ref||_2
    double relativeMax;  ///< max |got - ref| / max |ref|
};

inline ErrorFigures compare (const float* got, const std::vector<double>& ref, double scale = 1.0)
{
    double num = 0, den = 0, maxErr = 0, maxRef = 0;
    for (std::size_t i = 0; i < ref.size(); ++i)
    {
        const double r = ref[i] * scale, e = double (got[i]) - r;
        num += e * e;
        den += r * r;
        maxErr = std::max (maxErr, std::fabs (e));
        maxRef = std::max (maxRef, std::fabs (r));
    }
    return { den > 0 ? std::sqrt (num / den) : std::sqrt (num), maxRef > 0 ? maxErr / maxRef : maxErr };
}

/// Floats at a chosen byte offset from a 64-byte boundary, with guard floats on both sides.
class GuardedFloats
{
public:
    static constexpr int guard = 16;
    static constexpr float guardValue = -12345.0f;

    GuardedFloats (std::size_t count, int byteOffset = 0)
        : count (count), storage (new float[count + 2 * guard + 32])
    {
        auto base = reinterpret_cast<std::uintptr_t> (storage.get() + guard);
        base = (base + 63) & ~std::uintptr_t (63);
        data = reinterpret_cast<float*> (base + std::uintptr_t (byteOffset));
        for (int i = 1; i <= guard; ++i) data[-i] = data[count + i - 1] = guardValue;
    }
    float* get() { return data; }
    float& operator[] (std::size_t i) { return data[i]; }
    bool guardsIntact() const
    {
        for (int i = 1; i <= guard; ++i)
            if (data[-i] != guardValue || data[count + i - 1] != guardValue) return false;
        return true;
    }

private:
    std::size_t count;
    std::unique_ptr<float[]> storage;
    float* data;
};

inline void fillRandom (float* p, std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) p[i] = dist (rng);
}

template <typename T>
T* alignUp (T* p)
{
    auto v = reinterpret_cast<std::uintptr_t> (p);
    return reinterpret_cast<T*> ((v + 31) & ~std::uintptr_t (31));
}

inline bool bitwiseEqual (const float* a, const float* b, std::size_t n)
{
    return std::memcmp (a, b, n * sizeof (float)) == 0;
}

/// Record, init and work memory of one build for one order and flag.
template <typename Build>
struct FftSetup
{
    std::vector<std::uint8_t> specMemory, initBuffer, workBuffer;
    simd::RealFftSpec* spec = nullptr;
    int order;

    FftSetup (int order, int flag = simd::fftScaleNone) : order (order)
    {
        int s = 0, i = 0, w = 0;
        EXPECT_EQ (Build::getSize (order, flag, 1, &s, &i, &w), 0);
        specMemory.resize (std::size_t (s) + 1);
        initBuffer.resize (std::size_t (i));
        workBuffer.resize (std::size_t (w));
        // an odd record address: init aligns it and the reported size must cover the slack
        EXPECT_EQ (Build::init (&spec, order, flag, 1, specMemory.data() + 1,
                                initBuffer.empty() ? nullptr : initBuffer.data()), 0);
    }
    std::uint8_t* work() { return workBuffer.empty() ? nullptr : workBuffer.data(); }
};

/// One build's real-FFT entries under one type, so that a test body is written once as a
/// template over the builds.
#define FFTTEST_BUILD(Type, ns) \
    struct Type \
    { \
        static constexpr const char* name = #ns; \
        static simd::Status getSize (int o, int f, int h, int* s, int* i, int* w) \
        { return simd::ns::realFftGetSize (o, f, h, s, i, w); } \
        static simd::Status init (simd::RealFftSpec** sp, int o, int f, int h, std::uint8_t* m, std::uint8_t* b) \
        { return simd::ns::realFftInit (sp, o, f, h, m, b); } \
        static simd::Status forward (const float* s, float* d, const simd::RealFftSpec* sp, std::uint8_t* w) \
        { return simd::ns::realFftForward (s, d, sp, w); } \
        static simd::Status inverse (const float* s, float* d, const simd::RealFftSpec* sp, std::uint8_t* w) \
        { return simd::ns::realFftInverse (s, d, sp, w); } \
    };

FFTTEST_BUILD (AvxBuild, avx)
FFTTEST_BUILD (Sse42Build, sse42)
FFTTEST_BUILD (Sse3Build, sse3)
#undef FFTTEST_BUILD
} // namespace ffttest
