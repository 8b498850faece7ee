#pragma once

#include <cmath>
#include <complex>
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

/// The same transform by plain recursive radix 2, for sizes where O(n^2) is too slow.
inline Spectrum fastDft (const Spectrum& x)
{
    const std::size_t n = x.size();
    if (n == 1)
        return x;
    Spectrum even (n / 2), odd (n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
    {
        even[i] = x[2 * i];
        odd[i] = x[2 * i + 1];
    }
    const Spectrum e = fastDft (even), o = fastDft (odd);
    Spectrum out (n);
    for (std::size_t k = 0; k < n / 2; ++k)
    {
        const auto t = std::polar (1.0, -2.0 * M_PI * double (k) / double (n)) * o[k];
        out[k] = e[k] + t;
        out[k + n / 2] = e[k] - t;
    }
    return out;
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
