#include "engine/stretch/cores/LeadInExtrapolation.h"
#include "engine/stretch/cores/SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace LeadInExtrapolation
{
namespace
{
// The fitted predictor must take at least this share (20 dB) off the clip's energy: less
// predictable starts (transients, noise) are not continued.
constexpr double leastPredictionGain = 100.0;
constexpr double pi = 3.14159265358979323846;

// A clip whose first frames lie this far (24 dB) under its fitted span rises out of quiet
// there: a note faded in from the clip's first sample. What it held before is silence; a
// continuation fitted to the fade runs back at a good part of the note's level (a faded sine
// is a pair of poles at its frequency, continued backwards as a fade out of the clip's first
// frame), and the fade's return from that level reads as a dip and a late rise, or a loud one.
// The level counts the slope as well as the value (x^2 + x'^2 / w^2, w the span's mean
// frequency), so that a steady tone cut on a zero crossing is as loud there as anywhere, at
// any frequency and sample rate. A note faded in over 10 ms lies 28 dB under.
constexpr int quietStartFrames = 16;
constexpr double quietStartShare = 1.0 / 256.0;  // of the energy

// The slope of a fast fade's envelope counts as level too: a note at 440 Hz faded in over 5 ms
// lies 22 dB under, over 2 ms 14 dB, over 1 ms 8 dB (110 to 2500 Hz alike), and continued, such
// a fade would dip and then come in loud. A quiet start alone is no proof of a fade, though: a
// clip cut inside a pulse train between its pulses, or inside two beating partials near a null,
// lies 12 dB under in one cut of six to ten, and silence before it would take from its first
// frames. What tells a fade is what follows: its level
// rises steadily, never falling back nor passing the note's level, to half that level within a
// few milliseconds, and holds there from then on, where a pulse train leaps past its mean level
// and falls back within a period and a beating pair returns to its null. Such a start, under
// 6 dB, rises out of quiet too. (Frames at 44.1 kHz: the rise within 11.6 ms, the level held
// in windows of 5.8 ms, a period at 172 Hz.)
constexpr double fadeStartShare = 1.0 / 4.0;
constexpr int riseBlockFrames = 32;
constexpr int riseBlocks = 16;
constexpr double riseFallBack = 0.8;    // a block's least share of the highest one before it
constexpr int holdFrames = 256;         // the level's windows once risen, overlapping by half
constexpr double holdBand = 1.585;      // 2 dB either way of the span's level
constexpr double risenShare = 0.5;      // a fade has risen once it reaches half the span's level
// A start whose energy per frame lies under this (120 dB under full scale) is silence.
constexpr double silentEnergyPerFrame = 1e-12;
// The fit takes at least this many frames per coefficient, or it follows the start's noise.
constexpr int leastFramesPerCoefficient = 4;
// Loading of the normal equations' diagonal, against its mean (see continueBackwards).
constexpr double diagonalLoading = 1e-9;
// A continuation that passes this many times the start's peak grows going backwards.
constexpr double growthLimit = 2.0;

double levelAt (const float* clip, int t, double perSlope)
{
    const double slope = 0.5 * (static_cast<double> (clip[t + 1]) - clip[t - 1]);
    return static_cast<double> (clip[t]) * clip[t] + slope * slope * perSlope;
}

double meanLevel (const float* clip, int from, int count, double perSlope)
{
    double sum = 0.0;
    for (int t = from; t < from + count; ++t)
        sum += levelAt (clip, t, perSlope);
    return sum / count;
}

// Whether the level from frame 1 on rises steadily to half the span's level and holds at it.
bool risesSteadilyToItsLevel (const float* clip, int n, double perSlope, double span)
{
    const int last = n - 2;  // the last frame whose slope is known
    int risen = 0;
    double highest = 0.0;
    for (int b = 0; b < riseBlocks && 1 + (b + 1) * riseBlockFrames <= last + 1; ++b)
    {
        const int from = 1 + b * riseBlockFrames;
        const double level = meanLevel (clip, from, riseBlockFrames, perSlope);
        if (level > holdBand * span)
            return false;
        if (risen > 0)
            continue;
        if (level >= risenShare * span)
            risen = from;
        else if (level < riseFallBack * highest)
            return false;
        highest = std::max (highest, level);
    }
    if (risen == 0)
        return false;
    for (int from = risen; from + holdFrames <= last + 1; from += holdFrames / 2)
    {
        const double level = meanLevel (clip, from, holdFrames, perSlope);
        if (level * holdBand < span || level > holdBand * span)
            return false;
    }
    return true;
}

bool risesOutOfQuiet (const float* clip, int n)
{
    double values = 0.0, slopes = 0.0;
    for (int t = 1; t < n - 1; ++t)
    {
        const double slope = 0.5 * (static_cast<double> (clip[t + 1]) - clip[t - 1]);
        values += static_cast<double> (clip[t]) * clip[t];
        slopes += slope * slope;
    }
    if (! (values > 0.0 && slopes > 0.0))
        return false;
    const double perSlope = values / slopes;  // 1 / w^2
    const double start = meanLevel (clip, 1, quietStartFrames, perSlope);
    // Over the span the slopes, so weighed, add up to the values again.
    const double span = 2.0 * values / (n - 2);
    if (start < quietStartShare * span)
        return true;
    return start < fadeStartShare * span && risesSteadilyToItsLevel (clip, n, perSlope, span);
}

// Whether the clip's first n frames are a start the stages keep: not silent, finite, and
// within the samples they keep (see SampleGuard). `peak` takes their largest magnitude.
bool startIsKept (const float* clip, int n, double& peak)
{
    double energy = 0.0;
    peak = 0.0;
    for (int t = 0; t < n; ++t)
    {
        energy += static_cast<double> (clip[t]) * clip[t];
        peak = std::max (peak, static_cast<double> (std::fabs (clip[t])));
    }
    return energy > silentEnergyPerFrame * n && std::isfinite (energy) && peak <= SampleGuard::largestSample;
}

/// Solves the symmetric positive definite system r a = b (n x n, row-major) in place by
/// Cholesky; false when r is not positive definite.
bool solve (double* r, double* b, int n)
{
    for (int j = 0; j < n; ++j)
    {
        double d = r[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= r[j * n + k] * r[j * n + k];
        if (! (d > 0.0))
            return false;
        const double l = std::sqrt (d);
        r[j * n + j] = l;
        for (int i = j + 1; i < n; ++i)
        {
            double s = r[i * n + j];
            for (int k = 0; k < j; ++k)
                s -= r[i * n + k] * r[j * n + k];
            r[i * n + j] = s / l;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        double s = b[i];
        for (int k = 0; k < i; ++k)
            s -= r[i * n + k] * b[k];
        b[i] = s / r[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i)
    {
        double s = b[i];
        for (int k = i + 1; k < n; ++k)
            s -= r[k * n + i] * b[k];
        b[i] = s / r[i * n + i];
    }
    return true;
}
} // namespace

bool clipRisesOutOfQuiet (const float* clip, int frames)
{
    const int n = std::min (frames, fittedFrames);
    double peak = 0.0;
    return clip != nullptr && n >= leastFramesPerCoefficient * order && startIsKept (clip, n, peak) && risesOutOfQuiet (clip, n);
}

bool clipRisesOutOfQuiet (float* const* clipStart, int frames, int channels)
{
    if (clipStart == nullptr || channels <= 0)
        return false;
    bool rises = false;
    for (int c = 0; c < channels; ++c)
    {
        // A channel with no samples holds nothing, as continueBackwards takes it.
        bool silent = true;
        for (int t = 0; clipStart[c] != nullptr && t < std::min (frames, fittedFrames) && silent; ++t)
            silent = clipStart[c][t] == 0.0f;
        if (silent)
            continue;
        if (! clipRisesOutOfQuiet (clipStart[c], frames))
            return false;
        rises = true;
    }
    return rises;
}

bool continueBackwards (const float* clip, int frames, float* lead, int length)
{
    std::fill (lead, lead + std::max (0, length), 0.0f);
    const int n = std::min (frames, fittedFrames);
    const int p = order;
    if (clip == nullptr || lead == nullptr || length <= 0 || n < leastFramesPerCoefficient * p)
        return false;

    // Normal equations of the summed forward and backward prediction errors over the clip's
    // first n frames: forward x[t] from x[t-1..t-p], backward x[t-p] from x[t-p+1..t].
    double r[order * order] = {};
    double a[order] = {};
    double peak = 0.0;
    // Samples beyond what the stages keep (see SampleGuard) are no start to continue.
    if (! startIsKept (clip, n, peak))
        return false;
    if (risesOutOfQuiet (clip, n))
        return false;
    // c[j][k] = sum over t of x[t-j] x[t-k] + x[t-p+j] x[t-p+k] (t from p to n-1), for lags 0..p:
    // the first row directly, each further entry from the one above and left of it, which
    // differs only by the products at the ends of the span.
    double c[order + 1][order + 1];
    for (int k = 0; k <= p; ++k)
    {
        double sum = 0.0;
        for (int t = p; t < n; ++t)
            sum += static_cast<double> (clip[t]) * clip[t - k] + static_cast<double> (clip[t - p]) * clip[t - p + k];
        c[0][k] = sum;
    }
    auto x = [clip] (int t) { return static_cast<double> (clip[t]); };
    for (int j = 0; j < p; ++j)
        for (int k = j; k < p; ++k)
            c[j + 1][k + 1] = c[j][k] + x (p - 1 - j) * x (p - 1 - k) - x (n - 1 - j) * x (n - 1 - k) - x (j) * x (k)
                              + x (n - p + j) * x (n - p + k);
    for (int j = 1; j <= p; ++j)
    {
        for (int k = j; k <= p; ++k)
            r[(j - 1) * p + (k - 1)] = r[(k - 1) * p + (j - 1)] = c[j][k];
        a[j - 1] = c[0][j];
    }
    // A little loading keeps the system solvable for a signal of fewer than p / 2 partials.
    // Low partials (a few hundredths of a radian per frame) give nearly parallel lag vectors,
    // so the loading bends their continuation: a chord of 220, 331 and 1250 Hz comes out 34 dB
    // close over the first 512 frames, 19 dB at 2048 (a lone tone 150 dB); a thousand times
    // less loading keeps such a chord 90 dB close.
    double trace = 0.0;
    for (int j = 0; j < p; ++j)
        trace += r[j * p + j];
    for (int j = 0; j < p; ++j)
        r[j * p + j] += diagonalLoading * trace / p;
    if (! solve (r, a, p))
        return false;

    // What the predictor leaves of the fitted span's energy: the least-squares error.
    const double fitted = c[0][0];
    double residual = fitted;
    for (int j = 1; j <= p; ++j)
        residual -= a[j - 1] * c[0][j];
    if (! (residual * leastPredictionGain < fitted))
        return false;

    // Backwards from the clip's first frames: x[m] = sum a_k x[m + k].
    double history[order];
    for (int k = 0; k < p; ++k)
        history[k] = clip[k];  // history[k] = x[m + 1 + k] for the frame m being predicted
    const double limit = growthLimit * peak;
    for (int i = length - 1; i >= 0; --i)
    {
        double x = 0.0;
        for (int k = 0; k < p; ++k)
            x += a[k] * history[k];
        if (! std::isfinite (x) || std::fabs (x) > limit)
        {
            // A predictor that grows going backwards is no continuation: silence instead.
            std::fill (lead, lead + length, 0.0f);
            return false;
        }
        for (int k = p - 1; k > 0; --k)
            history[k] = history[k - 1];
        history[0] = x;
        lead[i] = static_cast<float> (x);
    }
    const int fade = length / 2;
    for (int i = 0; i < fade; ++i)
        lead[i] *= static_cast<float> (0.5 - 0.5 * std::cos (pi * (i + 0.5) / fade));
    return true;
}
} // namespace LeadInExtrapolation
