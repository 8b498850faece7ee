// The adapters against stand-in kernels with the kernels' argument order and statuses.
#include "engine/foundation/VectorKernelAdapters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Any status other than 0 tells the adapter that the kernel did not produce a result.
constexpr int lengthError = -6;

// Kernels take the source first and the adapters take the destination first. Working in place is
// fine here: both halves of pair i are read before dst[i] is written, and later pairs lie further
// ahead.
int fakeMagnitude (const float* src, float* dst, int len)
{
    if (len < 1)
        return lengthError;
    for (int i = 0; i < len; ++i)
        dst[i] = std::sqrt (src[2 * i] * src[2 * i] + src[2 * i + 1] * src[2 * i + 1]);
    return 0;
}

int fakePhase (const float* src, float* dst, int len)
{
    if (len < 1)
        return lengthError;
    for (int i = 0; i < len; ++i)
        dst[i] = std::atan2 (src[2 * i + 1], src[2 * i]);
    return 0;
}

// The last parameter is unused; it is there because the adapter calls kernels of this shape with
// four arguments.
int fakeMean (const float* src, int len, float* result, int)
{
    if (len < 1)
        return lengthError;
    double s = 0;
    for (int i = 0; i < len; ++i)
        s += src[i];
    *result = static_cast<float> (s / len);
    return 0;
}

// Refuses even a valid length and leaves the result alone, so a zero seen afterwards can come only
// from the adapter.
int refusingStdDev (const float*, int, float*, int) { return lengthError; }

// Returns the root of the sum of squares, without dividing by the length; the rms adapter has to
// add that step.
int fakeNormL2 (const float* src, int len, float* result)
{
    if (len < 1)
        return lengthError;
    double s = 0;
    for (int i = 0; i < len; ++i)
        s += double (src[i]) * src[i];
    *result = static_cast<float> (std::sqrt (s));
    return 0;
}

int fakeMax (const float* src, int len, float* max, int* index)
{
    if (len < 1)
        return lengthError;
    *index = 0;
    for (int i = 1; i < len; ++i)
        if (src[i] > src[*index])
            *index = i;
    *max = src[*index];
    return 0;
}

int fakeAddInPlace (const float* src, float* srcDst, int len)
{
    for (int i = 0; i < len; ++i)
        srcDst[i] += src[i];
    return len < 1 ? lengthError : 0;
}
} // namespace

TEST (VectorKernelAdapters, SpectralEntriesKeepSourceAndSetTheFirstElement)
{
    // The first pair is two separate real values, so its magnitude is |-3| = 3 and not sqrt(9 +
    // 49). Its phase is fixed at pi, where atan2(7, -3) would give about 1.98. The fourth output
    // element guards against writing past three results.
    const std::vector<float> spectrum { -3.0f, 7.0f, 3.0f, 4.0f, 0.0f, -2.0f };
    std::vector<float> src = spectrum, mag (4, 42.0f), ph (4, 42.0f);
    VectorKernelAdapters::magnitude<fakeMagnitude> (mag.data(), src.data(), 3);
    VectorKernelAdapters::phase<fakePhase> (ph.data(), src.data(), 3);
    EXPECT_EQ (src, spectrum);
    EXPECT_EQ (mag, (std::vector<float> { 3.0f, 5.0f, 2.0f, 42.0f }));
    EXPECT_EQ (ph[0], GenericVectorOps::pi);
    EXPECT_FLOAT_EQ (ph[2], -GenericVectorOps::pi / 2);
    EXPECT_EQ (ph[3], 42.0f);

    std::vector<float> inPlace = spectrum;
    VectorKernelAdapters::magnitude<fakeMagnitude> (inPlace.data(), inPlace.data(), 3);
    EXPECT_EQ (inPlace[0], 3.0f);
    EXPECT_EQ (inPlace[1], 5.0f);
    EXPECT_EQ (inPlace[2], 2.0f);

    std::vector<float> untouched (2, 42.0f);
    // Zero and negative lengths must not set the first element either, although the adapter
    // handles it specially.
    VectorKernelAdapters::magnitude<fakeMagnitude> (untouched.data(), src.data(), 0);
    VectorKernelAdapters::phase<fakePhase> (untouched.data(), src.data(), -1);
    EXPECT_EQ (untouched[0], 42.0f);
    VectorKernelAdapters::phase<fakePhase> (untouched.data(), src.data(), 1);
    EXPECT_EQ (untouched[0], GenericVectorOps::pi);
    EXPECT_EQ (untouched[1], 42.0f);
}

TEST (VectorKernelAdapters, ReductionsWriteZeroWhenTheKernelRefuses)
{
    const float data[4] = { 1, -4, 2, 8 };
    float result = 42.0f;
    int index = 42;
    VectorKernelAdapters::mean<fakeMean> (data, &result, 4);
    EXPECT_FLOAT_EQ (result, 1.75f);
    VectorKernelAdapters::mean<fakeMean> (data, &result, 0);
    EXPECT_EQ (result, 0.0f);
    // Reset to a nonzero value, since the previous check already left 0 here and would hide a
    // missing write.
    result = 42.0f;
    VectorKernelAdapters::stdDev<refusingStdDev> (data, &result, 4);
    EXPECT_EQ (result, 0.0f);
    VectorKernelAdapters::rms<fakeNormL2> (data, &result, 4);
    // The squares sum to 1 + 16 + 4 + 64 = 85, which is divided by 4 before the root.
    EXPECT_FLOAT_EQ (result, std::sqrt (85.0f / 4.0f));
    VectorKernelAdapters::rms<fakeNormL2> (data, &result, -2);
    EXPECT_EQ (result, 0.0f);
    VectorKernelAdapters::extremeWithIndex<fakeMax> (data, &result, &index, 4);
    EXPECT_EQ (result, 8.0f);
    EXPECT_EQ (index, 3);
    VectorKernelAdapters::extremeWithIndex<fakeMax> (data, &result, &index, 0);
    EXPECT_EQ (result, 0.0f);
    EXPECT_EQ (index, 0);
}

TEST (VectorKernelAdapters, ElementWiseEntriesReorderArguments)
{
    float dst[3] = { 1, 2, 3 };
    const float src[3] = { 10, 20, 30 };
    // The adapter swaps the two pointers for the kernel, so 30 is added to 3 and the sum lands in
    // dst.
    VectorKernelAdapters::fromSource<fakeAddInPlace> (dst, src, 3);
    EXPECT_EQ (dst[2], 33.0f);
}
