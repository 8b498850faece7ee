#include "engine/stretch/LeadInExtrapolation.h"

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

bool continueBackwards (const float* clip, int frames, float* lead, int length)
{
    std::fill (lead, lead + std::max (0, length), 0.0f);
    const int n = std::min (frames, fittedFrames);
    const int p = order;
    if (clip == nullptr || lead == nullptr || length <= 0 || n < 4 * p)
        return false;

    // Normal equations of the summed forward and backward prediction errors over the clip's
    // first n frames: forward x[t] from x[t-1..t-p], backward x[t-p] from x[t-p+1..t].
    double r[order * order] = {};
    double a[order] = {};
    double energy = 0.0, peak = 0.0;
    for (int t = 0; t < n; ++t)
    {
        energy += static_cast<double> (clip[t]) * clip[t];
        peak = std::max (peak, static_cast<double> (std::fabs (clip[t])));
    }
    if (! (energy > 1e-12 * n) || ! std::isfinite (energy))
        return false;
    for (int j = 1; j <= p; ++j)
    {
        for (int k = j; k <= p; ++k)
        {
            double s = 0.0;
            for (int t = p; t < n; ++t)
                s += static_cast<double> (clip[t - j]) * clip[t - k] + static_cast<double> (clip[t - p + j]) * clip[t - p + k];
            r[(j - 1) * p + (k - 1)] = r[(k - 1) * p + (j - 1)] = s;
        }
        double s = 0.0;
        for (int t = p; t < n; ++t)
            s += static_cast<double> (clip[t - j]) * clip[t] + static_cast<double> (clip[t - p + j]) * clip[t - p];
        a[j - 1] = s;
    }
    // A little loading keeps the system solvable for a signal of fewer than p / 2 partials.
    double trace = 0.0;
    for (int j = 0; j < p; ++j)
        trace += r[j * p + j];
    for (int j = 0; j < p; ++j)
        r[j * p + j] += 1e-9 * trace / p;
    if (! solve (r, a, p))
        return false;

    // How much of the clip's energy the predictor leaves, over the span it was fitted to.
    double residual = 0.0, fitted = 0.0;
    for (int t = p; t < n; ++t)
    {
        double f = clip[t], b = clip[t - p];
        for (int k = 1; k <= p; ++k)
        {
            f -= a[k - 1] * clip[t - k];
            b -= a[k - 1] * clip[t - p + k];
        }
        residual += f * f + b * b;
        fitted += static_cast<double> (clip[t]) * clip[t] + static_cast<double> (clip[t - p]) * clip[t - p];
    }
    if (! (residual * leastPredictionGain < fitted))
        return false;

    // Backwards from the clip's first frames: x[m] = sum a_k x[m + k].
    double history[order];
    for (int k = 0; k < p; ++k)
        history[k] = clip[k];  // history[k] = x[m + 1 + k] for the frame m being predicted
    const double limit = 2.0 * peak;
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
