/*
 * Judges gains against unity and sums window products a hop apart.
 */
#include "engine/stretch/vocoder/RiseLift.h"

#include <cmath>

namespace RiseLift
{
bool lifts (float gain) { return std::fabs (gain - 1.0f) > unityTolerance; }

float summedProducts (const float* windowProduct, int n, int hop, int place, bool earlierFrames)
{
    const int step = std::max (1, hop);
    float total = 0.0f;
    // Place 700 at hop 256 adds 188, 444, 700, then 956 on.
    for (int j = place % step; j < n && (earlierFrames || j <= place); j += step)
        total += windowProduct[j];
    return total;
}
} // namespace RiseLift
