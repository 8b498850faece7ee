/*
 * Runs two one-coefficient recurrences over sample blocks, each keeping one past sample between
 * calls, so a stream may be split anywhere.
 */
#include "engine/stretch/filters/CSimpleFilters.h"

#include <cmath>
#include <new>

namespace
{
// Added to every output sample, so the recursion's decay never reaches denormals.
constexpr float denormalOffset = 1e-24f;
} // namespace

void CSimpleFIRFilter::process (const float* in, float* out, int n)
{
    // For |c| up to 1 the two weights' magnitudes sum to 1, so peaks don't grow: c = -0.5 gives
    // 0.5 and -0.5.
    const float direct = 1.0f - std::fabs (coefficient);
    for (int i = 0; i < n; ++i)
    {
        // Copied before out[i] is written, so in and out may be the same buffer.
        const float x = in[i];
        out[i] = direct * x + coefficient * previousInput;
        previousInput = x;
    }
}

void CSimpleIIRFilter::process (const float* in, float* out, int n)
{
    // Gives unity gain at DC: with c = -0.9, a steady 1 settles at 0.1 / (1 - 0.9) = 1.
    const float direct = 1.0f + coefficient;
    for (int i = 0; i < n; ++i)
    {
        previousOutput = direct * in[i] - coefficient * previousOutput + denormalOffset;
        out[i] = previousOutput;
    }
}

template <typename Filter>
static EngineStatus createFilter (Filter** out, float c)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    try
    {
        *out = new Filter (c);
        return EngineStatus::Ok;
    }
    catch (const std::bad_alloc&)
    {
        // *out is still null here, as the throw skipped the assignment.
        return EngineStatus::OutOfMemory;
    }
}

EngineStatus createSimpleFIRFilter (CSimpleFIRFilter** out, float c) { return createFilter (out, c); }
EngineStatus createSimpleIIRFilter (CSimpleIIRFilter** out, float c) { return createFilter (out, c); }
