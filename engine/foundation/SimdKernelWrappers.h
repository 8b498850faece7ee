#pragma once

#include <cmath>

#include "simd/vector/SimdVector.h"

/// Adapters from the table's argument order (destination first, length last) to the vector
/// kernels' (other operands first, the updated array after them). Each instantiation is a
/// plain call; the kernel's status is dropped, as the table's entries return nothing, and a
/// refused length leaves the array unwritten.
namespace SimdKernelWrappers
{
template <simd::Status (*Kernel) (float*, int)>
void inPlace (float* dst, int n)
{
    Kernel (dst, n);
}

template <simd::Status (*Kernel) (const float*, float*, int)>
void withSource (float* dst, const float* src, int n)
{
    Kernel (src, dst, n);
}

template <simd::Status (*Kernel) (float, float*, int)>
void withValue (float* dst, float value, int n)
{
    Kernel (value, dst, n);
}

template <simd::Status (*Kernel) (const float*, const float*, float*, int)>
void withTwoSources (float* dst, const float* a, const float* b, int n)
{
    Kernel (a, b, dst, n);
}

template <simd::Status (*Kernel) (float*, int, float, float)>
void threshold (float* dst, float level, float value, int n)
{
    Kernel (dst, n, level, value);
}
/// Reductions write 0 for an empty length, which the kernels refuse.
template <simd::Status (*Kernel) (const float*, const float*, int, float*)>
void dotProduct (const float* a, const float* b, float* result, int n)
{
    if (n < 1)
    {
        *result = 0.0f;
        return;
    }
    Kernel (a, b, n, result);
}

/// The L2 norm divided by the square root of n.
template <simd::Status (*Kernel) (const float*, int, float*)>
void rootMeanSquare (const float* src, float* result, int n)
{
    if (n < 1)
    {
        *result = 0.0f;
        return;
    }
    Kernel (src, n, result);
    *result = *result / std::sqrt (static_cast<float> (n));
}

/// The table counts pairs, the kernel floats.
template <simd::Status (*Kernel) (const float*, float*, int)>
void packedProduct (float* dst, const float* src, int pairs)
{
    if (pairs < 1)
        return;
    Kernel (src, dst, 2 * pairs);
}
} // namespace SimdKernelWrappers
