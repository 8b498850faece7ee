/*
 * Resamples blocks of multichannel audio by stepping a fractional read position through a
 * per-channel history. Each call copies its input behind the three frames carried from the
 * previous block, interpolates until the position leaves the block, then carries the last three
 * frames and the remaining position over to the next call. The history exists only after a
 * successful init; until then process writes nothing and returns 0.
 */
#include "engine/stretch/filters/CFastResample.h"

#include "engine/foundation/EngineAllocation.h"
#include "engine/foundation/EngineStatus.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr int historyFront = 4;  // floats in front of index 0 of every channel
// The frames before the read index that the cubic reads (y(-3) to y(-1)), carried to the next block.
constexpr int carriedFrames = 3;
}

// Any interpolation other than cubicInterpolation gives straight lines between frames. No history
// is allocated here.
CFastResample::CFastResample (int numChannels, int initialCapacity, int interpolation)
    : channels (numChannels), capacity (initialCapacity), hermite (interpolation == cubicInterpolation)
{
    initVectorLibrary (-1);
}

CFastResample::~CFastResample() { releaseHistory(); }

void CFastResample::releaseHistory()
{
    if (history == nullptr)
        return;
    // The stored pointers lie historyFront floats into their blocks, so the start of the
    // allocation has to be restored before freeing.
    for (int c = 0; c < channels; ++c)
        if (history[c] != nullptr)
            engineFree (history[c] - historyFront);
    engineFree (history);
    history = nullptr;
}

// Replaces any earlier history with a silent one but leaves the read position alone, which reset
// returns to zero.
int CFastResample::init (int newCapacity)
{
    releaseHistory();
    if (channels < 1 || newCapacity < 1)
        return toInt (EngineStatus::OutOfMemory);
    capacity = newCapacity;
    try
    {
        history = static_cast<float**> (engineAllocate (sizeof (float*) * static_cast<size_t> (channels), 8));
        // Nulled before the first block is allocated, so that releaseHistory can tell which blocks
        // exist if a later allocation throws.
        for (int c = 0; c < channels; ++c)
            history[c] = nullptr;
        for (int c = 0; c < channels; ++c)
        {
            const size_t floats = static_cast<size_t> (capacity) + historyFront;
            auto* block = static_cast<float*> (engineAllocate (sizeof (float) * floats, 16));
            std::memset (block, 0, sizeof (float) * floats);
            history[c] = block + historyFront;
        }
    }
    catch (const std::bad_alloc&)
    {
        releaseHistory();
        return toInt (EngineStatus::OutOfMemory);
    }
    return 0;
}

void CFastResample::reset()
{
    position = 0.0;
    readIndex = 0;
    fraction = fraction2 = fraction3 = 0.0f;
    h00 = h10 = h11 = h01 = 0.0f;
    if (history == nullptr)
        return;
    for (int c = 0; c < channels; ++c)
        for (int j = -carriedFrames; j <= 0; ++j)
            history[c][j] = 0.0f;
}

// Sets the cubic Hermite weights for fraction t: h00 and h01 weigh the two frames and add up to 1,
// h10 and h11 weigh their slopes. At t = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
void CFastResample::setFraction (float t)
{
    fraction = t;
    fraction2 = t * t;
    fraction3 = fraction2 * t;
    h00 = 2.0f * fraction3 - 3.0f * fraction2 + 1.0f;
    h10 = fraction3 - 2.0f * fraction2 + t;
    h01 = 3.0f * fraction2 - 2.0f * fraction3;
    h11 = fraction3 - fraction2;
}

int CFastResample::process (float** in, int frames, float** out, float step)
{
    if (history == nullptr || in == nullptr || out == nullptr)
        return 0;
    if (! std::isfinite (step) || ! (step > 0.0f) || frames < 0 || frames > capacity)
        return 0;

    // The whole input is copied before any output is written, so out may be in.
    for (int c = 0; c < channels; ++c)
        std::memmove (history[c], in[c], sizeof (float) * static_cast<size_t> (frames));

    // The loop works on locals: kept in members, the weights and the read position would be
    // stored and loaded again around every output sample (an output may alias a member).
    int k = 0;
    double at = position;
    int index = readIndex;
    float t = fraction;
    while (index < frames)
    {
        const float t2 = t * t, t3 = t2 * t;
        const float w00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
        const float w10 = t3 - 2.0f * t2 + t;
        const float w01 = 3.0f * t2 - 2.0f * t3;
        const float w11 = t3 - t2;
        // The spline runs from y(-2) to y(-1) of the read index: two frames of delay.
        for (int c = 0; c < channels; ++c)
        {
            const float* y = history[c] + index;
            if (hermite)
            {
                const float slope0 = (y[-1] - y[-3]) * 0.5f;
                const float slope1 = (y[0] - y[-2]) * 0.5f;
                out[c][k] = w00 * y[-2] + w10 * slope0 + w01 * y[-1] + w11 * slope1;
            }
            else
            {
                out[c][k] = y[-2] + t * (y[-1] - y[-2]);
            }
        }
        // With a step of 1.5 and 4 frames from position 0, outputs are made at 0, 1.5 and 3; the
        // position then stands at 4.5 and the next block starts at 0.5.
        at += static_cast<double> (step);
        index = static_cast<int32_t> (at);
        t = static_cast<float> (at - index);
        ++k;
    }
    position = at;
    readIndex = index;
    setFraction (t);

    // Rebased to the next block's first frame; the fraction is unaffected because a whole number
    // is subtracted. After a large step the position may still lie beyond the next block, which
    // then yields no output.
    position -= frames;
    // A block shorter than three frames keeps part of the old carry: with 1 frame, indices -2 to 0
    // move to -3 to -1. The ranges overlap, hence memmove.
    for (int c = 0; c < channels; ++c)
        if (frames >= carriedFrames)
            std::memmove (history[c] - carriedFrames, history[c] + frames - carriedFrames, sizeof (float) * carriedFrames);
        else
            std::memmove (history[c] - carriedFrames, history[c] - carriedFrames + frames, sizeof (float) * carriedFrames);
    readIndex = static_cast<int32_t> (position);
    return k;
}
