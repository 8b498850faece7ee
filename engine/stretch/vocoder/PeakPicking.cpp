// CPhaseVocoderBase's peak picking: the peaks of channel 0's frame below the cut-off, each bin
// assigned to the peak whose rotation it takes, with the rules that tell a partial from the
// skirt of a louder one (the window's spectrum, the alias a whole turn off).

#include "engine/stretch/vocoder/CPhaseVocoderBase.h"

#include "engine/stretch/vocoder/PhaseVocoderSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <emmintrin.h>

using namespace PhaseVocoderSteps;

int CPhaseVocoderBase::pickPeaksHolding (const TvkTransientState_t* held, bool peakAboveLast)
{
    return held != nullptr ? pickPeaksWith<true> (held, peakAboveLast) : pickPeaksWith<false> (nullptr, peakAboveLast);
}

template <bool holding>
int CPhaseVocoderBase::pickPeaksWith (const TvkTransientState_t* held, bool peakAboveLast)
{
    const int m = fftSize, k = m / 2, cutoff = std::min (cutoffBin, k);
    const int lowBand = lowBandBins();
    int* peaks = peakList[0];
    int* mapping = binToPeak[0];

    if (identityBinMapping)
    {
        for (int i = 0; i < cutoff; ++i)
            peaks[i] = mapping[i] = i;
        peaks[cutoff] = 0;
        return cutoff;
    }

    // Reassigned bin of every bin, and its displacement, before any test reads them.
    int* displacement = peakScratch[1];
    reassignBins (mapping, displacement, instFrequency[0], cutoff, m, analysisHop);

    auto isHeld = [held] (int bin) { return holding && (held[bin] == Onset || held[bin] == PostOnset); };
    int* candidates = peakScratch[0];
    int count = 0;
    for (int i = 1; i < cutoff; ++i)
    {
        bool take = isHeld (i) || i < lowBand;
        if (! take && i < 2 * lowBand)
            take = displacement[i] <= 0 && displacement[i - 1] >= 0;
        else if (! take)
            take = displacement[i] <= 0 && displacement[i - 1] > 0;
        if (take)
            candidates[count++] = i;
    }
    candidates[count] = 0;
    if (frameRepeats <= 1)
        for (int q = 0; q < count; ++q)
        {
            const int c = candidates[q];
            if (c + 3 < cutoff && c >= 2 * lowBand && (displacement[c] | displacement[c + 1] | displacement[c + 2] | displacement[c + 3]) == 0
                && ! isHeld (c))
                candidates[q] = sweepPeak (c, cutoff, displacement, held);
        }

    const float* mag = magnitudes[0];
    int selected = 0;
    int next = selectLowPeaks (peaks, selected, candidates, count, mapping, mag, m, cutoff);

    // Above: local maxima among the candidates, and every held bin.
    if (next == 0 && count > 1)
        next = 1;
    for (; next < count; ++next)
    {
        const int c = candidates[next];
        const bool geNext = next + 1 >= count || mag[c] >= mag[candidates[next + 1]];
        const bool gePrev = next == 0 || mag[c] >= mag[candidates[next - 1]];
        if ((geNext && gePrev) || isHeld (c))
            peaks[selected++] = c;
    }

    selected = keepPartialsOutOfSkirts (peaks, selected, displacement, cutoff, held);
    selected = keepPartialsInAliasSkirts (peaks, selected, candidates, count, cutoff, held);

    if (selected == 0 && count > 0)
    {
        std::copy_n (candidates, count, peaks);
        selected = count;
    }
    if (selected == 0)
    {
        peaks[0] = cutoff - 1;
        selected = 1;
    }
    else if (! peakAboveLast)
        peaks[selected - 1] = cutoff - 1;
    else if (peaks[selected - 1] < cutoff - 1)
        peaks[selected++] = cutoff - 1;
    keepAscending (peaks, selected);
    peaks[selected] = 0;

    assignBinsToPeaks (mapping, peaks, selected, cutoff);
    if (frameRepeats > 1)
        moveToLoudestBins (peaks, selected, cutoff, held);
    else
        selected = followLouderSkirts (selected, cutoff, held);
    return selected;
}

// A partial that sweeps across many bins within the analysis window is held by the frame as a
// smear, each of whose bins reads the partial as it passed that bin, near its own frequency: a
// bin reads the partial's mean frequency over the hop plus a share of its own distance from
// there, a share near 1. Their reassigned bins are then their own over a run of bins, where a
// steady partial has one such bin beside the one that reads it from below, and the peak test
// finds the run's first bin at most, often no peak at all: a 3.5 kHz partial of a +-60 cent
// vibrato at 5.5 Hz moves 4.6 bins per hop at a factor of 2 (4 x 0.5), and without a peak of
// its own it would lose its peak wherever it rises fastest, its bins would follow a peak far
// off, and it would come back at the top of its swing as an onset.
// The run is centred where a bin's own frequency is the partial's mean over the hop, and the
// bin there stands for the partial: its reading is the one the phase advance wants. The run's
// loudest bin, where the window held the partial at the frame's centre, reads the partial half
// a hop on (10 ms early at 4 x 0.5). A run of fewer than four bins is left as it was,
// and so is one that its neighbours do not close in on (from below reading higher, from above
// lower): silence and the quiet between partials read their own frequencies too, over runs of
// up to all the bins, and peaks taken there would accent a tone after silence in its first
// frames where the mobile vocoder expands it. A cascade keeps its peaks on the
// loudest bins and takes their readings back to the middle of the hop (moveToLoudestBins,
// centreSweepReadings): there a peak in the run's middle would be read back twice.
int CPhaseVocoderBase::sweepPeak (int from, int cutoff, const int* displacement, const TvkTransientState_t* held) noexcept
{
    constexpr int shortestSweep = 4;
    int to = from + 1;
    while (to < cutoff && displacement[to] == 0 && ! isHeldBin (held, to))
        ++to;
    return to - from >= shortestSweep && to < cutoff && displacement[to] < 0 ? (from + to - 1) / 2 : from;
}

// A bin's phase step tells its frequency only to a whole turn, and the bin takes the frequency
// nearest its own: the skirt of a partial more than half an alias spacing (fftSize over the
// analysis hop, 8 bins at an eighth of a frame) from it reads the partial's frequency a sample
// rate over the hop away (86 Hz at 44.1 kHz), and its bins converge on a place of their own
// there. A partial's own bins that lie there can be told from that skirt by their level only:
// the window's spectrum says how much of it the louder partial leaves at each bin.
namespace
{
constexpr int skirtSteps = 4;          // table entries per bin
constexpr float skirtMargin = 2.0f;    // a bin within 6 dB of a skirt's level is that skirt
constexpr float skirtFloor = 1e-6f;    // below this share, float rounding fills the bins
constexpr float turnTolerance = 0.3f;  // rad over the hop (7 Hz at a hop of 512, 44.1 kHz)
constexpr float weakShare = 4.0f;      // a partial 12 dB under the peak whose skirt reaches it
// A frame's float rounding reads up to 85 dB under its loudest partial, in bins that read their
// own frequency: a peak added there took a -20 dB partial's bins in the frames it was missed in.
constexpr float roundingShare = 1e-4f;
constexpr float agreement = 0.25f;     // bins between two readings of one partial

// Merges the ascending `added` into the ascending `peaks` in place, from both lists' ends (the
// list has room behind its `selected` entries); returns the new count.
int mergeAscending (int* peaks, int selected, const int* added, int count) noexcept
{
    for (int out = selected + count - 1, a = selected - 1, r = count - 1; r >= 0; --out)
        peaks[out] = (a >= 0 && peaks[a] > added[r]) ? peaks[a--] : added[r--];
    return selected + count;
}
} // namespace

void CPhaseVocoderBase::measureWindowSkirt()
{
    const int n = frameLength, m = fftSize, spacing = aliasSpacing();
    skirtLength = std::max (2, std::min (m, (2 * spacing + 2) * skirtSteps));
    float* table = windowSkirt[0];
    const float* w = analysisWindow[0];
    const double centre = 0.5 * static_cast<double> (n - 1);
    const int half = n / 2;
    // The window's transform at j quarter bins. The window is even about its centre, so the
    // transform is real there: a sum of cosines over half the window, each weighing a pair of
    // samples, the cosines by their recurrence. A block of entries is summed side by side, each
    // pair of samples read once for all of them.
    constexpr int block = 8;
    double re[block], c0[block], c1[block], twice[block];
    double atZero = 0.0;
    for (int from = 0; from < skirtLength; from += block)
    {
        const int count = std::min (block, skirtLength - from);
        for (int b = 0; b < block; ++b)
        {
            const double theta = 2.0 * 3.14159265358979323846 * (from + b) / (static_cast<double> (skirtSteps) * m);
            twice[b] = 2.0 * std::cos (theta);
            c0[b] = std::cos (-theta * centre);
            c1[b] = std::cos (theta * (1.0 - centre));
            re[b] = (n % 2 != 0) ? static_cast<double> (w[half]) : 0.0;
        }
        for (int i = 0; i < half; ++i)
        {
            const double pair = static_cast<double> (w[i]) + static_cast<double> (w[n - 1 - i]);
            for (int b = 0; b < block; ++b)
            {
                re[b] += pair * c0[b];
                const double c2 = twice[b] * c1[b] - c0[b];
                c0[b] = c1[b];
                c1[b] = c2;
            }
        }
        for (int b = 0; b < count; ++b)
        {
            const double magnitude = std::fabs (re[b]);
            if (from + b == 0)
                atZero = magnitude;
            table[from + b] = atZero > 0.0 ? static_cast<float> (magnitude / atZero) : 0.0f;
        }
    }
    for (int j = skirtLength - 2; j >= 0; --j)
        table[j] = std::max (table[j], table[j + 1]);
    skirtHop = analysisHop;
}

float CPhaseVocoderBase::skirtOf (int p, int bin) const
{
    const float toBins = static_cast<float> (fftSize) / (twoPi * static_cast<float> (analysisHop));
    const float offset = std::fabs (static_cast<float> (bin) - toBins * instFrequency[0][p]) * skirtSteps;
    // The table's entries do not rise with the offset: the lower one bounds the skirt between.
    const int j = offset < static_cast<float> (skirtLength - 1) ? static_cast<int> (offset) : skirtLength - 1;
    return magnitudes[0][p] * std::max (windowSkirt[0][j], skirtFloor);
}

float CPhaseVocoderBase::aliasShare()
{
    if (skirtHop != analysisHop)
        measureWindowSkirt();
    const int halfSpacing = aliasSpacing() / 2;
    return skirtMargin * windowSkirt[0][std::min (skirtLength - 1, halfSpacing * skirtSteps)];
}

int CPhaseVocoderBase::aliasSource (int b, const int* list, int at, int count, float share) const
{
    const int reach = 2 * aliasSpacing();
    const float* mag = magnitudes[0];
    const float* inst = instFrequency[0];
    const float weakest = mag[b] / share;
    int source = -1;
    auto consider = [&] (int q) {
        const float d = inst[b] - inst[q];
        if (mag[q] > mag[b] && mag[q] >= weakest && (source < 0 || mag[q] > mag[source]) && std::fabs (d) > pi && std::fabs (wrapToPi (d)) < turnTolerance)
            source = q;
    };
    for (int q = at - 1; q >= 0 && list[q] >= b - reach; --q)
        consider (list[q]);
    for (int q = at + 1; q < count && list[q] <= b + reach; ++q)
        consider (list[q]);
    return source;
}

// The rules above drop a candidate whose region reaches a louder bin, or whose neighbouring
// candidate is louder. A partial an alias spacing from a far louder one has that partial's
// skirt in its region, read at its own frequency, and was dropped: its bins turned with the
// louder partial, and a 1086 Hz partial 50 dB under a 1000 Hz tone vanished at 0.5 x 1. It is
// a peak of its own where it is a local maximum that stands out of that skirt, and every bin
// between the two that is louder than it is the skirt.
int CPhaseVocoderBase::keepPartialsInAliasSkirts (int* peaks, int selected, const int* candidates, int count, int cutoff,
                                                  const TvkTransientState_t* held)
{
    const int spacing = aliasSpacing();
    if (spacing < 2 || frameRepeats > 1 || synthesisHop >= analysisHop || count < 2)
        return selected;
    const float* mag = magnitudes[0];
    const float toBins = static_cast<float> (fftSize) / (twoPi * static_cast<float> (analysisHop));
    int* kept = peakScratch[1];
    int added = 0, p = 0;
    // A region holds a skirt louder than its partial only that far under the skirt's partial.
    const float share = aliasShare();
    const float loudest = loudestPeak (peaks, 0, selected, mag);
    for (int j = 0; j < count; ++j)
    {
        const int c = candidates[j];
        while (p < selected && peaks[p] < c)
            ++p;
        if ((p < selected && peaks[p] == c) || c < fftSize / 64 || c + 1 >= cutoff - 1 || mag[c] > share * loudest || mag[c] < mag[c - 1]
            || mag[c] < mag[c + 1])
            continue;
        if (isHeldBin (held, c))
            continue;
        const int source = aliasSource (c, candidates, j, count, share);
        if (source < 0)
            continue;
        bool ownPartial = mag[c] > skirtMargin * skirtOf (source, c);
        const float centre = toBins * instFrequency[0][source];
        for (int i = std::min (c, source) + 1; ownPartial && i < std::max (c, source); ++i)
            if (std::fabs (static_cast<float> (i) - centre) >= 0.5f * spacing && mag[i] > mag[c] && mag[i] > skirtMargin * skirtOf (source, i))
                ownPartial = false;
        // Not a float's rounding far under the frame's partials (a floor of dither or silence).
        if (ownPartial && mag[c] >= skirtFloor * loudest)
            kept[added++] = c;
    }
    return mergeAscending (peaks, selected, kept, added);
}

// The rules above weigh a candidate against its region's edges and its neighbouring
// candidates. Beside a far louder partial that drops a partial of its own two ways: its region
// reaches into the louder partial's skirt, louder than it; or the louder partial's main lobe,
// which spans 4 to 5 bins either way in the analysis window, tilts it so that the bins below it
// read the louder partial's frequency and it is no candidate at all. Its bins still read its
// own frequency: a bin that does, and that stands out of
// every nearby peak's skirt, is a peak. Only a bin well under the peak whose skirt reaches it
// furthest is weighed: a partial within a few dB of its neighbour is not lost to its skirt,
// and the bumps of a noise floor stand about as loud as each other.
int CPhaseVocoderBase::keepPartialsOutOfSkirts (int* peaks, int selected, const int* displacement, int cutoff,
                                                const TvkTransientState_t* held)
{
    if (aliasSpacing() < 2 || frameRepeats > 1 || selected < 1)
        return selected;
    if (skirtHop != analysisHop)
        measureWindowSkirt();
    const float* mag = magnitudes[0];
    const float floor = roundingShare * loudestPeak (peaks, 0, selected, mag);
    const int reach = skirtLength / skirtSteps;
    const float toBins = static_cast<float> (fftSize) / (twoPi * static_cast<float> (analysisHop));
    const float* inst = instFrequency[0];
    // A bin's frequency in bins, read only for the few bins the scan weighs.
    const auto reading = [toBins, inst] (int b) { return toBins * inst[b]; };
    // A partial's bins read its frequency: a bin that reads its own with a neighbour that
    // agrees is one (a bin between two partials reads a blend of its own). Of two such bins
    // side by side, the louder is the peak.
    const auto agrees = [&] (int b) {
        const float own = reading (b);
        return std::fabs (reading (b - 1) - own) < agreement || std::fabs (reading (b + 1) - own) < agreement;
    };
    const auto partialAt = [&] (int b) { return displacement[b] == 0 && agrees (b); };
    // skirtOf, inline: the table and its last entry read once a frame.
    const float lastStep = static_cast<float> (skirtLength - 1);
    const float* table = windowSkirt[0];
    int* added = peakScratch[2];
    int count = 0, p = 0;
    // Most bins leave on their displacement, their level or their reading before anything is
    // weighed: sixteen at a time, each test narrowed to a byte per bin (saturation keeps a
    // nonzero displacement nonzero; a level or a reading that is no number fails), the bins
    // left taken as bits; the last few one by one.
    const int to = cutoff - 3;
    const __m128 least = _mm_set1_ps (floor), scale = _mm_set1_ps (toBins), close = _mm_set1_ps (agreement);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (int from = std::max (2, fftSize / 64); from < to; from += 16)
    {
        int left = 0;
        if (from + 16 <= to)
        {
            const auto* d = reinterpret_cast<const __m128i*> (displacement + from);
            const auto loud = [&] (int at) { return _mm_castps_si128 (_mm_cmpge_ps (_mm_loadu_ps (mag + from + at), least)); };
            const __m128i moved = _mm_packs_epi16 (_mm_packs_epi32 (_mm_loadu_si128 (d), _mm_loadu_si128 (d + 1)),
                                                   _mm_packs_epi32 (_mm_loadu_si128 (d + 2), _mm_loadu_si128 (d + 3)));
            const __m128i over = _mm_packs_epi16 (_mm_packs_epi32 (loud (0), loud (4)), _mm_packs_epi32 (loud (8), loud (12)));
            // Bit j of `below`: bin from + j agrees with the bin below it. A pair's distance is
            // the same whichever reading is subtracted, so the pair above a bin is the next bit.
            const auto pairs = [&] (int at) {
                const float* f = inst + from + at;
                const __m128 step = _mm_sub_ps (_mm_mul_ps (scale, _mm_loadu_ps (f - 1)), _mm_mul_ps (scale, _mm_loadu_ps (f)));
                return _mm_castps_si128 (_mm_cmplt_ps (_mm_and_ps (step, absMask), close));
            };
            const int below = _mm_movemask_epi8 (_mm_packs_epi16 (_mm_packs_epi32 (pairs (0), pairs (4)), _mm_packs_epi32 (pairs (8), pairs (12))));
            const int above = (below >> 1) | static_cast<int> (std::fabs (reading (from + 15) - reading (from + 16)) < agreement) << 15;
            left = _mm_movemask_epi8 (_mm_and_si128 (_mm_cmpeq_epi8 (moved, _mm_setzero_si128()), over)) & (below | above);
        }
        else
            for (int b = from; b < to; ++b)
                left |= static_cast<int> (displacement[b] == 0 && mag[b] >= floor && agrees (b)) << (b - from);
        for (; left != 0; left &= left - 1)
        {
            const int i = from + __builtin_ctz (static_cast<unsigned> (left));
            if ((mag[i + 1] > mag[i] && partialAt (i + 1)) || (mag[i - 1] >= mag[i] && partialAt (i - 1)))
                continue;
            while (p < selected && peaks[p] < i)
                ++p;
            if ((p < selected && peaks[p] == i) || isHeldBin (held, i))
                continue;
            // The peak whose skirt is largest here is one of those within reach: none of them at
            // least 12 dB over the bin, and it is no partial lost to a skirt.
            int first = p, last = p;
            float nearest = 0.0f;
            while (first > 0 && peaks[first - 1] >= i - reach)
                nearest = std::max (nearest, mag[peaks[--first]]);
            for (; last < selected && peaks[last] <= i + reach; ++last)
                nearest = std::max (nearest, mag[peaks[last]]);
            if (! (mag[i] * weakShare <= nearest))
                continue;
            // The skirts add up: a bin between two partials holds both. Summed in the order of
            // skirtOf's callers; the bin is dropped as soon as they reach half its level.
            float skirts = 0.0f, widest = 0.0f, source = 0.0f;
            const auto weigh = [&] (int q) {
                const int at = peaks[q];
                const float offset = std::fabs (static_cast<float> (i) - toBins * inst[at]) * static_cast<float> (skirtSteps);
                const int j = offset < lastStep ? static_cast<int> (offset) : skirtLength - 1;
                const float skirt = mag[at] * std::max (table[j], skirtFloor);
                skirts += skirt;
                if (skirt > widest)
                    widest = skirt, source = mag[at];
            };
            bool out = true;
            for (int q = p - 1; out && q >= first; --q)
            {
                weigh (q);
                out = mag[i] > skirtMargin * skirts;
            }
            for (int q = p; out && q < last; ++q)
            {
                weigh (q);
                out = mag[i] > skirtMargin * skirts;
            }
            if (out && mag[i] * weakShare <= source)
                added[count++] = i;
        }
    }
    return mergeAscending (peaks, selected, added, count);
}

// Every bin of the low band stays a peak of its own, and its bins its own: the onset rules
// take the first peaks for the low band's bins one by one. With some of them gone, a steady
// harmonic tone's regions were read against the wrong bins, its fundamental kept being taken
// for an onset and restarted, and the tone lost half its level at 0.25 x 0.25.
int CPhaseVocoderBase::followLouderSkirts (int selected, int cutoff, const TvkTransientState_t* held)
{
    const int spacing = aliasSpacing();
    if (spacing < 2 || synthesisHop >= analysisHop || selected < 3)
        return selected;
    const int lowBand = lowBandBins();
    int* peaks = peakList[0];
    int* mapping = binToPeak[0];
    int* target = peakScratch[0];
    const float* mag = magnitudes[0];
    bool peaksFollow = false;
    for (int p = 0; p < selected; ++p)
        target[peaks[p]] = peaks[p];
    // A skirt beyond half an alias spacing lies that far under its partial.
    const float share = aliasShare();
    const float weak = share * loudestPeak (peaks, 0, selected - 1, mag);
    for (int p = 0; p < selected - 1; ++p)
    {
        const int c = peaks[p];
        if (mag[c] > weak || isHeldBin (held, c) || c + spacing < lowBand)
            continue;
        const int source = aliasSource (c, peaks, p, selected - 1, share);
        if (source < 0 || isHeldBin (held, source))
            continue;
        if (c >= lowBand && mag[c] <= skirtMargin * skirtOf (source, c))
        {
            target[c] = source;
            peaksFollow = true;
            continue;
        }
        for (int i = std::max (lowBand, c - spacing); i <= std::min (cutoff - 1, c + spacing); ++i)
            if (mapping[i] == c && ! isHeldBin (held, i) && mag[i] <= skirtMargin * skirtOf (source, i))
                mapping[i] = source;
    }
    if (! peaksFollow)
        return selected;
    // A peak follows only a louder one, so every chain ends.
    for (int i = 0; i < cutoff; ++i)
    {
        int t = mapping[i];
        while (target[t] != t)
            t = target[t];
        mapping[i] = t;
    }
    int kept = 0;
    for (int p = 0; p < selected; ++p)
        if (target[peaks[p]] == peaks[p])
            peaks[kept++] = peaks[p];
    peaks[kept] = 0;
    return kept;
}

// A partial that sweeps many bins within one frame (a 3.5 kHz vibrato of +-60 cents moves
// +-11 bins in a frame of 4096) leaves a smear whose bins each read about their own frequency:
// the reassigned bins no longer converge on it, and the peak chosen among them may lie anywhere
// in the smear. Its frequency is that of the sweep at another time than the frame's centre,
// and its rotation, which every bin of the region follows, would line the repeats up on that
// frequency and square the sweep's contour off. Rotated with its loudest bin, whose frequency
// is the sweep's at the frame's centre, it follows the sweep. A peak a bin off its loudest is a
// partial that moves little, read on its flank, and stays: moving it would shift a slow
// vibrato's contour instead. Held bins keep their own peaks, and the one at the cut-off stands for the rest.
void CPhaseVocoderBase::moveToLoudestBins (int* peaks, int selected, int cutoff, const TvkTransientState_t* held)
{
    int* mapping = binToPeak[0];
    int* loudest = peakScratch[0];
    const float* mag = magnitudes[0];
    for (int p = 0; p < selected; ++p)
        loudest[peaks[p]] = peaks[p];
    for (int i = 1; i < cutoff; ++i)
        if (mag[i] > mag[loudest[mapping[i]]])
            loudest[mapping[i]] = i;
    auto keeps = [&] (int b) {
        return b >= cutoff - 1 || isHeldBin (held, b);
    };
    // A region need not be one stretch of bins (the bins' frequencies need not rise with them):
    // a peak moves only where it stays between its neighbours, so the list stays ascending.
    int* moved = peakScratch[1];
    int previous = -1;
    for (int p = 0; p < selected; ++p)
    {
        const int b = peaks[p], to = loudest[b];
        const bool fits = to > previous && (p + 1 >= selected || to < peaks[p + 1]);
        moved[b] = keeps (b) || ! fits || std::abs (to - b) < 2 ? b : to;
        previous = moved[b];
    }
    for (int i = 0; i < cutoff; ++i)
        mapping[i] = moved[mapping[i]];
    for (int p = 0; p < selected; ++p)
        peaks[p] = moved[peaks[p]];
}
