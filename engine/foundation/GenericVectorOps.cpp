/*
 * Plain scalar loops behind the entries of the kernel table, working on float arrays the caller
 * owns. Element-wise functions do nothing for n below 1, while reductions write 0 there instead.
 * Packed spectra hold bin 0 and bin n/2, both real, in pair 0 and complex bins from pair 1 on, so
 * the functions that multiply, conjugate or measure them treat pair 0 apart and loop from 1.
 * complexAddInPlace is the exception to the local loops: it goes back through the active table.
 */
#include "engine/foundation/GenericVectorOps.h"

#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace GenericVectorOps
{
float* allocFloats (int count) { return static_cast<float*> (engineAllocateArray (count, sizeof (float), 8)); }
float* allocFloatsAligned16 (int count) { return static_cast<float*> (engineAllocateArray (count, sizeof (float), 16)); }
float* allocFloatsAligned32 (int count) { return static_cast<float*> (engineAllocateArray (count, sizeof (float), 32)); }

// Clearing the caller's pointer after the release makes a second call on the same variable
// harmless.
void freeAndNull (void** p)
{
    if (p == nullptr)
        return;
    if (*p != nullptr)
        engineFree (*p);
    *p = nullptr;
}

void zero (float* dst, int n)
{
    // A negative n would turn into a huge size_t in the cast, so it has to be stopped before
    // memset.
    if (n > 0)
        std::memset (dst, 0, sizeof (float) * static_cast<std::size_t> (n));
}

void maxWithIndex (const float* src, float* max, int* index, int n)
{
    float best = -1e37f;
    int at = 0;
    if (n < 1)
        best = 0.0f;
    for (int i = 0; i < n; ++i)
        if (src[i] >= best)
        {
            // With {3, 5, 5} the >= moves the index on to 2, whereas minWithIndex on {5, 3, 3}
            // stays at 1.
            best = src[i];
            at = i;
        }
    *max = best;
    *index = at;
}

void minWithIndex (const float* src, float* min, int* index, int n)
{
    float best = 1e37f;
    int at = 0;
    if (n < 1)
        best = 0.0f;
    for (int i = 0; i < n; ++i)
        if (src[i] < best)
        {
            best = src[i];
            at = i;
        }
    *min = best;
    *index = at;
}

namespace
{
float floatSum (const float* src, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s += src[i];
    return s;
}
} // namespace

void mean (const float* src, float* result, int n)
{
    *result = n < 1 ? 0.0f : floatSum (src, n) / static_cast<float> (n);
}

// Two passes: the mean first, then the squared deviations divided by n - 1. For {1, 3} the mean is
// 2, the squares add up to 2 and the result is sqrt(2 / 1), about 1.414.
void stdDev (const float* src, float* result, int n)
{
    if (n < 2)
    {
        *result = 0.0f;
        return;
    }
    const float m = floatSum (src, n) / static_cast<float> (n);
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s += (src[i] - m) * (src[i] - m);
    *result = std::sqrt (s / static_cast<float> (n - 1));
}

void rms (const float* src, float* result, int n)
{
    if (n < 1)
    {
        *result = 0.0f;
        return;
    }
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s += src[i] * src[i];
    *result = std::sqrt (s / static_cast<float> (n));
}

// A comparison with NaN is false, so src is taken: a NaN in dst is replaced, a NaN in src is
// passed on.
void maxEveryInPlace (float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] > src[i] ? dst[i] : src[i];
}

void addInPlace (float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] + dst[i];
}

void addConstInPlace (float* dst, float value, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = value + dst[i];
}

void subtractInPlace (float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] - src[i];
}

void multiplyInPlace (float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * dst[i];
}

void multiplyConstInPlace (float* dst, float value, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = value * dst[i];
}

void divideInPlace (float* dst, const float* divisor, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] / divisor[i];
}

void addProduct (float* dst, const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i] + dst[i];
}

void absInPlace (float* dst, int n)
{
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, dst + i, sizeof bits);
        // Clearing the sign bit also turns -0 into +0 and leaves a NaN a NaN.
        bits &= 0x7fffffffu;
        std::memcpy (dst + i, &bits, sizeof bits);
    }
}

void expInPlace (float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = std::exp (dst[i]);
}

void sqrtInPlace (float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = std::sqrt (dst[i]);
}

// The replacement is a linear value that still goes through the logarithm: with floor 0.01 and
// replacement 1, an input of 0.001 gives ln 1 = 0. An element equal to the floor is kept.
void lnWithFloor (float* dst, float floor, float replacement, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = std::log (dst[i] < floor ? replacement : dst[i]);
}

void dotProduct (const float* a, const float* b, float* result, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    *result = s;
}

void thresholdLessThanValue (float* dst, float level, float value, int n)
{
    for (int i = 0; i < n; ++i)
        if (dst[i] < level)
            dst[i] = value;
}

void thresholdGreaterThanValue (float* dst, float level, float value, int n)
{
    for (int i = 0; i < n; ++i)
        if (dst[i] > level)
            dst[i] = value;
}

// Values move as bit patterns (memcpy), so NaN payloads and signed zeros survive.
void packFromSplit (float* packed, const float* re, const float* im, int n)
{
    if (n < 2)
        return;
    // re holds n/2 + 1 values and im only n/2 - 1, starting at bin 1, hence im + k - 1. For n = 8
    // the order is re0, re4, re1, im0, re2, im1, re3, im2.
    const int half = n / 2;
    std::memcpy (packed, re, sizeof (float));
    std::memcpy (packed + 1, re + half, sizeof (float));
    for (int k = 1; k < half; ++k)
    {
        std::memcpy (packed + 2 * k, re + k, sizeof (float));
        std::memcpy (packed + 2 * k + 1, im + k - 1, sizeof (float));
    }
}

void unpackToSplit (float* re, float* im, const float* packed, int n)
{
    if (n < 2)
        return;
    const int half = n / 2;
    std::memcpy (re, packed, sizeof (float));
    std::memcpy (re + half, packed + 1, sizeof (float));
    for (int k = 1; k < half; ++k)
    {
        std::memcpy (re + k, packed + 2 * k, sizeof (float));
        std::memcpy (im + k - 1, packed + 2 * k + 1, sizeof (float));
    }
}

void complexAddInPlace (float* dst, const float* src, int pairs)
{
    // Adding is the same for real and complex slots, so pair 0 needs no special case and the
    // active level's addInPlace can run over 2 * pairs floats.
    if (pairs > 0)
        VectorKernelTable::get().addInPlace (dst, src, 2 * pairs);
}

void multiplyPackedInPlace (float* dst, const float* src, int pairs)
{
    if (pairs < 1)
        return;
    // Bins 0 and n/2 are independent real values; a complex product would mix them.
    dst[0] = dst[0] * src[0];
    dst[1] = dst[1] * src[1];
    for (int k = 1; k < pairs; ++k)
    {
        // Both operands are copied first because dst[2 * k] is overwritten before the imaginary
        // part is computed. (1 + 2i)(3 + 4i) gives -5 + 10i.
        const float a = dst[2 * k], b = dst[2 * k + 1];
        const float c = src[2 * k], d = src[2 * k + 1];
        dst[2 * k] = a * c - b * d;
        dst[2 * k + 1] = a * d + c * b;
    }
}

void spareNoOp() {}

void phase (float* dst, const float* src, int pairs)
{
    if (pairs < 1)
        return;
    // Read every source pair before writing its result, so dst may be src.
    for (int k = 1; k < pairs; ++k)
    {
        const float re = src[2 * k], im = src[2 * k + 1];
        const float angle = std::atan2 (im, re);
        dst[k] = angle == -pi ? pi : angle; // (-1, -0) gives pi, as (-1, +0) does
    }
    // Pair 0 has no single complex phase; its slot gets pi whatever the sign of src[0].
    dst[0] = pi;
}

void complexMultiplyAccumulate (float* acc, const float* a, const float* b, int pairs)
{
    if (pairs < 1)
        return;
    acc[0] += a[0] * b[0];
    acc[1] += a[1] * b[1];
    for (int k = 1; k < pairs; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        const float br = b[2 * k], bi = b[2 * k + 1];
        acc[2 * k] += ar * br - ai * bi;
        acc[2 * k + 1] += ai * br + ar * bi;
    }
}

void magnitude (float* dst, const float* src, int pairs)
{
    if (pairs < 1)
        return;
    // Only bin 0 is reported from pair 0; bin n/2 in src[1] has no slot in the result.
    const float dc = std::fabs (src[0]);
    for (int k = 1; k < pairs; ++k)
    {
        const float re = src[2 * k], im = src[2 * k + 1];
        dst[k] = std::sqrt (re * re + im * im);
    }
    dst[0] = dc;
}

// n counts points here, not pairs. The loop skips packed[1], the real bin n/2, whose sign must
// survive; for n = 4 only packed[3] is negated.
void conjugatePacked (float* packed, int n)
{
    if (n < 4)
        return;
    for (int k = 1; k < n / 2; ++k)
        packed[2 * k + 1] = -packed[2 * k + 1];
}

// Subtracts whole turns to bring each angle into (-pi, pi], up to rounding. For 4, y is 7.1416,
// the floor of -1.1366 is -2, and -12.5664 + 7.1416 + 3.1416 gives -2.2832. An input of -pi comes
// out as pi, matching phase.
void wrapPhase (float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float y = src[i] + pi;
        dst[i] = std::floor (y * minusInverseTwoPi) * twoPi + y + pi;
    }
}

void sinCos (float* sinOut, float* cosOut, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // The copy lets src be the same array as either output.
        const float x = src[i];
        sinOut[i] = std::sin (x);
        cosOut[i] = std::cos (x);
    }
}

int realIndex (int k) { return 2 * k; }
int imagIndex (int k) { return 2 * k + 1; }
} // namespace GenericVectorOps
