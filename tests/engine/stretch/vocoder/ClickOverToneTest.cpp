#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double toneStart = 0.5, burstMs = 5.0;
/// What the signal holds after the burst: enough for the stretched burst and the span read after it.
constexpr double afterBurst = 0.55;
constexpr double toneLevel = 0.3, burstPeak = 0.5, hz = 440.0;
/// The burst's output is read above 3 kHz (an eighth-order Butterworth high-pass: the tone at up
/// to 1.8 kHz comes through some 40 dB lower), in RMS over 1 ms.
constexpr double highPassHz = 3000.0, rmsMs = 1.0;
/// Where the burst starts: its envelope's first reach of a tenth of its peak.
constexpr double startShare = 0.1;
/// The span before the burst's place read for pre-echo, ending a little ahead of it so that the
/// RMS window's own reach ahead of the start is not counted.
constexpr double preFromMs = 60.0, preToMs = 3.0;
/// A burst that does not come out ahead of itself: its start no more than 3 ms early, nothing
/// ahead above -30 dB.
constexpr double earliestStartMs = -3.0, highestPreDb = -30.0;

struct Cell
{
    float stretch, pitch;
    EngineMode mode = EngineMode::Pro;
    bool formants = false;
};

/// The tone's fade-in (0: it steps in) and where in the input the burst lies.
struct Swell
{
    double fadeSeconds, burstAt;
};

// A tone that fades in from silence and, once sounding, a short burst of noise over it: a drum
// hit inside a swell.
std::vector<float> toneWithBurst (const Swell& swell)
{
    const double fadeSeconds = swell.fadeSeconds;
    std::vector<float> x (static_cast<size_t> ((swell.burstAt + afterBurst) * rate), 0.0f);
    const size_t from = static_cast<size_t> (toneStart * rate);
    for (size_t i = from; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i - from) / rate;
        const double level = toneLevel * (fadeSeconds > 0.0 ? std::min (1.0, t / fadeSeconds) : 1.0);
        x[i] = static_cast<float> (level * std::sin (2.0 * M_PI * hz * static_cast<double> (i) / rate));
    }
    std::mt19937 noise (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const size_t at = static_cast<size_t> (swell.burstAt * rate);
    for (size_t i = at; i < at + static_cast<size_t> (burstMs * 1e-3 * rate); ++i)
        x[i] += static_cast<float> (burstPeak) * uniform (noise);
    return x;
}

// Four Butterworth sections in turn (their Qs those of the eighth order).
std::vector<double> highPassed (const std::vector<float>& y)
{
    std::vector<double> x (y.begin(), y.end());
    const double w = 2.0 * M_PI * highPassHz / rate, cw = std::cos (w);
    for (const double q : { 0.5098, 0.6013, 0.9000, 2.5629 })
    {
        const double alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0, a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : x)
        {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return x;
}

std::vector<double> highPassedRms (const std::vector<float>& y)
{
    const auto x = highPassed (y);
    const size_t n = x.size(), width = static_cast<size_t> (rmsMs * 1e-3 * rate);
    std::vector<double> squares (n + 1, 0.0), rms (n, 0.0);
    for (size_t i = 0; i < n; ++i)
        squares[i + 1] = squares[i] + x[i] * x[i];
    for (size_t i = 0; i < n; ++i)
    {
        const size_t lo = i >= width / 2 ? i - width / 2 : 0, hi = std::min (n, i + width / 2 + 1);
        rms[i] = std::sqrt (std::max (0.0, squares[hi] - squares[lo]) / static_cast<double> (hi - lo));
    }
    return rms;
}

void expectNothingAheadOfBurst (const Cell& c, const Swell& swell)
{
    SCOPED_TRACE (::testing::Message() << "mode " << static_cast<int> (c.mode) << " stretch " << c.stretch << " pitch " << c.pitch
                                       << " formants " << c.formants << ", fade " << swell.fadeSeconds << " s, burst at " << swell.burstAt << " s");
    const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), toneWithBurst (swell), c.stretch, c.pitch, c.formants);
    ASSERT_FALSE (y.empty());
    const auto burst = highPassedRms (y);

    const double place = swell.burstAt * rate * c.stretch;
    const size_t from = static_cast<size_t> (place - preFromMs * 1e-3 * rate), to = static_cast<size_t> (place + preFromMs * 1e-3 * rate);
    ASSERT_LT (to, burst.size());
    const double peak = *std::max_element (burst.begin() + static_cast<long> (from), burst.begin() + static_cast<long> (to));
    ASSERT_GT (peak, 0.02) << "the burst must come out";
    const auto start = std::find_if (burst.begin() + static_cast<long> (from), burst.end(), [peak] (double v) { return v >= startShare * peak; });
    const double startMs = (static_cast<double> (start - burst.begin()) - place) * 1000.0 / rate;
    EXPECT_GT (startMs, earliestStartMs) << "the burst's start against its place (ms)";

    const size_t preEnd = static_cast<size_t> (place - preToMs * 1e-3 * rate);
    const double pre = *std::max_element (burst.begin() + static_cast<long> (from), burst.begin() + static_cast<long> (preEnd));
    EXPECT_LT (20.0 * std::log10 (pre / peak + 1e-12), highestPreDb) << "pre-echo against the burst's peak (dB)";
}
} // namespace

// Where each analysed frame is synthesised over several stage hops, the frames whose windows
// held a noise burst late took its spectrum between a sounding tone's partial and the next
// peak as the partial's own steady skirt, and each brought it out from the frame's centre on:
// the burst came out 20 to 45 ms early at up to -7 dB of its peak (4 x 4, 4 x 2, 3 x 3, a tone
// steady or still fading in).
TEST (ClickOverTone, BurstOverASoundingToneComesOutNoEarlier)
{
    const Cell cells[] = { { 4.0f, 4.0f }, { 4.0f, 2.0f }, { 3.0f, 3.0f } };
    const Swell swells[] = { { 0.0, 0.65 }, { 0.3, 0.65 } };
    for (const auto& c : cells)
        for (const auto& swell : swells)
            expectNothingAheadOfBurst (c, swell);
}

// One stage that expands strongly brings each frame out at its centre's stretched place, and
// whatever its window holds late that much ahead of where it lies: a burst whose spectrum falls
// in a sounding tone's skirt must still wait for the frame that places it. In the efficient
// engine as in general mode (with formants too), the tone steady or inside a 300 ms or a 1 s swell.
TEST (ClickOverTone, BurstOverASoundingToneComesOutNoEarlierWhereOneStageExpands)
{
    const Cell cells[] = { { 4.0f, 1.0f }, { 3.0f, 2.0f }, { 4.0f, 1.26f, EngineMode::Pro, true }, { 4.0f, 1.0f, EngineMode::Efficient } };
    const Swell swells[] = { { 0.0, 0.65 }, { 0.3, 0.65 }, { 1.0, 0.8 } };
    for (const auto& c : cells)
        for (const auto& swell : swells)
            expectNothingAheadOfBurst (c, swell);
}
