/*
 * Copies a sample block, limiting each value independently.
 */
#include "engine/stretch/SampleGuard.h"

namespace SampleGuard
{
void copyGuardedSamples (float* dst, const float* src, int n)
{
    // Zero or negative n writes nothing.
    for (int i = 0; i < n; ++i)
        dst[i] = guardedSample (src[i]);
}
} // namespace SampleGuard
