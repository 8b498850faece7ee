#include "engine/stretch/psola/CPSOLASynthesisPrivate.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PSOLASynthForPliventaProV3
{
namespace
{
// Cross-fades of grains this alike (twice one less their correlation) add in level.
constexpr float likeEnough = 0.1f;
// Points per half of a plain grain at which its levelling is worked out: it reads at the input's
// speed, and half as many points halve the levelling's work.
constexpr int plainRiseGainPoints = 16;
// A transient grain fades in over this share (one over it) of the lead in front of its mark, the
// rest read unwindowed so that the attack stays whole; a lead shorter than this many frames
// fades in at once.
constexpr int transientFadeShare = 16, shortestFadedLead = 32;
} // namespace

/// src[0, count) as the grain reads it: itself, or the waveform grainFraction of a frame
/// later (filtered into a scratch row when it fits).
const float* CPSOLASynthesis::grainRead (const float* src, int count)
{
    if (grainTaps == nullptr || count > grainScratchLength)
        return src;
    int j = 0;
#if defined(__GNUC__)
    // Four outputs at a time, all eight taps in registers.
    static_assert (fractionTapCount == 8, "the loop below sums eight taps");
    typedef float Four __attribute__ ((vector_size (16)));
    const auto load = [] (const float* q) {
        Four v;
        std::memcpy (&v, q, sizeof v);
        return v;
    };
    const float h0 = grainTaps[0], h1 = grainTaps[1], h2 = grainTaps[2], h3 = grainTaps[3];
    const float h4 = grainTaps[4], h5 = grainTaps[5], h6 = grainTaps[6], h7 = grainTaps[7];
    for (; j + 4 <= count; j += 4)
    {
        // The sums in the order of readGrain, so that a grain reads alike throughout.
        const float* p = src + j - (fractionTapCount / 2 - 1);
        const Four r = ((h0 * load (p) + h4 * load (p + 4)) + (h1 * load (p + 1) + h5 * load (p + 5)))
                       + ((h2 * load (p + 2) + h6 * load (p + 6)) + (h3 * load (p + 3) + h7 * load (p + 7)));
        std::memcpy (grainScratch + j, &r, sizeof r);
    }
#endif
    for (; j < count; ++j)
        grainScratch[j] = readGrain (src, j);
    return grainScratch;
}

/// The window's weights over a grain's first `count` frames, a window frame every `step`
/// (their complements to 1 when `falling`), worked out once for all channels; null when
/// they do not fit the scratch row.
const float* CPSOLASynthesis::grainWindow (int count, double step, bool falling)
{
    if (count <= 0 || count > grainScratchLength)
        return nullptr;
    for (int j = 0; j < count; ++j)
    {
        const float w = windowAt (j, step);
        grainWeights[j] = falling ? 1.0f - w : w;
    }
    return grainWeights;
}

/// src[j], or the waveform grainFraction of a frame after it.
float CPSOLASynthesis::readGrain (const float* src, int j) const
{
    if (grainTaps == nullptr)
        return src[j];
    // Four running sums: one long chain of additions would be bound by their latency.
    const float* p = src + j - (fractionTapCount / 2 - 1);
    const float* h = grainTaps;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int t = 0; t < fractionTapCount; t += 4)
    {
        s0 += h[t] * p[t];
        s1 += h[t + 1] * p[t + 1];
        s2 += h[t + 2] * p[t + 2];
        s3 += h[t + 3] * p[t + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

float CPSOLASynthesis::interpolate (const float* src, double t) const
{
    const double whole = std::floor (t);
    long i = static_cast<long> (whole);
    long f = static_cast<long> (std::floor ((t - whole) * 32768.0 + 0.5));
    if (f >= 32768)
    {
        ++i;
        f = 0;
    }
    constexpr long perRow = 32768 / phaseRowCount;
    const long r = f / perRow;
    const float* from = src + i - rowLeft + 1;
    const float* row = phaseRows + r * maxInterpolationTaps;
    const float* rowStep = phaseRowSteps + r * maxInterpolationTaps;
    const float w = static_cast<float> (f - r * perRow) * (1.0f / perRow);
    float at = 0.0f, towards = 0.0f;
    int k = 0;
#if defined(__GNUC__)
    // Rows are a few dozen taps: four lanes inline beat a call to the general dot product,
    // which is built for long arrays.
    typedef float Four __attribute__ ((vector_size (16)));
    const auto load = [] (const float* q) {
        Four v;
        std::memcpy (&v, q, sizeof v);
        return v;
    };
    Four sumAt = {}, sumTowards = {};
    for (; k + 4 <= rowLength; k += 4)
    {
        const Four x = load (from + k);
        sumAt += x * load (row + k);
        sumTowards += x * load (rowStep + k);
    }
    at = (sumAt[0] + sumAt[1]) + (sumAt[2] + sumAt[3]);
    towards = (sumTowards[0] + sumTowards[1]) + (sumTowards[2] + sumTowards[3]);
#endif
    for (; k < rowLength; ++k)
    {
        at += from[k] * row[k];
        towards += from[k] * rowStep[k];
    }
    return at + w * towards;
}

// Whether channel `channel` is quiet over the source frames from `from` to `to` (mean square).
bool CPSOLASynthesis::quietInFront (int channel, long from, long to) const
{
    from = std::max (from, static_cast<long> (-headroom));
    if (to <= from)
        return true;
    float e = 0.0f;
    VectorKernelTable::get().dotProduct (source[channel] + from, source[channel] + from, &e, static_cast<int> (to - from));
    return e < quietEnergy * static_cast<float> (to - from);
}

// A grain read at the input's speed (formants kept): its rising half added over the falling half
// of the grain before, then its falling half written up to the next grain.
void CPSOLASynthesis::renderPlainGrain (int a, int b, int length, int centre)
{
    if (pitch < 1.0f)
        a = std::min (roundHalfUp (a * static_cast<double> (pitch)), a);
    addPlainRise (a, centre);
    outputReady = nextGrainCentre;
    writePlainFall (std::min (b, length), length, centre);
}

// A levelled grain's lift at frame j of `count`; 1 (the window alone) where there are no gains.
float CPSOLASynthesis::plainLift (const float* gains, int count, int j) const
{
    return gains != nullptr ? liftAt (gains, count, j, plainRiseGainPoints) : 1.0f;
}

// The rising half, `a` frames up to the grain's place, read from `a` frames in front of the mark
// (or, for a repeated onset, from the mark on).
void CPSOLASynthesis::addPlainRise (int a, int centre)
{
    const int reach = grainTaps != nullptr ? fractionTapCount / 2 : 0;
    const int start = nextGrainCentre - a;
    const int riseFrom = repeatedOnset ? centre : centre - a;
    riseLevelled = false;
    if (! (a > 0 && start >= -headroom && sourceReadable (std::min (riseFrom, centre - a) - reach, riseFrom + a + reach)))
        return;
    const double standsFrom = inputPos - (sourceEnd - sourceFill);
    // Only where a channel is quiet in front of the sound's start: a sound under it goes on there.
    const auto riseIn = [&] (int c) { return repeatedOnset && ! quietInFront (c, soundStart - a, soundStart) ? centre - a : riseFrom; };
    float lift[plainRiseGainPoints + 1];
    const double step = windowStep (a);
    const int n = std::min (a, outputRoom (start));
    // Over a fade the grain before was levelled as this one is: their cross-fade holds the level
    // wanted, and what the grain reads counts where it lies, not at the higher crest about it.
    const bool asRead = levelReadWhereItLies();
    const bool lifted = levelledGrains > 0
                        && (asRead ? riseGains (lift, n, riseFrom + grainFraction, 1.0,
                                                standsFrom - a * static_cast<double> (inverseStretch), inverseStretch,
                                                false, plainRiseGainPoints)
                                   : riseGains (lift, n, riseFrom + grainFraction, 1.0,
                                                standsFrom - a * static_cast<double> (inverseStretch), inverseStretch,
                                                true, plainRiseGainPoints, start, step));
    riseLevelled = lifted;
    // Where the weights fit their row, so does the grain's read (grainRead): each channel
    // adds its products on the vector kernel, as the loops below would.
    const float* weights = grainWindow (n, step, false);
    for (int c = 0; c < channels; ++c)
    {
        const float* src = source[c] + riseIn (c);
        float* dst = output[c] + start;
        const float* read = grainRead (src, n);
        const bool direct = read != src || grainTaps == nullptr;
        if (weights != nullptr && ! lifted)
            VectorKernelTable::get().addProduct (dst, weights, read, n);
        else
            for (int j = 0; j < n; ++j)
                dst[j] += windowAt (j, step) * plainLift (lifted ? lift : nullptr, n, j) * (direct ? read[j] : readGrain (src, j));
    }
}

// The falling half, `m` frames from the mark on, written from the grain's place; the output up to
// the next grain's place after it is cleared for that grain's rising half.
void CPSOLASynthesis::writePlainFall (int m, int length, int centre)
{
    const int reach = grainTaps != nullptr ? fractionTapCount / 2 : 0;
    const int gapEnd = length + 1;
    const int room = outputRoom (outputReady);
    const int mm = std::min (m, room);
    const double step = windowStep (m);
    const bool readable = sourceReadable (centre - reach, centre + m + reach);
    const float* weights = readable ? grainWindow (mm, step, true) : nullptr;
    float lift[plainRiseGainPoints + 1];
    const bool levelled = readable && levelledGrains > 0
                          && fallMeetsRise (lift, plainRiseGainPoints,
                                            riseGains (lift, mm, centre + grainFraction, 1.0, inputPos - (sourceEnd - sourceFill),
                                                       inverseStretch, ! levelReadWhereItLies(), plainRiseGainPoints));
    for (int c = 0; c < channels; ++c)
    {
        const float* src = source[c] + centre;
        float* dst = output[c] + outputReady;
        const float* read = readable ? grainRead (src, mm) : src;
        const bool direct = read != src || grainTaps == nullptr;
        if (weights != nullptr && ! levelled)
        {
            std::copy_n (read, mm, dst);
            VectorKernelTable::get().multiplyInPlace (dst, weights, mm);
        }
        else if (readable)
            for (int j = 0; j < mm; ++j)
                dst[j] = (1.0f - windowAt (j, step)) * plainLift (levelled ? lift : nullptr, mm, j) * (direct ? read[j] : readGrain (src, j));
        else
            std::fill_n (dst, mm, 0.0f);
        std::fill (dst + mm, dst + std::max (mm, std::min (gapEnd, room)), 0.0f);
    }
    nextGrainCentre = outputReady + std::min (length, room);
}

// A grain resampled by the pitch (formants move with it): its rising half cross-faded with the
// falling half of the grain before, then its falling half written up to the next grain.
void CPSOLASynthesis::renderResampledGrain (int a, int length, int centre)
{
    addResampledRise (a, centre);
    outputReady = nextGrainCentre;
    writeResampledFall (length, centre);
}

void CPSOLASynthesis::addResampledRise (int a, int centre)
{
    const double p = pitch;
    const int aScaled = roundHalfUp (a * p);
    // Taps reach the filter's zero crossings either side, each max(1, p) source frames wide.
    const long reach = interpolationReach (p);
    const int start = nextGrainCentre - a;
    // The rising half reads a frames at a step of p up to the mark, where the falling half takes
    // on: from a * p in front of it exactly, a fraction of a frame where the pitch leaves one, so
    // that the two halves meet without a step.
    const double riseFrom = repeatedOnset ? 0.0 : -a * p;
    riseLevelled = false;
    if (! (a > 0 && start >= -headroom
           && sourceReadable (centre - aScaled - reach, centre + static_cast<long> (riseFrom + a * p) + reach)))
        return;
    // Only where a channel is quiet in front of the sound's start: a sound under it goes on there.
    const auto riseIn = [&] (int c) { return repeatedOnset && ! quietInFront (c, soundStart - aScaled, soundStart) ? -a * p : riseFrom; };
    const double step = windowStep (a);
    const int n = std::min (a, outputRoom (start));
    // Unlike grains add in power: the cross-fade's level is lifted by what the two lose there.
    const float unlike = 2.0f * (1.0f - crossfadeCoherence);
    const double standsFrom = inputPos - (sourceEnd - sourceFill) - a * static_cast<double> (inverseStretch);
    float lift[riseGainPoints + 1];
    // The lift's level points stay on the whole frame nearest the rise's start: the level
    // reader takes whole frames, and where a note starts a point moved by the fraction reads
    // the quiet in front of the first crest and lifts the grain's lead into a pre-echo.
    const bool lifted = levelledGrains > 0
                        && riseGains (lift, n, centre + grainFraction + (repeatedOnset ? 0 : -aScaled), p, standsFrom,
                                      inverseStretch);
    riseLevelled = lifted;
    for (int c = 0; c < channels; ++c)
        crossfadeResampled (output[c] + start, source[c], centre + grainFraction + riseIn (c), n, step,
                            lifted ? lift : nullptr, unlike);
}

// One channel's rising half over the `n` output frames at `dst`, read from `from` in `src`, lifted
// by `lift` unless it is null.
void CPSOLASynthesis::crossfadeResampled (float* dst, const float* src, double from, int n, double step, const float* lift,
                                          float unlike) const
{
    const double p = pitch;
    if (lift != nullptr)
        for (int j = 0; j < n; ++j)
        {
            const float e = windowAt (j, step);
            const float mixed = dst[j] * (1.0f - e) + e * gain * liftAt (lift, n, j) * interpolate (src, from + j * p);
            dst[j] = unlike > likeEnough ? mixed / std::sqrt (1.0f - unlike * e * (1.0f - e)) : mixed;
        }
    else if (unlike > likeEnough)
        for (int j = 0; j < n; ++j)
        {
            const float e = windowAt (j, step);
            const float mixed = dst[j] * (1.0f - e) + e * gain * interpolate (src, from + j * p);
            dst[j] = mixed / std::sqrt (1.0f - unlike * e * (1.0f - e));
        }
    else
        for (int j = 0; j < n; ++j)
        {
            const float e = windowAt (j, step);
            dst[j] = dst[j] * (1.0f - e) + e * gain * interpolate (src, from + j * p);
        }
}

// The falling half, read at a step of the pitch from the mark on, up to the next grain's place.
void CPSOLASynthesis::writeResampledFall (int length, int centre)
{
    const double p = pitch;
    const long reach = interpolationReach (p);
    const int n = std::min (length, outputRoom (outputReady));
    const bool readable = sourceReadable (centre - reach, centre + static_cast<long> (length * p) + reach);
    float lift[riseGainPoints + 1];
    const bool lifted = levelledGrains > 0 && readable
                        && fallMeetsRise (lift, riseGainPoints,
                                          riseGains (lift, n, centre + grainFraction, p, inputPos - (sourceEnd - sourceFill),
                                                     inverseStretch));
    for (int c = 0; c < channels; ++c)
    {
        float* dst = output[c] + outputReady;
        if (lifted)
            for (int j = 0; j < n; ++j)
                dst[j] = gain * liftAt (lift, n, j) * interpolate (source[c], centre + grainFraction + j * p);
        else if (readable)
            for (int j = 0; j < n; ++j)
                dst[j] = gain * interpolate (source[c], centre + grainFraction + j * p);
        else
            std::fill_n (dst, n, 0.0f);
    }
    nextGrainCentre = outputReady + n;
}

void CPSOLASynthesis::renderTransientGrain (int centre)
{
    // The grain runs unwindowed from the transient to the next mark far enough after it.
    int index = currentMark;
    int o = marks->findNextBeyond (index, static_cast<int> (transientSpan / pitch));
    for (int i = currentMark + 1; i < index; ++i)
        if (marks->getTransientStrength (i) > transientThreshold)
        {
            o = marks->getPosition (i) - markPosition;
            break;
        }
    if (o <= 0)
        o = std::max (1, grainPeriod);

    int t = std::min (spacing * repeatCount, (markPosition - lastTransientPosition) / 2);
    t = std::max (0, t);
    const int fade = t / transientFadeShare;
    const bool resample = resampleGrains && pitch != 1.0f;
    const double p = resample ? pitch : 1.0;
    const int start = nextGrainCentre - t;
    const int copyLength = resample ? static_cast<int> ((t + o - fade) / p) : t + o - fade;
    const long reach = interpolationReach (p);
    const bool readable = start >= -headroom
                          && sourceReadable (centre - static_cast<long> (t * p) - reach, centre + static_cast<long> ((o + t) * p) + reach);
    const int room = outputRoom (start);
    const double stepW = t < shortestFadedLead ? windowLength : static_cast<double> (windowLength - 1) / std::max (1, fade - 1);

    for (int c = 0; c < channels && readable; ++c)
    {
        float* dst = output[c] + start;
        const double origin = centre - t * p;
        auto sample = [&] (int j) {
            return resample ? gain * interpolate (source[c], origin + j * p) : source[c][centre - t + j];
        };
        for (int j = 0; j < std::min (fade, room); ++j)
        {
            const float e = windowAt (j, stepW);
            dst[j] = dst[j] * (1.0f - e) + e * sample (j);
        }
        for (int j = fade; j < std::min (fade + copyLength, room); ++j)
            dst[j] = sample (j);
    }

    if (resample)
    {
        nextGrainCentre = std::min (outputCapacity, start + fade + copyLength);
        outputReady = std::max (start, nextGrainCentre - static_cast<int> (t / p));
    }
    else
    {
        const int oldCentre = nextGrainCentre;
        nextGrainCentre = std::min (outputCapacity, oldCentre + o);
        outputReady = std::min (outputCapacity, oldCentre - t + o);
    }
    lastTransientPosition = markPosition;
    grainPeriod = o;
}

} // namespace PSOLASynthForPliventaProV3
