#pragma once

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

// Double-precision references for the transforms under test.
namespace reference
{
using Spectrum = std::vector<std::complex<double>>;

/// The DFT by its definition, X[k] = sum of x[j] e^(-2 pi i j k / n); O(n^2).
inline Spectrum directDft (const std::vector<double>& x)
{
    const std::size_t n = x.size();
    Spectrum out (n);
    for (std::size_t k = 0; k < n; ++k)
    {
        std::complex<double> sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum += x[j] * std::polar (1.0, -2.0 * M_PI * double ((j * k) % n) / double (n));
        out[k] = sum;
    }
    return out;
}

/// The same transform in place by exact-angle radix 2 (n a power of two), for sizes where
/// O(n^2) is too slow: forward with e^(-2 pi i jk/n), or inverse (unscaled) with +.
inline void radix2Dft (Spectrum& a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap (a[i], a[j]);
    }
    Spectrum roots (n / 2 + 1);
    for (std::size_t k = 0; k < n / 2 + 1; ++k)
    {
        const double ang = 2.0 * M_PI * double (k) / double (n);
        roots[k] = std::complex<double> (std::cos (ang), inverse ? std::sin (ang) : -std::sin (ang));
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::size_t step = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * roots[k * step];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

/// The forward transform by radix2Dft.
inline Spectrum fastDft (Spectrum x)
{
    radix2Dft (x, false);
    return x;
}

inline Spectrum fastDft (const std::vector<double>& x)
{
    return fastDft (Spectrum (x.begin(), x.end()));
}

/// Packs bins 0..n/2 of a real signal's spectrum: bin 0, bin n/2, then re/im of 1..n/2-1.
inline std::vector<double> packed (const Spectrum& X)
{
    const std::size_t n = X.size();
    std::vector<double> p (n);
    p[0] = X[0].real();
    p[1] = X[n / 2].real();
    for (std::size_t k = 1; k < n / 2; ++k)
    {
        p[2 * k] = X[k].real();
        p[2 * k + 1] = X[k].imag();
    }
    return p;
}

/// RMS of (actual - expected) relative to the RMS of expected.
template <typename A>
double relativeRmsError (const A& actual, const std::vector<double>& expected)
{
    double err = 0, ref = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        err += (double (actual[i]) - expected[i]) * (double (actual[i]) - expected[i]);
        ref += expected[i] * expected[i];
    }
    return std::sqrt (err / ref);
}
} // namespace reference
