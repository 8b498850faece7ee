#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double toneHz = 440.0, tremoloHz = 5.5, level = 0.3, depth = 0.5;

struct TremoloCase
{
    float stretch, pitch;
    bool formants;
    EngineMode mode;
};

// 2 s of a 440 Hz tone whose level swings by half about 0.3 at 5.5 Hz.
std::vector<float> tremoloTone()
{
    std::vector<float> x (static_cast<size_t> (2.0 * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        x[i] = static_cast<float> (level * (1.0 + depth * std::sin (2.0 * M_PI * tremoloHz * t)) * std::sin (2.0 * M_PI * toneHz * t));
    }
    return x;
}

// The level of the tone at `hz` at frame i of y: y moved down by the tone's frequency and
// averaged over a centred 2 ms Hann window, which keeps the level's timing and takes out the
// tone's image at twice its frequency.
double toneLevel (const std::vector<float>& y, double hz, long i)
{
    const long reach = static_cast<long> (1e-3 * rate), span = 2 * reach + 1;
    std::complex<double> acc;
    double sum = 0.0;
    for (long k = -reach; k <= reach; ++k)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (k + reach + 1) / static_cast<double> (span + 1));
        sum += w;
        const long at = i + k;
        if (at >= 0 && at < static_cast<long> (y.size()))
            acc += w * static_cast<double> (y[static_cast<size_t> (at)]) * std::polar (1.0, -2.0 * M_PI * hz * static_cast<double> (at) / rate);
    }
    return 2.0 * std::abs (acc) / sum;
}

// The output's level over the middle 60 % fitted (least squares) by a mean and the stretched
// tremolo's sine and cosine: how late its swing runs (ms of output) and how deep it is against
// the mean.
struct Swing
{
    double lateMs = 0.0, depth = 0.0;
};

Swing measureSwing (const std::vector<float>& y, double hz, double stretch)
{
    const double w = 2.0 * M_PI * tremoloHz / stretch;
    const long n = static_cast<long> (y.size()), from = n / 5, to = n - n / 5;
    // Normal equations of [1, sin, cos] over every 16th frame.
    double m[3][3] = {}, v[3] = {};
    for (long i = from; i < to; i += 16)
    {
        const double t = static_cast<double> (i) / rate, e = toneLevel (y, hz, i);
        const double b[3] = { 1.0, std::sin (w * t), std::cos (w * t) };
        for (int r = 0; r < 3; ++r)
        {
            v[r] += b[r] * e;
            for (int c = 0; c < 3; ++c)
                m[r][c] += b[r] * b[c];
        }
    }
    // Gaussian elimination (the matrix is well conditioned over whole tremolo periods).
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r)
        {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c)
                m[r][c] -= f * m[p][c];
            v[r] -= f * v[p];
        }
    double x[3];
    for (int r = 2; r >= 0; --r)
    {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c)
            s -= m[r][c] * x[c];
        x[r] = s / m[r][r];
    }
    // mean + d sin (w (t - late)) = mean + d cos (w late) sin (w t) - d sin (w late) cos (w t)
    Swing s;
    s.lateMs = std::atan2 (-x[2], x[1]) / w * 1000.0;
    s.depth = std::hypot (x[1], x[2]) / x[0];
    return s;
}
} // namespace

// Beyond a combined factor of 6 each analysed frame is synthesised once per stage, each repeat
// standing for the input a stage's share of the hop further on. The repeats held the frame's
// own level, so a level that moves came out late by (repeats - 1) / (2 repeats) of the hop: a
// 5.5 Hz tremolo ran 1.9 to 4.7 ms late (2 x 4, 4 x 2, 3 x 3, 4 x 4). Its swing must lie within
// 1 ms of the stretched tremolo's and keep its depth; 1.5 x 1 and 4 x 1, in one stage, guard
// the factors that never repeated a frame.
TEST (CascadeLevelTiming, TremoloSwingsOnTime)
{
    const TremoloCase cases[] = { { 4.0f, 2.0f, false, EngineMode::Pro },    { 2.0f, 4.0f, false, EngineMode::Pro },
                                  { 3.0f, 3.0f, false, EngineMode::Pro },    { 4.0f, 4.0f, false, EngineMode::Pro },
                                  { 4.0f, 4.0f, true, EngineMode::Pro },     { 4.0f, 2.0f, false, EngineMode::Mobile },
                                  { 3.0f, 3.0f, false, EngineMode::Mobile }, { 1.5f, 1.0f, false, EngineMode::Pro },
                                  { 4.0f, 1.0f, false, EngineMode::Pro } };
    const auto x = tremoloTone();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << ", formants " << c.formants
                                           << ", engine " << static_cast<int> (c.mode));
        const auto y = protest::renderAtHostLength (static_cast<int> (c.mode), x, c.stretch, c.pitch, c.formants);
        ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
        const Swing s = measureSwing (y, toneHz * c.pitch, c.stretch);
        EXPECT_NEAR (s.lateMs, 0.0, 1.0) << "the level's swing runs late (ms)";
        EXPECT_NEAR (s.depth, depth, 0.05) << "the level's swing against its mean";
    }
}
