#include "engine/stretch/vocoder/ExpandedRise.h"

#include "engine/stretch/vocoder/RiseLift.h"

#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>

namespace ExpandedRise
{
namespace
{
/// What an envelope of `frame` from `from` is read against: the frame's largest magnitude, or 0
/// where none can be kept (blocks under a frame, `from` outside the frame). `blockLength` takes
/// n / blocks.
float envelopeScale (int& blockLength, const float* frame, int n, int from)
{
    const int b = n / blocks;
    blockLength = b;
    if (b < 1 || from < 0 || from >= n)
        return 0.0f;
    return largestMagnitude (frame, n);
}
} // namespace

int keepEnvelope (float* envelope, int& blockLength, const float* frame, int n, int from)
{
    const float largest = envelopeScale (blockLength, frame, n, from);
    if (! (largest > 0.0f))
        return 0;
    const int b = blockLength;
    float top = 0.0f;
    int j = 0;
    for (int start = from; start < n && j < blocks; start += b, ++j)
    {
        for (int i = start; i < std::min (n, start + b); ++i)
            top = std::max (top, std::fabs (frame[i]));
        envelope[j] = top / largest;
    }
    return j;
}

int keepRunningEnvelope (float* envelope, const float* magnitude, int n, int from)
{
    if (from < 0 || from >= n)
        return 0;
    const float largest = largestMagnitude (magnitude, n);
    if (! (largest > 0.0f))
        return 0;
    float top = 0.0f;
    for (int i = from; i < n; ++i)
    {
        top = std::max (top, magnitude[i]);
        envelope[i - from] = top / largest;
    }
    return n - from;
}

int keepBlockEnvelope (float* envelope, const float* frame, int n, int from)
{
    float perBlock[blocks];
    int b = 0;
    const int count = keepEnvelope (perBlock, b, frame, n, from);
    if (count == 0)
        return 0;
    for (int i = 0; i < n - from; ++i)
        envelope[i] = perBlock[std::min (count - 1, i / b)];
    return n - from;
}

int reachesFullAt (const float* frame, int n, int from, float largest)
{
    // A step's first cycles peak a little under the frame's largest sample (crests fall between
    // samples, partials beat): its full level is taken a tenth under that.
    constexpr float fullShare = 0.9f;
    int i = std::max (0, std::min (n, from));
    const int first = i;
    while (i < n && std::fabs (frame[i]) < fullShare * largest)
        ++i;
    return i - first;
}

// From the vector kernels' largest and smallest sample: the rise tests ask it of a whole frame
// every other hop, and a loop over magnitudes cannot run wide.
float largestMagnitude (const float* frame, int n)
{
    if (n <= 0)
        return 0.0f;
    float top = 0.0f, bottom = 0.0f;
    int at = 0;
    const VectorKernelTable& vk = VectorKernelTable::get();
    vk.maxWithIndex (frame, &top, &at, n);
    vk.minWithIndex (frame, &bottom, &at, n);
    return std::max (top, -bottom);
}

float level (const float* envelope, int frames, float fromStart)
{
    if (! (fromStart > 0.0f))
        return 0.0f;
    return fromStart < static_cast<float> (frames) ? envelope[static_cast<int> (fromStart)] : 1.0f;
}

float ramp (int blockLength, float fromStart)
{
    return std::max (0.0f, std::min (1.0f, fromStart / static_cast<float> (std::max (1, blockLength))));
}

int gains (const Rise& r, float* out, int count)
{
    const int n = r.frameLength, half = n / 2, s = r.synthesisHop, a = r.analysisHop;
    int lastOff = 0;
    const auto levelAt = [&r] (float fromStart) { return level (r.envelope, r.envelopeFrames, fromStart); };
    for (int g = 0; g < count; ++g)
    {
        // The place, in output frames from the rise's frame centre, and the frames that hold it:
        // the frame k hops on holds its input k analysis hops on at k synthesis hops on.
        const int t = g - half;
        const float total = RiseLift::summedProducts (r.windowProduct, n, s, g);
        float held = 0.0f;
        for (int k = std::max (0, (g - n) / s + 1); k * s <= g; ++k)
        {
            const int at = g - k * s;
            if (at >= n)
                continue;
            const int frame = k / r.repeats;
            const float fromStart = static_cast<float> (t - k * s + frame * a - r.start);
            const float own = frame == 0 ? 1.0f : ramp (r.blockLength, fromStart);
            held += r.windowProduct[at] * levelAt (fromStart) * own;
        }
        const float speed = static_cast<float> (a) / static_cast<float> (s * r.repeats);
        const float wanted = levelAt (static_cast<float> (t) * speed - static_cast<float> (r.start));
        const float gain = RiseLift::holds (held) ? RiseLift::gain (total, wanted, held) : 1.0f;
        out[g] = gain;
        if (RiseLift::lifts (gain))
            lastOff = g + 1;
    }
    return lastOff;
}

void holdCascadeStep (const CascadeStep& step, float* window, float* total, float* held)
{
    const int n = step.frameLength, half = n / 2, a = step.analysisHop, s = step.synthesisHop, repeats = step.repeats;
    if (a <= 0 || s <= 0 || repeats <= 0)
        return;
    constexpr float fullLevel = 1.0f;  // a step holds its whole level from its edge on
    const int block = std::max (1, n / blocks);
    const float* product = step.windowProduct;
    const VectorKernelTable& vk = VectorKernelTable::get();
    // The hops d hops from this one that cover each place, and from where each holds the step
    // (its start in its own analysis, an analysis hop further back for each frame on).
    vk.zero (total, n);
    vk.zero (held, n);
    const int reach = (n - 1) / s;
    for (int d = -reach; d <= reach; ++d)
    {
        const int shift = d * s, from = std::max (0, shift), to = std::min (n, n + shift);
        const int r = step.repeat + d;
        const int frames = r >= 0 ? r / repeats : -((repeats - 1 - r) / repeats);
        const int start = half + step.start - frames * a + shift;
        const int own = std::max (from, std::min (to, start)), full = std::max (own, std::min (to, start + block));
        vk.addInPlace (total + from, product + from - shift, to - from);
        for (int i = own; i < full; ++i)
            held[i] += product[i - shift] * static_cast<float> (i - start) / static_cast<float> (block);
        if (full < to)
            vk.addInPlace (held + full, product + full - shift, to - full);
    }
    // Output frames from the hop's centre to where the step belongs: its start times the whole
    // factor from its analysed frame's centre, less the repeats before this one.
    const float place = static_cast<float> (static_cast<double> (step.start) * repeats * s / a - static_cast<double> (step.repeat) * s);
    const float first = std::max (static_cast<float> (step.start), place);
    const int from = std::max (0, std::min (n, half + static_cast<int> (std::ceil (first))));
    vk.zero (window, from);
    for (int i = from; i < n; ++i)
    {
        const float u = static_cast<float> (i - half);
        const float edge = u < first + static_cast<float> (block) ? ramp (block, u - static_cast<float> (step.start)) * ramp (block, u - place) : 1.0f;
        const float gain = RiseLift::holds (held[i]) ? RiseLift::gain (total[i], fullLevel, held[i]) : 1.0f;
        window[i] *= edge * gain;
    }
}
} // namespace ExpandedRise
