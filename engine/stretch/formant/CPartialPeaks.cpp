#include "engine/stretch/formant/CPartialPeaks.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A partial stands out of the valleys on both sides by the prominence. Where a stronger partial's
// leakage meets a flat spectrum (a click's, beside a steady tone) the two ripple as their
// phases turn against each other from bin to bin, and the ripple stands out that far wherever
// the leakage lies within a factor r = (sqrt 2 - 1) / (sqrt 2 + 1), about 0.17, of the flat
// level either way. Its peaks then read at most 1 + 1 / r times the leakage, and as much times
// the flat level.
constexpr float peakProminence = CPartialPeaks::peakProminence;
constexpr float interferenceMargin = 1.0f + (peakProminence + 1.0f) / (peakProminence - 1.0f);
// Within this distance of 1/2 bin the window's formula is 0/0; its limit there is pi/4.
constexpr double singularDistance = 1e-9;
// Places of a partial tried across its bin, 1/16 of a bin apart: fine enough for bounds that
// change smoothly with the place.
constexpr int placesPerBin = 16;
// A bin and the one beside it lie within a partial's own lobe: nothing there is leakage.
constexpr int lobeReach = 2;

// The sine window's spectrum at `nu` bins from a partial, against its value at the partial.
double sineWindowAt (double nu)
{
    const double d = 1.0 - 4.0 * nu * nu;
    if (std::fabs (d) < singularDistance)
        return pi / 4.0;
    return std::fabs (std::cos (pi * nu) / d);
}

// The lobe magnitude (power over three bins) `centre` bins from a partial.
double lobeAt (double centre)
{
    double power = 0.0;
    for (int i = -1; i <= 1; ++i)
        power += sineWindowAt (centre + i) * sineWindowAt (centre + i);
    return std::sqrt (power);
}
} // namespace

CPartialPeaks::CPartialPeaks (int bins) : size (std::max (1, bins)) {}

void CPartialPeaks::init()
{
    leakage.allocate (1, size, true);
    interference.allocate (1, size, true);
    candidates.allocate (1, size, true);
    kept.allocate (1, size, true);
    stack.allocate (1, size, true);

    // The partial lies anywhere within half a bin of its peak bin. Its own lobe magnitude there
    // is the least it reads, its leakage the most, and the table falls with distance, so that
    // a search for the leakage at a bin may stop at the first peak too far off to reach it.
    // The plain magnitudes' table holds the same for the peak bin alone.
    constexpr int offsets = placesPerBin;
    float* table = leakage[0];
    float* plain = interference[0];
    for (int d = 0; d < size; ++d)
    {
        double own = HUGE_VAL, leak = 0.0, ownPlain = HUGE_VAL, leakPlain = 0.0;
        for (int o = 0; o <= offsets; ++o)
        {
            const double offset = -0.5 + static_cast<double> (o) / offsets;
            own = std::min (own, lobeAt (offset));
            leak = std::max (leak, lobeAt (d - offset));
            ownPlain = std::min (ownPlain, sineWindowAt (offset));
            leakPlain = std::max (leakPlain, sineWindowAt (d - offset));
        }
        table[d] = d < lobeReach ? 1.0f : static_cast<float> (std::min (1.0, leak / own));
        plain[d] = d < lobeReach ? 1.0f : static_cast<float> (std::min (1.0, leakPlain / ownPlain));
    }
    for (int d = size - 2; d >= 0; --d)
    {
        table[d] = std::max (table[d], table[d + 1]);
        plain[d] = std::max (plain[d], plain[d + 1]);
    }
    for (int d = 0; d < size; ++d)
        plain[d] *= interferenceMargin;
    this->table = table;
}


// A peak: at or above the floor and above zero, not below the bin before it, above the bin
// after it. Bins are tested without a branch: in a noisy spectrum whether a bin is a peak is a
// coin toss the processor cannot foresee.
int CPartialPeaks::collectPeaks (const float* m, float floor)
{
    int* out = candidates[0];
    const auto isPeak = [m, floor, last = size - 1] (int k) {
        const bool loud = m[k] >= floor && m[k] > 0.0f;
        const bool rising = k == 0 || ! (m[k] < m[k - 1]);
        const bool falling = k == last || ! (m[k] <= m[k + 1]);
        return loud && rising && falling;
    };
    int count = 0;
    if (size < 3)
    {
        for (int k = 0; k < size; ++k)
            if (isPeak (k))
                out[count++] = k;
        return count;
    }
    count = isPeak (0) ? 1 : 0;
    out[0] = 0;
    // Four bins at a time, then the rest one by one. The negated comparisons hold for a NaN.
    int k = 1;
    const __m128 least = _mm_set1_ps (floor), zero = _mm_setzero_ps();
    for (; k + 5 <= size; k += 4)
    {
        const __m128 v = _mm_loadu_ps (m + k);
        const __m128 loud = _mm_and_ps (_mm_cmpge_ps (v, least), _mm_cmpgt_ps (v, zero));
        const __m128 top = _mm_and_ps (_mm_cmpnlt_ps (v, _mm_loadu_ps (m + k - 1)), _mm_cmpnle_ps (v, _mm_loadu_ps (m + k + 1)));
        for (int found = _mm_movemask_ps (_mm_and_ps (loud, top)); found != 0; found &= found - 1)
            out[count++] = k + __builtin_ctz (static_cast<unsigned> (found));
    }
    for (; k < size - 1; ++k)
    {
        const float v = m[k];
        const int peak = static_cast<int> (v >= floor) & static_cast<int> (v > 0.0f) & static_cast<int> (! (v < m[k - 1]))
                         & static_cast<int> (! (v <= m[k + 1]));
        out[count] = k;
        count += peak;
    }
    if (isPeak (size - 1))
        out[count++] = size - 1;
    return count;
}

// One sweep in `direction` (+1 upwards, -1 downwards) over the peaks `from` (ascending bins):
// keeps those that stand above the leakage of the stronger peaks already passed. The stack
// holds the passed peaks that may still be the strongest leakage ahead: a peak at least as
// strong as one before it, and closer to every bin ahead, hides that one for good.
int CPartialPeaks::dropLeakage (const float* m, const int* from, int count, int* to, int direction, float strongest)
{
    int* held = stack[0];
    int depth = 0, keptCount = 0;
    for (int i = 0; i < count; ++i)
    {
        const int k = from[direction > 0 ? i : count - 1 - i];
        bool buried = false;
        for (int s = depth - 1; s >= 0 && ! buried; --s)
        {
            const float reach = leakageAt (k - held[s]);
            if (strongest * reach < m[k])
                break;
            buried = m[held[s]] * reach > m[k];
        }
        if (buried)
            continue;
        while (depth > 0 && m[held[depth - 1]] <= m[k])
            --depth;
        held[depth++] = k;
        to[keptCount++] = k;
    }
    if (direction < 0)
        std::reverse (to, to + keptCount);
    return keptCount;
}

int CPartialPeaks::find (const float* magnitude, float floor)
{
    const int count = collectPeaks (magnitude, floor);
    if (count == 0)
        return 0;
    float strongest = 0.0f;
    int at = 0;
    VectorKernelTable::get().maxWithIndex (magnitude, &strongest, &at, size);
    const int upwards = dropLeakage (magnitude, candidates[0], count, kept[0], 1, strongest);
    std::copy_n (kept[0], upwards, candidates[0]);
    return dropLeakage (magnitude, candidates[0], upwards, kept[0], -1, strongest);
}

// A peak under both bounds may be such a ripple and is not counted as a partial. The flat level
// keeps a harmonic tone's weak partials: far from its strongest one, the leakage bound lies
// low enough to take a steep tone's upper partials, but they stand well above the frame's
// median, its valleys.
int CPartialPeaks::dropInterference (const float* magnitude, int* bins, int count, float flat)
{
    count = std::max (0, std::min (count, size));
    const int strongest = strongestOf (magnitude, bins, count);
    int keptCount = 0;
    for (int i = 0; i < count; ++i)
    {
        const int k = bins[i];
        const float reach = interference[0][std::min (std::abs (k - strongest), size - 1)];
        if (k == strongest || magnitude[k] >= magnitude[strongest] * reach || magnitude[k] >= interferenceMargin * flat)
            bins[keptCount++] = k;
    }
    return keptCount;
}

int CPartialPeaks::strongestOf (const float* magnitude, const int* bins, int count) const
{
    int strongest = -1;
    for (int i = 0; i < count; ++i)
        if (strongest < 0 || magnitude[bins[i]] > magnitude[strongest])
            strongest = bins[i];
    return strongest;
}

// A partial whose level steps within the frame leaks as the step does, on a spectrum that falls
// with the distance instead of its square (the window's own, which the tables hold): as a tone
// starts after silence, the ripples of that spectrum far above it read as peaks 60 to 80 dB
// below it, beyond the reach of the window's leakage.
int CPartialPeaks::dropStepLeakage (const float* magnitude, int* bins, int count, int strongest, float step) const
{
    count = std::max (0, std::min (count, size));
    if (! (step > 0.0f) || strongest < 0)
        return count;
    int keptCount = 0;
    for (int i = 0; i < count; ++i)
    {
        const int k = bins[i];
        const double turn = std::sin (pi * std::abs (k - strongest) / (2.0 * size));
        if (k == strongest || static_cast<double> (magnitude[k]) * turn >= step)
            bins[keptCount++] = k;
    }
    return keptCount;
}
