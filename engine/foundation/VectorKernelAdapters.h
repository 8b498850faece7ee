#pragma once

#include "engine/foundation/GenericVectorOps.h"

#include <cmath>

/// Wrappers that put a vector kernel (source first, length before the result, an int
/// status: negative when nothing or only part was written) behind a table entry (destination
/// first) and keep the table's contract at every level:
///  - magnitude and phase never write into src: the kernel runs from pair 1 and dst[0] is
///    set directly;
///  - reductions write 0 when n < 1 (stdDev: n < 2) or when the kernel refuses;
///  - magnitude, phase and multiplyPackedInPlace do nothing for pairs < 1.
/// Instantiate them only in units built for the baseline instruction set (the fillers):
/// they call the kernels, they are not compiled with the kernels' flags.
namespace VectorKernelAdapters
{
// Element-wise entries: only the argument order changes.
template <auto Kernel> void inPlace (float* dst, int n) { Kernel (dst, n); }
template <auto Kernel> void fromSource (float* dst, const float* src, int n) { Kernel (src, dst, n); }
template <auto Kernel> void withConstant (float* dst, float value, int n) { Kernel (value, dst, n); }
template <auto Kernel> void product (float* dst, const float* a, const float* b, int n) { Kernel (a, b, dst, n); }
template <auto Kernel> void threshold (float* dst, float level, float value, int n) { Kernel (dst, n, level, value); }
template <auto Kernel> void sinCos (float* s, float* c, const float* src, int n) { Kernel (src, s, c, n); }

template <auto Threshold, auto Ln>
void lnWithFloor (float* dst, float floor, float replacement, int n)
{
    Threshold (dst, n, floor, replacement);
    Ln (dst, n);
}

// Reductions.
template <auto Kernel>
void mean (const float* src, float* result, int n)
{
    if (n < 1 || Kernel (src, n, result, 1) < 0)
        *result = 0.0f;
}

template <auto Kernel>
void stdDev (const float* src, float* result, int n)
{
    if (n < 2 || Kernel (src, n, result, 1) < 0)
        *result = 0.0f;
}

/// rms from an L2-norm kernel.
template <auto NormL2>
void rms (const float* src, float* result, int n)
{
    if (n < 1 || NormL2 (src, n, result) < 0)
        *result = 0.0f;
    else
        *result = *result / std::sqrt (static_cast<float> (n));
}

template <auto Kernel>
void dotProduct (const float* a, const float* b, float* result, int n)
{
    if (n < 1 || Kernel (a, b, n, result) < 0)
        *result = 0.0f;
}

template <auto Kernel>
void extremeWithIndex (const float* src, float* value, int* index, int n)
{
    if (n < 1 || Kernel (src, n, value, index) < 0)
    {
        *value = 0.0f;
        *index = 0;
    }
}

// Spectral entries.
template <auto Kernel>
void magnitude (float* dst, const float* src, int pairs)
{
    if (pairs < 1)
        return;
    const float dc = std::fabs (src[0]);
    if (pairs > 1)
        Kernel (src + 2, dst + 1, pairs - 1);
    dst[0] = dc;
}

template <auto Kernel>
void phase (float* dst, const float* src, int pairs)
{
    if (pairs < 1)
        return;
    if (pairs > 1)
        Kernel (src + 2, dst + 1, pairs - 1);
    dst[0] = GenericVectorOps::pi;
}

template <auto Kernel>
void multiplyPacked (float* dst, const float* src, int pairs)
{
    if (pairs > 0)
        Kernel (src, dst, 2 * pairs);
}
} // namespace VectorKernelAdapters
