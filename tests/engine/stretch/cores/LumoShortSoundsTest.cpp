// Short sounds out of quiet in dialogue mode (consonants are such sounds): each must come out,
// near its own energy and where the stretch puts it, at every stretch and pitch.

#include "engine/stretch/cores/CpliventaLUMOV3.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/OnsetSignals.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr float rate = 44100.0f;
constexpr double pi = 3.14159265358979323846;
constexpr int lumoMode = static_cast<int> (EngineMode::Lumo);

/// Sound starts: one every 0.35 s, each a few frames later against the block grid than the last.
std::vector<int> placesIn (int count)
{
    return protest::staggeredStarts (count, 0.2, 0.35, 37, rate);
}

/// 5 ms noise bursts peaking at 1.5, held below 3 kHz so that a raised pitch keeps all of them.
std::vector<float> burstsAt (const std::vector<int>& places, int frames, int burstLength)
{
    std::vector<float> x (static_cast<size_t> (frames), 0.0f);
    uint32_t seed = 12345u;
    const int taps = 63, half = taps / 2;
    const double cutoff = 3000.0 / rate;
    for (int place : places)
    {
        std::vector<double> noise (static_cast<size_t> (burstLength + taps), 0.0);
        for (int i = half; i < half + burstLength; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            noise[static_cast<size_t> (i)] = (seed >> 8) / 8388608.0 - 1.0;
        }
        std::vector<double> burst (static_cast<size_t> (burstLength), 0.0);
        double peak = 0.0;
        for (int i = 0; i < burstLength; ++i)
        {
            double sum = 0.0;
            for (int t = -half; t <= half; ++t)
            {
                const double sinc = t == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
                const double hann = 0.5 + 0.5 * std::cos (pi * t / (half + 1));
                sum += noise[static_cast<size_t> (i + half + t)] * sinc * hann;
            }
            burst[static_cast<size_t> (i)] = sum;
            peak = std::max (peak, std::fabs (sum));
        }
        for (int i = 0; i < burstLength; ++i)
            x[static_cast<size_t> (place + i)] = static_cast<float> (1.5 * burst[static_cast<size_t> (i)] / peak);
    }
    return x;
}

using protest::energy;

std::vector<float> renderLumo (const std::vector<float>& input, float stretch, float pitch)
{
    protest::RenderSettings s;
    s.stretch = stretch;
    s.pitch = pitch;
    s.outputFrames = static_cast<long long> (std::lround (static_cast<double> (input.size()) * stretch));
    return protest::renderMonoLikePlugin (lumoMode, input, s, rate);
}

struct Factors
{
    float stretch, pitch;
};

std::vector<Factors> gridOf (std::initializer_list<float> values)
{
    std::vector<Factors> grid;
    for (float s : values)
        for (float p : values)
            grid.push_back ({ s, p });
    return grid;
}
/// Energy of x[from, to) low-passed at `edge` (cycles per frame) by a long Blackman-windowed sinc.
double energyBelow (const std::vector<float>& x, long from, long to, double edge)
{
    const int half = 1024;
    std::vector<double> taps (2 * half + 1);
    for (int t = -half; t <= half; ++t)
    {
        const double sinc = t == 0 ? 2.0 * edge : std::sin (2.0 * pi * edge * t) / (pi * t);
        const double r = pi * (t + half) / half;
        taps[static_cast<size_t> (t + half)] = sinc * (0.42 - 0.5 * std::cos (r) + 0.08 * std::cos (2.0 * r));
    }
    double sum = 0.0;
    for (long i = from - half; i < to + half; ++i)
    {
        double y = 0.0;
        for (long j = std::max (from, i - half); j < std::min (to, i + half + 1); ++j)
            y += taps[static_cast<size_t> (j - i + half)] * x[static_cast<size_t> (j)];
        sum += y * y;
    }
    return sum;
}

/// The largest sample of x[from, to) high-passed at `edge` (cycles per frame) by a long
/// Blackman-Harris-windowed sinc: its stopband (under -90 dB) reaches up to some 350 Hz short of
/// the edge.
double peakAbove (const std::vector<float>& x, long from, long to, double edge)
{
    const int half = 511;
    std::vector<double> taps (2 * half + 1);
    for (int t = -half; t <= half; ++t)
    {
        const double low = t == 0 ? 2.0 * edge : std::sin (2.0 * pi * edge * t) / (pi * t);
        const double r = 2.0 * pi * (t + half) / (2 * half);
        const double window = 0.35875 - 0.48829 * std::cos (r) + 0.14128 * std::cos (2.0 * r) - 0.01168 * std::cos (3.0 * r);
        taps[static_cast<size_t> (t + half)] = ((t == 0 ? 1.0 : 0.0) - low) * window;
    }
    double peak = 0.0;
    for (long i = std::max (from, static_cast<long> (half)); i < std::min (to, static_cast<long> (x.size()) - half); ++i)
    {
        double y = 0.0;
        for (int t = -half; t <= half; ++t)
            y += taps[static_cast<size_t> (t + half)] * x[static_cast<size_t> (i + t)];
        peak = std::max (peak, std::fabs (y));
    }
    return peak;
}

/// White noise bursts, unfiltered, peaking at 1.5.
std::vector<float> whiteBurstsAt (const std::vector<int>& places, int frames, int burstLength)
{
    return protest::whiteBursts (places, frames, burstLength, 1.5, 777u);
}

/// A steady 220 Hz sine at 0.3, the tone the short sounds sit over or beside.
std::vector<float> steadyTone (int frames)
{
    std::vector<float> tone (static_cast<size_t> (frames));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float> (0.3 * std::sin (2.0 * pi * 220.0 * static_cast<double> (i) / rate));
    return tone;
}

/// Both channels rendered together as the plug-in renders them, to the stretched length; two
/// empty channels (and a failure) where the engine cannot be made.
std::vector<std::vector<float>> renderStereo (const std::vector<float>& left, const std::vector<float>& right, Factors f)
{
    const auto engine = protest::makeEngine (lumoMode, 2);
    if (engine == nullptr)
    {
        ADD_FAILURE() << "no dialogue engine";
        return { {}, {} };
    }
    protest::RenderSettings settings;
    settings.stretch = f.stretch;
    settings.pitch = f.pitch;
    settings.outputFrames = std::llround (static_cast<double> (left.size()) * static_cast<double> (f.stretch));
    return protest::renderLikePlugin (*engine, { left, right }, settings).channels;
}
/// A sine at 0.5 after `start` frames of quiet, faded in linearly over `fadeMs`, lasting
/// `seconds` from its start.
std::vector<float> fadedInTone (double hz, double fadeMs, int start, double seconds)
{
    const double fade = fadeMs * 0.001 * rate;
    std::vector<float> input (static_cast<size_t> (start + seconds * rate), 0.0f);
    for (size_t i = static_cast<size_t> (start); i < input.size(); ++i)
    {
        const double n = static_cast<double> (i) - start;
        input[i] = static_cast<float> (0.5 * std::min (1.0, n / fade) * std::sin (2.0 * pi * hz * n / rate));
    }
    return input;
}

/// The largest magnitude in the `window` frames from `from`, within the render.
double windowPeak (const std::vector<float>& y, long from, long window)
{
    float peak = 0.0f;
    for (long i = std::max (0L, from); i < std::min (from + window, static_cast<long> (y.size())); ++i)
        peak = std::max (peak, std::fabs (y[static_cast<size_t> (i)]));
    return static_cast<double> (peak);
}

/// The steady peak: the median of the window peaks from `from` on, up to two windows short of
/// the render's end (0 where there is none).
double medianWindowPeak (const std::vector<float>& y, long from, long window)
{
    std::vector<double> later;
    for (long at = from; at + 2 * window < static_cast<long> (y.size()); at += window)
        later.push_back (windowPeak (y, at, window));
    if (later.empty())
        return 0.0;
    std::nth_element (later.begin(), later.begin() + static_cast<long> (later.size() / 2), later.end());
    return later[later.size() / 2];
}

/// A tone of `hz` faded in over `fadeMs` out of quiet, rendered at factors `f`.
struct FadedToneCase
{
    double hz, fadeMs;
    Factors f;
};

/// The largest window peak over the windows that start every half window from `from` and end by
/// `to`.
double loudestWindowPeak (const std::vector<float>& y, long from, long to, long window)
{
    double loudest = 1e-12;
    for (long at = from; at + window <= to; at += window / 2)
        loudest = std::max (loudest, windowPeak (y, at, window));
    return loudest;
}
} // namespace

// The band limits take nothing from these bursts (held below 3 kHz, under the edge at pitch 4),
// but where the walk skips at a lowered pitch a grain's window cuts into a burst: up to 1.4 dB.
constexpr double burstLossDb = 1.5;
// Where the walk repeats, the grains either side of a burst's mark overlap it: up to 1 dB more.
constexpr double burstGainDb = 1.5;

/// How much longer (dB of energy) a grain read at a lowered pitch holds a burst: 1/pitch times.
double loweredPitchLengtheningDb (float pitch) { return pitch < 1.0f ? -10.0 * std::log10 (pitch) : 0.0; }

// Skipping or repeating pitch periods must not drop a burst that fits within one period, nor
// leave it faint, nor hold it twice: in 30 ms either side of its stretched place each keeps its
// energy within burstLossDb under and burstGainDb over, a lowered pitch's lengthening aside.
TEST (LumoShortSounds, EveryBurstKeepsItsEnergy)
{
    const int burstLength = static_cast<int> (0.005 * rate);
    const auto places = placesIn (8);
    const auto input = burstsAt (places, places.back() + static_cast<int> (0.3 * rate), burstLength);
    const long reach = static_cast<long> (0.03 * rate);
    for (const auto f : gridOf ({ 0.25f, 0.5f, 1.0f, 2.0f, 4.0f }))
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderLumo (input, f.stretch, f.pitch);
        ASSERT_EQ (static_cast<long long> (y.size()), std::lround (static_cast<double> (input.size()) * f.stretch));
        for (int place : places)
        {
            const double want = energy (input, place, place + burstLength);
            const long at = std::lround ((place + 0.5 * burstLength) * f.stretch);
            const double got = energy (y, at - reach, at + reach);
            const double db = 10.0 * std::log10 (std::max (got, 1e-30) / want);
            EXPECT_GT (db, -burstLossDb) << "burst at " << place;
            EXPECT_LT (db, burstGainDb + loweredPitchLengtheningDb (f.pitch)) << "burst at " << place;
        }
    }
}

// At pitch 1 grains are copied, not resampled: a burst comes out once, as it went in, whatever
// the stretch. Repeats of the marks after it must not hold it again (each copy would add it
// anew, faded in), so each keeps its energy within 1 dB.
TEST (LumoShortSounds, BurstsComeOutOnceAtPitchOne)
{
    const int burstLength = static_cast<int> (0.005 * rate);
    const auto places = placesIn (8);
    const auto input = whiteBurstsAt (places, places.back() + static_cast<int> (0.3 * rate), burstLength);
    const long reach = static_cast<long> (0.03 * rate);
    for (const float stretch : { 0.5f, 1.5f, 2.0f, 3.0f, 4.0f })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << stretch);
        const auto y = renderLumo (input, stretch, 1.0f);
        for (int place : places)
        {
            const double want = energy (input, place, place + burstLength);
            const long at = std::lround ((place + 0.5 * burstLength) * stretch);
            const double got = energy (y, at - reach, at + reach);
            EXPECT_NEAR (10.0 * std::log10 (std::max (got, 1e-30) / want), 0.0, 1.0) << "burst at " << place;
        }
    }
}

// Lowering the pitch drops nothing, but the walk skips marks: after a burst's mark it may skip
// one inside the burst, and the grains it cross-fades then hold two unlike stretches of noise,
// which add in power, not in level. Each white burst loses no more than 2.5 dB.
TEST (LumoShortSounds, WhiteBurstsKeepTheirEnergyAtALowerPitch)
{
    const int burstLength = static_cast<int> (0.005 * rate);
    const auto places = placesIn (8);
    const auto input = whiteBurstsAt (places, places.back() + static_cast<int> (0.3 * rate), burstLength);
    const long reach = static_cast<long> (0.03 * rate);
    for (const auto f : { Factors { 1.0f, 0.5f }, Factors { 2.0f, 0.5f }, Factors { 1.0f, 0.25f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderLumo (input, f.stretch, f.pitch);
        for (int place : places)
        {
            const double want = energy (input, place, place + burstLength);
            const long at = std::lround ((place + 0.5 * burstLength) * f.stretch);
            const double got = energy (y, at - reach, at + reach);
            EXPECT_GT (10.0 * std::log10 (std::max (got, 1e-30) / want), -2.5) << "burst at " << place;
        }
    }
}

// Raising the pitch by p must drop what lies above half the output rate over p; what lies well
// below that edge must come through. At pitch 4 a burst within one period is read four times
// over; each copy must not fade out into the quiet in front of its mark, and none of the four
// may go missing. Each white burst keeps at least the energy it has below 0.7 of the edge, less
// 0.5 dB.
TEST (LumoShortSounds, WhiteBurstsKeepTheirBandAtPitchFour)
{
    const int burstLength = static_cast<int> (0.005 * rate);
    const auto places = placesIn (8);
    const auto input = whiteBurstsAt (places, places.back() + static_cast<int> (0.3 * rate), burstLength);
    const long reach = static_cast<long> (0.03 * rate);
    const float pitch = 4.0f;
    for (const float stretch : { 0.5f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << stretch);
        const auto y = renderLumo (input, stretch, pitch);
        for (int place : places)
        {
            const double want = energyBelow (input, place, place + burstLength, 0.7 * 0.5 / pitch);
            const long at = std::lround ((place + 0.5 * burstLength) * stretch);
            const double got = energy (y, at - reach, at + reach);
            EXPECT_GT (10.0 * std::log10 (std::max (got, 1e-30) / want), -0.5) << "burst at " << place;
        }
    }
}

// Noise read by grains a period or more apart adds in power where two grains cross-fade, not in
// level: a steady hiss at a raised pitch comes out at the level of what it has below 0.7 of the
// new band edge (the transition band above adds less than 0.5 dB), not 1.1 dB under it.
TEST (LumoShortSounds, SteadyNoiseKeepsItsLevelAtARaisedPitch)
{
    std::vector<float> input (static_cast<size_t> (1.2 * rate));
    uint32_t seed = 99u;
    for (auto& v : input)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (0.2 * ((seed >> 8) / 8388608.0 - 1.0));
    }
    const long n = static_cast<long> (input.size());
    for (const float pitch : { 2.0f, 4.0f })
    {
        const double want = energyBelow (input, n / 3, 2 * n / 3, 0.7 * 0.5 / pitch) / static_cast<double> (2 * n / 3 - n / 3);
        for (const float stretch : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (testing::Message() << "stretch " << stretch << " pitch " << pitch);
            const auto y = renderLumo (input, stretch, pitch);
            const long m = static_cast<long> (y.size());
            const double got = energy (y, m / 3, 2 * m / 3) / static_cast<double> (2 * m / 3 - m / 3);
            EXPECT_NEAR (10.0 * std::log10 (got / want), 0.0, 0.4);
        }
    }
}

// A click comes out where the stretch puts it: the output first reaches a tenth of the click's
// peak within 5 ms of that place, not a repeated period's length before it.
TEST (LumoShortSounds, ClicksStartInPlace)
{
    const auto places = placesIn (6);
    std::vector<float> input (static_cast<size_t> (places.back() + static_cast<int> (0.3 * rate)), 0.0f);
    for (size_t k = 0; k < places.size(); ++k)
        input[static_cast<size_t> (places[k] + 11 * static_cast<int> (k))] = 0.8f;
    const long reach = static_cast<long> (0.08 * rate);
    for (const auto f : gridOf ({ 0.5f, 1.0f, 1.5f, 2.0f }))
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderLumo (input, f.stretch, f.pitch);
        for (size_t k = 0; k < places.size(); ++k)
        {
            const long at = std::lround ((places[k] + 11.0 * static_cast<double> (k)) * f.stretch);
            const long from = std::max (0L, at - reach), to = std::min (static_cast<long> (y.size()), at + reach);
            float peak = 0.0f;
            for (long i = from; i < to; ++i)
                peak = std::max (peak, std::fabs (y[static_cast<size_t> (i)]));
            ASSERT_GT (peak, 0.0f) << "click " << k;
            long start = from;
            while (std::fabs (y[static_cast<size_t> (start)]) < 0.1f * peak)
                ++start;
            EXPECT_NEAR ((start - at) * 1000.0 / rate, 0.0, 5.0) << "click " << k;
        }
    }
}

// A click over a tone comes out where the stretch puts it as well: a repeated or skipped period
// must neither copy it ahead of its place nor drop it. Its start is read on the second
// difference of the output, where the tone underneath is some 40 dB lower than the click.
TEST (LumoShortSounds, ClicksOverAToneStartInPlace)
{
    const auto places = placesIn (6);
    auto input = steadyTone (places.back() + static_cast<int> (0.3 * rate));
    for (size_t k = 0; k < places.size(); ++k)
        input[static_cast<size_t> (places[k] + 11 * static_cast<int> (k))] += 0.8f;
    const long reach = static_cast<long> (0.06 * rate);
    // Two octaves down a grain spans four periods of input: the walk must know of a click that
    // far ahead before it places the grain in front of it.
    auto grid = gridOf ({ 0.5f, 1.0f, 1.5f, 2.0f });
    for (float s : { 0.25f, 0.5f, 0.75f, 1.0f })
        grid.push_back ({ s, 0.25f });
    for (const auto f : grid)
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderLumo (input, f.stretch, f.pitch);
        std::vector<float> curve (y.size(), 0.0f);
        for (size_t i = 2; i < y.size(); ++i)
            curve[i] = std::fabs (y[i] - 2.0f * y[i - 1] + y[i - 2]);
        for (size_t k = 0; k < places.size(); ++k)
        {
            const long at = std::lround ((places[k] + 11.0 * static_cast<double> (k)) * f.stretch);
            const long from = std::max (0L, at - reach), to = std::min (static_cast<long> (y.size()), at + reach);
            const float peak = *std::max_element (curve.begin() + from, curve.begin() + to);
            ASSERT_GT (peak, 0.05f) << "click " << k;
            long start = from;
            while (curve[static_cast<size_t> (start)] < 0.1f * peak)
                ++start;
            EXPECT_NEAR ((start - at) * 1000.0 / rate, 0.0, 5.0) << "click " << k;
        }
    }
}

// A tone faded in out of quiet comes in where the stretch puts it: its level (mean square over
// one period of the shifted tone) first reaches half the steady level within 3 ms of the
// stretched middle of the fade, and once the stretched fade is over it holds within 3 dB of
// the steady level over the 100 ms after it. A long grain at a low pitch must neither hold the fade's first quiet
// period nor leave a dip behind it.
TEST (LumoShortSounds, FadedInToneComesInInPlace)
{
    const int start = static_cast<int> (0.2 * rate);
    for (const double fadeMs : { 10.0, 20.0 })
    {
        const double fade = fadeMs * 0.001 * rate;
        const auto input = fadedInTone (440.0, fadeMs, start, 1.0);
        for (const auto f : gridOf ({ 0.25f, 0.5f, 1.0f, 2.0f, 4.0f }))
        {
            SCOPED_TRACE (testing::Message() << "fade " << fadeMs << " ms, stretch " << f.stretch << " pitch " << f.pitch);
            const auto y = renderLumo (input, f.stretch, f.pitch);
            const long period = std::lround (rate / (440.0 * f.pitch));
            const auto level = [&] (long at) { return std::sqrt (2.0 * energy (y, at - period / 2, at - period / 2 + period) / period); };
            const long place = std::lround (start * f.stretch);
            const long settled = std::lround ((start + fade) * f.stretch) + period;
            double steady = 0.0;
            for (long at = settled + static_cast<long> (0.1 * rate); at < settled + static_cast<long> (0.2 * rate); at += period)
                steady = std::max (steady, level (at));
            ASSERT_GT (steady, 0.4);
            long half = place - static_cast<long> (0.05 * rate);
            while (half < settled && level (half) < 0.5 * steady)
                ++half;
            EXPECT_NEAR ((half - (start + 0.5 * fade) * f.stretch) * 1000.0 / rate, 0.0, 3.0);
            double lowest = steady;
            for (long at = settled; at < settled + static_cast<long> (0.1 * rate); at += period / 4)
                lowest = std::min (lowest, level (at));
            EXPECT_GT (20.0 * std::log10 (lowest / steady), -3.0);
        }
    }
}

// Two octaves down a grain reads its input at a quarter of the rate, so the grain over a fade
// holds the fade's upper part four times as long, and the grain after it, read on the steady
// tone, cross-fades over it. Once the stretched fade is over the tone must stand at its steady
// level: every 10 ms window's peak from there on over 200 ms within 1 dB of the steady peak,
// and none from the tone's place on above it by more than 1 dB. Tones of 440 and 2500 Hz (a
// grain's period holds four or twenty-two of their cycles), fades of 10 to 40 ms.
TEST (LumoShortSounds, FadedInToneHoldsItsLevelTwoOctavesDown)
{
    const int start = static_cast<int> (0.5 * rate);
    const long window = static_cast<long> (0.01 * rate);
    for (const double hz : { 440.0, 2500.0 })
        for (const double fadeMs : { 10.0, 20.0, 40.0 })
        {
            const double fade = fadeMs * 0.001 * rate;
            const auto input = fadedInTone (hz, fadeMs, start, 1.5);
            for (const float stretch : { 0.25f, 0.5f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << hz << " Hz, fade " << fadeMs << " ms, stretch " << stretch);
                const auto y = renderLumo (input, stretch, 0.25f);
                const long place = std::lround (start * stretch);
                const long faded = std::lround ((start + fade) * stretch);
                const double steady = medianWindowPeak (y, faded + static_cast<long> (0.3 * rate), window);
                ASSERT_GT (steady, 0.4);
                double lowest = steady, highest = 0.0;
                for (long at = place; at < place + static_cast<long> (0.2 * rate); at += window)
                {
                    const double peak = windowPeak (y, at, window);
                    highest = std::max (highest, peak);
                    if (at >= faded)
                        lowest = std::min (lowest, peak);
                }
                EXPECT_GT (20.0 * std::log10 (lowest / steady), -1.0);
                EXPECT_LT (20.0 * std::log10 (highest / steady), 1.0);
            }
        }
}

// At a lowered pitch a fade's mark, placed part way up the fade, lies off the waveform's cycle
// by a fraction of a period, while the grains before it hold the fade's lower part. Its grain
// must still join them in phase: over the stretched fade the level (mean square over one period
// of the shifted tone) may not fall more than 1 dB under the highest it reached, and it first
// reaches half the steady level within 2 ms of the stretched middle of the fade. The cells are
// those where the mark falls far off the cycle (a 40 ms fade at 1.5 x 0.25 and 1.5 x 0.5).
TEST (LumoShortSounds, FadedInToneRisesWithoutANotchAtALowerPitch)
{
    const int start = static_cast<int> (0.5 * rate);
    const struct
    {
        double fadeMs;
        Factors f;
    } cases[] = { { 40.0, { 1.5f, 0.25f } }, { 40.0, { 1.0f, 0.25f } }, { 40.0, { 1.5f, 0.5f } }, { 40.0, { 1.0f, 0.7f } },
                  { 20.0, { 2.0f, 0.7f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fade " << c.fadeMs << " ms, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        const double fade = c.fadeMs * 0.001 * rate;
        const auto input = fadedInTone (440.0, c.fadeMs, start, 1.0);
        const auto y = renderLumo (input, c.f.stretch, c.f.pitch);
        const long period = std::lround (rate / (440.0 * c.f.pitch));
        const auto level = [&] (long at) { return std::sqrt (2.0 * energy (y, at - period / 2, at - period / 2 + period) / period); };
        const long place = std::lround (start * c.f.stretch);
        const long faded = std::lround ((start + fade) * c.f.stretch);
        double steady = 0.0;
        for (long at = faded + static_cast<long> (0.1 * rate); at < faded + static_cast<long> (0.2 * rate); at += period)
            steady = std::max (steady, level (at));
        ASSERT_GT (steady, 0.4);
        double highest = 0.0, worstFall = 0.0;
        long half = -1;
        for (long at = place; at < faded; ++at)
        {
            const double v = level (at);
            highest = std::max (highest, v);
            if (highest > 0.1 * steady)
                worstFall = std::min (worstFall, 20.0 * std::log10 (std::max (v, 1e-9) / highest));
            if (half < 0 && v >= 0.5 * steady)
                half = at;
        }
        ASSERT_GE (half, 0);
        EXPECT_GT (worstFall, -1.0);
        EXPECT_NEAR ((half - (start + 0.5 * fade) * c.f.stretch) * 1000.0 / rate, 0.0, 2.0);
    }
}

// A tone faded in out of quiet never comes in louder than it goes on: from 50 ms before its
// stretched place on over 300 ms, no 10 ms window's peak stands more than 1 dB over the steady
// peak. Cells where the fade is shorter than a cycle of the tone, or its mark cuts the period of
// the mark before to less than one, so that a level read over that period misses the crests.
TEST (LumoShortSounds, FadedInToneComesInWithoutASpike)
{
    constexpr double allowedDb = 1.0;
    const int start = static_cast<int> (0.5 * rate);
    const long window = static_cast<long> (0.01 * rate);
    const FadedToneCase cases[] = { { 587.0, 10.0, { 1.0f, 0.8f } },  { 587.0, 10.0, { 0.25f, 0.25f } }, { 587.0, 3.0, { 1.0f, 0.5f } },
                  { 220.0, 3.0, { 4.0f, 0.5f } },   { 100.0, 20.0, { 2.0f, 0.5f } },   { 1000.0, 40.0, { 0.5f, 2.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, fade " << c.fadeMs << " ms, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        const auto input = fadedInTone (c.hz, c.fadeMs, start, 1.0);
        const auto y = renderLumo (input, c.f.stretch, c.f.pitch);
        const long place = std::lround (start * c.f.stretch);
        const double steady = medianWindowPeak (y, std::lround ((start + 0.4 * rate) * c.f.stretch), window);
        ASSERT_GT (steady, 0.4);
        double highest = 0.0;
        for (long at = place - static_cast<long> (0.05 * rate); at < place + static_cast<long> (0.3 * rate); at += window / 2)
            highest = std::max (highest, windowPeak (y, at, window));
        EXPECT_LT (20.0 * std::log10 (highest / steady), allowedDb);
    }
}

// A tone faded in out of quiet brings nothing in ahead of its place: at a lowered pitch the
// grain over the note's start reads its first crests ahead of where the output stands for them,
// and must be levelled to the quiet the output stands for there. Stretched, the grain of the last
// quiet mark holds the note's first cycles in its falling half and is repeated while the output
// still stands for the quiet. Over the 50 ms before the stretched place no 10 ms window's peak
// (the last ending at the place) reaches within 50 dB of the steady peak. Short fades at low
// tones, where the first crest lies far into the grain's rising half; at high tones, where the
// lift is drawn across the sound's start over few frames; low tones stretched, at pitch 1 and
// raised; 40 ms fades stretched, whose first sounding mark no onset marks.
TEST (LumoShortSounds, FadedInToneBringsNothingInAheadOfItsPlace)
{
    constexpr double allowedDb = -50.0;
    const int start = static_cast<int> (0.5 * rate);
    const long window = static_cast<long> (0.01 * rate);
    const FadedToneCase cases[] = { { 220.0, 3.0, { 0.5f, 0.5f } }, { 220.0, 10.0, { 1.0f, 0.5f } }, { 100.0, 3.0, { 0.25f, 0.5f } },
                  { 220.0, 3.0, { 1.0f, 0.25f } }, { 100.0, 10.0, { 0.5f, 0.5f } }, { 1000.0, 3.0, { 1.0f, 0.5f } },
                  { 587.0, 3.0, { 0.25f, 0.8f } }, { 1000.0, 3.0, { 0.25f, 0.8f } }, { 100.0, 10.0, { 4.0f, 1.0f } },
                  { 100.0, 10.0, { 4.0f, 2.0f } }, { 220.0, 3.0, { 4.0f, 2.0f } }, { 220.0, 10.0, { 2.0f, 2.0f } },
                  { 220.0, 40.0, { 4.0f, 0.8f } }, { 1000.0, 40.0, { 4.0f, 2.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, fade " << c.fadeMs << " ms, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        const auto input = fadedInTone (c.hz, c.fadeMs, start, 1.0);
        const auto y = renderLumo (input, c.f.stretch, c.f.pitch);
        const long place = std::lround (start * c.f.stretch);
        const double steady = medianWindowPeak (y, std::lround ((start + 0.4 * rate) * c.f.stretch), window);
        ASSERT_GT (steady, 0.4);
        const double ahead = std::max (loudestWindowPeak (y, place - static_cast<long> (0.05 * rate), place, window),
                                       windowPeak (y, place - window, window));
        EXPECT_LT (20.0 * std::log10 (ahead / steady), allowedDb);
    }
}

// Stretched, a fade's first cycles may lie in the grain of a quiet mark a few marks before the
// fade's own onset mark, which is repeated while the output still stands for the quiet. Up to a
// short foot (the fade's first frames may come a grain's half early), no 10 ms window over the
// 50 ms before the place reaches within 40 dB of the steady peak. A raised high tone, whose fade
// has sounding marks before its onset mark; a low tone at pitch 1; 40 ms fades, which the
// analysis marks with no onset at all, so that the quiet mark's grain is the one before the
// fade's first sounding mark.
TEST (LumoShortSounds, StretchedFadeHoldsNothingAheadOfItsFoot)
{
    constexpr double allowedDb = -40.0;
    constexpr double footSeconds = 0.005;
    const int start = static_cast<int> (0.5 * rate);
    const long window = static_cast<long> (0.01 * rate);
    const FadedToneCase cases[] = { { 1000.0, 10.0, { 4.0f, 4.0f } }, { 100.0, 10.0, { 4.0f, 1.0f } }, { 220.0, 40.0, { 4.0f, 0.8f } },
                                    { 1000.0, 40.0, { 4.0f, 2.0f } }, { 587.0, 40.0, { 2.0f, 4.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, fade " << c.fadeMs << " ms, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        const auto y = renderLumo (fadedInTone (c.hz, c.fadeMs, start, 1.0), c.f.stretch, c.f.pitch);
        const long place = std::lround (start * c.f.stretch);
        const double steady = medianWindowPeak (y, std::lround ((start + 0.4 * rate) * c.f.stretch), window);
        ASSERT_GT (steady, 0.4);
        const long footStart = place - static_cast<long> (footSeconds * rate);
        const double ahead = loudestWindowPeak (y, place - static_cast<long> (0.05 * rate), footStart, window);
        EXPECT_LT (20.0 * std::log10 (ahead / steady), allowedDb);
    }
}

/// The amplitude of the tone of `hz` about output frame `at`: demodulated over a centred span of
/// whole cycles (about 2 ms), so that a straight rise reads its middle.
double toneAmplitude (const std::vector<float>& y, double hz, long at)
{
    const double cycle = rate / hz;
    const long span = std::lround (std::max (1.0, std::round (0.002 * rate / cycle)) * cycle);
    const long from = at - span / 2;
    if (from < 0 || from + span > static_cast<long> (y.size()))
        return 0.0;
    double i = 0.0, q = 0.0;
    for (long k = from; k < from + span; ++k)
    {
        const double phase = 2.0 * pi * hz * k / rate;
        i += y[static_cast<size_t> (k)] * std::cos (phase);
        q += y[static_cast<size_t> (k)] * std::sin (phase);
    }
    return 2.0 * std::sqrt (i * i + q * q) / span;
}

// The steady level is read at least this long after the place (in input time): past a short
// fade's first grains, and as long after as a 40 ms fade's twice its length.
constexpr double settledAfterSeconds = 0.08;

/// How late (ms) the tone of `hz` faded in over `fadeMs` after `start` frames of quiet, rendered at
/// `f`, first reaches half its steady level (its amplitude over whole cycles), against its
/// stretched place plus half the stretched fade.
double halfLevelLatenessMs (double hz, double fadeMs, int start, Factors f)
{
    const auto y = renderLumo (fadedInTone (hz, fadeMs, start, 2.0), f.stretch, f.pitch);
    const double shifted = hz * f.pitch;
    const long place = std::lround (start * f.stretch);
    const long settled = place + std::lround (std::max (2.0 * fadeMs * 0.001, settledAfterSeconds) * rate * f.stretch);
    const double steady = toneAmplitude (y, shifted, settled);
    EXPECT_GT (steady, 0.4);
    long half = place - static_cast<long> (0.02 * rate);
    while (half < settled && toneAmplitude (y, shifted, half) < 0.5 * steady)
        ++half;
    return (half - place) * 1000.0 / rate - 0.5 * fadeMs * f.stretch;
}

// Half the stretched fade's level within this of where the input's stretched fade has it.
constexpr double halfLevelAllowedMs = 3.0;

// A slow fade stretched far repeats each of its grains several times; the repeats stand for
// later and earlier input than they read, and are levelled to it, so the stretched fade reaches
// half its level where the input's does, at the stretched place plus half the stretched fade.
// 40 ms fades at 4x, where a repeat held its own mark's level and the half came 4 to 11 ms early.
TEST (LumoShortSounds, SlowFadeReachesHalfItsLevelOnTimeWhenStretched)
{
    constexpr double fadeMs = 40.0;
    const int start = static_cast<int> (0.5 * rate);
    const struct
    {
        double hz;
        Factors f;
    } cases[] = { { 220.0, { 4.0f, 1.0f } }, { 1000.0, { 4.0f, 1.26f } }, { 1000.0, { 4.0f, 2.0f } }, { 440.0, { 4.0f, 1.26f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        EXPECT_NEAR (halfLevelLatenessMs (c.hz, fadeMs, start, c.f), 0.0, halfLevelAllowedMs);
    }
}

// At stretch 1 a raised pitch repeats grains as a stretch does: a grain reads its period in half
// the output span or less, and each repeat over a fade stands for later input than its mark. A
// repeat held at its mark's level leaves the fade a step behind the input for a period, then
// jumps; levelled to the input it stands for, the fade follows its ramp, and reaches half its
// level within a cycle or so of where the input's does. 40 ms fades at pitch 2.
TEST (LumoShortSounds, FadeReachesHalfItsLevelOnTimeWhereARaisedPitchRepeatsGrains)
{
    constexpr double fadeMs = 40.0;
    // Within this of the input's half-level time: the fade's ramp followed to a cycle of 100 Hz.
    constexpr double allowedMs = 1.5;
    const int start = static_cast<int> (0.5 * rate);
    for (const double hz : { 100.0, 220.0, 440.0 })
    {
        SCOPED_TRACE (testing::Message() << hz << " Hz at stretch 1, pitch 2");
        EXPECT_NEAR (halfLevelLatenessMs (hz, fadeMs, start, { 1.0f, 2.0f }), 0.0, allowedMs);
    }
}

/// The lowest (dB) the tone of `hz` faded in over `fadeMs` after `start` frames of quiet, rendered
/// at `f`, stands against its stretched linear fade, read every millisecond wherever that fade
/// stands between `fromShare` of the steady level and its end.
double lowestAgainstStretchedFadeDb (double hz, double fadeMs, int start, Factors f, double fromShare)
{
    const auto y = renderLumo (fadedInTone (hz, fadeMs, start, 2.0), f.stretch, f.pitch);
    const double shifted = hz * f.pitch;
    const long place = std::lround (start * f.stretch);
    const double stretchedFade = fadeMs * 0.001 * rate * f.stretch;
    const long settled = place + std::lround (std::max (2.0 * fadeMs * 0.001, settledAfterSeconds) * rate * f.stretch);
    const double steady = toneAmplitude (y, shifted, settled);
    EXPECT_GT (steady, 0.4);
    double lowest = 0.0;
    const long step = std::lround (0.001 * rate);
    for (long at = place + std::lround (fromShare * stretchedFade); at <= place + std::lround (stretchedFade); at += step)
    {
        const double ramp = steady * (at - place) / stretchedFade;
        lowest = std::min (lowest, 20.0 * std::log10 (std::max (toneAmplitude (y, shifted, at), 1e-9) / ramp));
    }
    return lowest;
}

// A 40 ms fade stretched far holds the stretched rise it stands for: a grain repeated over it
// must hold whole cycles of the tone. Where the fade's onset mark lies a few frames after a
// sounding mark, that mark's span is cut short, and a grain of it repeated would hold a fraction
// of the tone's cycle, a buzz in place of the tone; a grain of a whole cycle instead must land
// the fade's mark in phase with it. From a quarter of the steady level to the fade's end the
// tone (its amplitude over whole cycles) stays within 2 dB under the rise. Lowered, at pitch 1
// (grains read as they stand), raised, and compressed at a raised pitch (where grains repeat).
TEST (LumoShortSounds, SlowFadeRisesWithoutADipWhenStretched)
{
    constexpr double fadeMs = 40.0, fromShare = 0.25, allowedDb = -2.0;
    const int start = static_cast<int> (0.5 * rate);
    const struct
    {
        double hz;
        Factors f;
    } cases[] = { { 100.0, { 4.0f, 0.8f } }, { 100.0, { 2.0f, 2.0f } }, { 100.0, { 4.0f, 1.0f } }, { 100.0, { 1.5f, 1.0f } },
                  { 100.0, { 0.5f, 4.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        EXPECT_GT (lowestAgainstStretchedFadeDb (c.hz, fadeMs, start, c.f, fromShare), allowedDb);
    }
}

// A short fade of a high tone out of quiet: its first sounding mark lies a few frames in front of
// the fade's onset mark, which cuts that mark's span to under half the tone's cycle, and the mark
// before is quiet. The walk holds the short mark until the onset's place and repeats it: with its
// own span each grain held a fraction of a cycle, a wave that never crossed zero in place of the
// tone (2x2, 4x4: no tone at all over most of the fade, 30 to 50 dB under it). From a quarter of
// the steady level to the fade's end the tone stays within allowedDb under its stretched rise.
// Raised, where grains repeat, and lowered at stretch 1, where they do not but the walk holds
// the short mark all the same.
TEST (LumoShortSounds, ShortFadeOutOfQuietHoldsItsToneWhereItsFirstMarksSpanIsCut)
{
    constexpr double fadeMs = 10.0, hz = 587.0, fromShare = 0.25;
    // The grains' cross-fades ripple over a rise this short by up to 2.3 dB.
    constexpr double allowedDb = -3.0;
    const int start = static_cast<int> (0.5 * rate);
    for (const Factors f : { Factors { 2.0f, 2.0f }, Factors { 4.0f, 4.0f }, Factors { 1.0f, 0.8f }, Factors { 0.5f, 4.0f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        EXPECT_GT (lowestAgainstStretchedFadeDb (hz, fadeMs, start, f, fromShare), allowedDb);
    }
}

// The same fade where the walk reaches its foot while the quiet mark in front is still the
// nearest: that mark's repeat stood for the foot but read the quiet in front of it, silence no
// levelling lifts, and the tone came in some 4 ms into a 20 ms stretched fade (2x1: 13.7 dB
// under the rise). The fade's first sounding mark is taken from the foot on.
TEST (LumoShortSounds, ShortFadeOutOfQuietComesInAtItsFootWhereTheQuietMarkIsNearest)
{
    constexpr double fadeMs = 10.0, hz = 587.0, fromShare = 0.25;
    // As for the cut span above: the grains' cross-fades ripple by up to 2.3 dB.
    constexpr double allowedDb = -3.0;
    const int start = static_cast<int> (0.5 * rate);
    for (const Factors f : { Factors { 2.0f, 1.0f }, Factors { 4.0f, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        EXPECT_GT (lowestAgainstStretchedFadeDb (hz, fadeMs, start, f, fromShare), allowedDb);
    }
}

// A short fade stretched far spans more output than a grain. The fade's mark lies up to a
// period into the fade: the quiet mark in front of it, repeated until the walk reaches it, could
// hold only quiet where the output stands for the fade's foot, and a repeat of the fade's mark
// whose rising half read the quiet in front of the mark held the fade's first output cycles
// down to half its level; either brought the tone in 3 to 7 ms late. Low tones whose fade is
// shorter than a period or two, lowered (resampled grains), at pitch 1 (grains read as they
// stand) and raised.
TEST (LumoShortSounds, ShortFadeReachesHalfItsLevelOnTimeWhenStretched)
{
    const int start = static_cast<int> (0.5 * rate);
    const FadedToneCase cases[] = { { 100.0, 3.0, { 4.0f, 0.8f } },  { 100.0, 3.0, { 4.0f, 0.5f } }, { 100.0, 10.0, { 4.0f, 0.8f } },
                                    { 100.0, 10.0, { 4.0f, 2.0f } }, { 100.0, 10.0, { 4.0f, 1.0f } }, { 220.0, 3.0, { 4.0f, 1.0f } },
                                    { 220.0, 3.0, { 4.0f, 4.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, fade " << c.fadeMs << " ms, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        EXPECT_NEAR (halfLevelLatenessMs (c.hz, c.fadeMs, start, c.f), 0.0, halfLevelAllowedMs);
    }
}

// Where the grain in front of a fade's mark is a quiet mark's, its falling half reads the fade's
// foot and cross-fades with the fade's grain over it: read a fraction of a cycle off the fade's
// cycle, the two cancel part of the rise. A fade from the clip's first sample, whose quiet mark
// stands on that sample, lowered (a grain's output cycle is long, and its cross-fade too): over
// the stretched fade's upper half the tone (its amplitude over whole cycles) stays within
// allowedDb under the stretched ramp, and it reaches half its level within allowedMs of where
// the ramp does.
TEST (LumoShortSounds, FadeFromTheClipsStartRisesInPhaseWhereAQuietGrainReadsItsFoot)
{
    // A ninth of the 9 ms output cycle of 440 Hz two octaves down; the notch left these fades
    // 1.3 to 3.5 ms late.
    constexpr double allowedMs = 1.0;
    // Over the ripple of grains cross-fading on a rise (under 1 dB); the notch took 3 to 4 dB.
    constexpr double allowedDb = -1.5;
    constexpr double fromShare = 0.5;
    constexpr int clipStart = 0;
    const FadedToneCase cases[] = { { 440.0, 40.0, { 1.0f, 0.25f } }, { 440.0, 40.0, { 0.5f, 0.5f } },
                                    { 440.0, 20.0, { 1.0f, 0.25f } }, { 440.0, 20.0, { 2.0f, 0.25f } },
                                    { 440.0, 40.0, { 0.25f, 0.25f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, fade " << c.fadeMs << " ms, stretch " << c.f.stretch << " pitch " << c.f.pitch);
        EXPECT_NEAR (halfLevelLatenessMs (c.hz, c.fadeMs, clipStart, c.f), 0.0, allowedMs);
        EXPECT_GT (lowestAgainstStretchedFadeDb (c.hz, c.fadeMs, clipStart, c.f, fromShare), allowedDb);
    }
}

// A burst inside a slow swell, stretched: the grains repeated over the swell are levelled to the
// input they stand for, and a level drawn straight from the swell's last crest to the burst's
// first lifts the grains in front of the burst towards the burst's level, which brings the
// burst's edge in 3 to 4 ms early. Ahead of the burst the high band stays near the swell's own,
// and the burst comes out far over it.
TEST (LumoShortSounds, BurstInsideASwellBringsNothingInAheadOfItself)
{
    constexpr double fadeMs = 300.0, burstMs = 150.0;  // the swell's length, and the burst's place in it
    constexpr double burstPeak = 0.6;
    constexpr int burstFrames = 220;          // 5 ms
    constexpr double windowMs = 1.0;          // the high band's level over each millisecond
    constexpr double lookMs = 60.0;           // read ahead of the burst's stretched place, and after it
    constexpr double edgeMs = 3.0;            // up to the edge of the window of the grain that lands on the burst
    constexpr double swellFromMs = 20.0;      // the swell's own high band, from this far into the stretched swell
    constexpr double aheadOverSwellDb = 10.0;  // the grains just ahead of the burst read the swell right in front of it
    constexpr double burstOverSwellDb = 40.0;  // the burst comes out far over the swell's high band (80 dB and more)
    const int window = static_cast<int> (windowMs * 1e-3 * rate);
    for (const auto f : { Factors { 4.0f, 1.0f }, Factors { 2.0f, 2.0f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        auto x = protest::fadedInSine (fadeMs, 440.0, rate);
        const int burst = static_cast<int> ((0.5 + burstMs * 1e-3) * rate);
        const auto noise = protest::whiteBursts ({ burst }, static_cast<int> (x.size()), burstFrames, burstPeak, 7u);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += noise[i];
        const auto levels = protest::highBandLevels (renderLumo (x, f.stretch, f.pitch), window);
        // The window `ms` after output frame `frame`.
        const auto windowAt = [&] (double frame, double ms) { return levels.begin() + std::lround ((frame + ms * 1e-3 * rate) / window); };
        const auto afterBurst = [&] (double ms) { return windowAt (burst * static_cast<double> (f.stretch), ms); };
        ASSERT_LT (afterBurst (lookMs), levels.end());
        const double swell = *std::max_element (windowAt (0.5 * rate * f.stretch, swellFromMs), afterBurst (-lookMs));
        const double ahead = *std::max_element (afterBurst (-lookMs), afterBurst (-edgeMs));
        const double peak = *std::max_element (afterBurst (-edgeMs), afterBurst (lookMs));
        ASSERT_GT (swell, 0.0);
        EXPECT_LT (20.0 * std::log10 (ahead / swell), aheadOverSwellDb);
        EXPECT_GT (20.0 * std::log10 (peak / swell), burstOverSwellDb);
    }
}

// A grain's halves meet at its place, where one window ends at 1 and the other starts there. Over
// a swell each half is levelled only where its lift moves by more than a tenth of a dB, and a
// half levelled beside one left as it was must meet it without a step. Along a stretched swell at
// a lowered pitch the high band above 3 kHz stays under -80 dBFS, as a steady tone's does.
TEST (LumoShortSounds, SwellHasNoStepWhereAGrainsHalvesMeet)
{
    constexpr double fadeMs = 300.0;
    constexpr double quietAboveDb = -80.0;
    constexpr double risenLevel = 0.25;  // the swell's peak once it has risen: a render that sounds
    const int start = static_cast<int> (0.5 * rate);
    const auto swell = fadedInTone (440.0, fadeMs, start, 1.0);
    for (const auto f : { Factors { 1.5f, 0.5f }, Factors { 2.0f, 0.8f }, Factors { 4.0f, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderLumo (swell, f.stretch, f.pitch);
        const long from = std::lround (start * f.stretch), to = std::lround ((start + fadeMs * 1e-3 * rate) * f.stretch);
        ASSERT_GT (windowPeak (y, to, to - from), risenLevel);
        EXPECT_LT (20.0 * std::log10 (std::max (peakAbove (y, from, to, 3000.0 / rate), 1e-12)), quietAboveDb);
    }
}

// A sound running to the clip's end keeps its level there: over the last 100 ms every 20 ms
// window stands within 1 dB of the steady level (a tone's peak, noise's mean square), as it
// does through the rest of the render. The last mark's period runs into the quiet past the end.
TEST (LumoShortSounds, SoundRunningToTheClipsEndKeepsItsLevel)
{
    constexpr double allowedDb = 1.0;
    // The tone comes in with a 10 ms fade after 0.5 s of quiet, and lasts 2 s.
    const int start = static_cast<int> (0.5 * rate), frames = static_cast<int> (2.5 * rate);
    const double fade = 0.01 * rate;
    std::vector<float> tone (static_cast<size_t> (frames), 0.0f), noise (static_cast<size_t> (frames));
    uint32_t seed = 4242u;
    for (int i = 0; i < frames; ++i)
    {
        const double n = i - start;
        if (n >= 0.0)
            tone[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::min (1.0, n / fade) * std::sin (2.0 * pi * 440.0 * n / rate));
        seed = seed * 1664525u + 1013904223u;
        noise[static_cast<size_t> (i)] = static_cast<float> (0.3 * ((seed >> 8) / 8388608.0 - 1.0));
    }
    const struct
    {
        const char* name;
        const std::vector<float>& input;
        bool byPeak;
        Factors f;
    } cases[] = { { "tone", tone, true, { 1.0f, 0.5f } },   { "tone", tone, true, { 0.5f, 0.8f } },
                  { "tone", tone, true, { 2.0f, 0.25f } },  { "tone", tone, true, { 0.25f, 2.0f } },
                  { "noise", noise, false, { 1.0f, 0.5f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << ", stretch " << c.f.stretch << " pitch " << c.f.pitch);
        const auto y = renderLumo (c.input, c.f.stretch, c.f.pitch);
        const long n = static_cast<long> (y.size()), window = static_cast<long> (0.02 * rate), last = static_cast<long> (0.1 * rate);
        const auto levelOf = [&] (long from) {
            double peak = 0.0;
            for (long i = from; i < from + window; ++i)
                peak = std::max (peak, static_cast<double> (std::fabs (y[static_cast<size_t> (i)])));
            return c.byPeak ? peak : std::sqrt (energy (y, from, from + window) / window);
        };
        std::vector<double> middle;
        for (long at = n / 2 - n / 5; at + window < n / 2 + n / 5; at += window)
            middle.push_back (levelOf (at));
        std::nth_element (middle.begin(), middle.begin() + static_cast<long> (middle.size() / 2), middle.end());
        const double steady = middle[middle.size() / 2];
        ASSERT_GT (steady, c.byPeak ? 0.4 : 0.1);
        for (long at = n - last; at + window <= n; at += window / 4)
        {
            SCOPED_TRACE (testing::Message() << "window at " << at << " of " << n);
            EXPECT_NEAR (20.0 * std::log10 (std::max (levelOf (at), 1e-9) / steady), 0.0, allowedDb);
        }
    }
}
// The marks are placed on the channels' sum, so a burst in one channel is an onset over the sound
// of another. Its grains must keep that sound whole: a steady 220 Hz tone in one channel beside
// 5 ms bursts in the other reaches no more than -80 dBFS above 3 kHz within 20 ms of a burst's
// stretched place (the tone alone renders under -90 dBFS there at these factors), and holds its
// level there within 1 dB, while each burst comes out in its own channel within 4 dB of its
// energy (a raised pitch leaves some of them up to 3.1 dB off, whatever the other channel holds).
TEST (LumoShortSounds, BurstInOneChannelLeavesAToneInTheOtherWhole)
{
    const int burstLength = static_cast<int> (0.005 * rate);
    const auto places = placesIn (6);
    const int frames = places.back() + static_cast<int> (0.3 * rate);
    const auto tone = steadyTone (frames);
    const auto bursts = burstsAt (places, frames, burstLength);
    const long near = static_cast<long> (0.02 * rate), reach = static_cast<long> (0.03 * rate);
    const double edge = 3000.0 / rate;
    for (const auto f : { Factors { 1.0f, 1.0f }, Factors { 2.0f, 1.0f }, Factors { 1.0f, 2.0f }, Factors { 2.0f, 2.0f },
                          Factors { 0.5f, 2.0f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderStereo (tone, bursts, f);
        const long long outputFrames = std::llround (frames * static_cast<double> (f.stretch));
        ASSERT_EQ (static_cast<long long> (y[0].size()), outputFrames);
        for (int place : places)
        {
            const long at = std::lround ((place + 0.5 * burstLength) * f.stretch);
            EXPECT_LT (20.0 * std::log10 (std::max (peakAbove (y[0], at - near, at + near, edge), 1e-12)), -80.0)
                << "burst at " << place;
            const double level = std::sqrt (2.0 * energy (y[0], at - near, at + near) / (2 * near));
            EXPECT_NEAR (20.0 * std::log10 (level / 0.3), 0.0, 1.0) << "burst at " << place;
            const double want = energy (bursts, place, place + burstLength);
            const double got = energy (y[1], at - reach, at + reach);
            EXPECT_NEAR (10.0 * std::log10 (std::max (got, 1e-30) / want), 0.0, 4.0) << "burst at " << place;
        }
    }
}

// A burst in one channel that the grains land on, read right in front of it, moves their read in
// the other channel too: a steady tone there must keep its phase across that landing, where at a
// raised pitch the cross-fade into the landing grain is too short to hide a step. White bursts
// every half second beside a 220 Hz tone: the tone reaches no more than -80 dBFS above 3 kHz
// within 20 ms of a burst's stretched place, and holds its level there within 1 dB.
TEST (LumoShortSounds, ToneBesideBurstsKeepsItsPhaseAtRaisedPitches)
{
    const int burstLength = static_cast<int> (0.005 * rate);
    std::vector<int> places;
    for (int k = 1; k <= 4; ++k)
        places.push_back (static_cast<int> ((0.5 * k + 0.0123) * rate));
    const int frames = places.back() + static_cast<int> (0.3 * rate);
    const auto tone = steadyTone (frames);
    const auto bursts = whiteBurstsAt (places, frames, burstLength);
    const long near = static_cast<long> (0.02 * rate);
    // At 1.5 x 4 a grain ends right at one burst's place.
    for (const auto f : { Factors { 1.0f, 4.0f }, Factors { 2.0f, 4.0f }, Factors { 3.0f, 1.26f }, Factors { 1.5f, 4.0f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderStereo (tone, bursts, f);
        const long long outputFrames = std::llround (frames * static_cast<double> (f.stretch));
        ASSERT_EQ (static_cast<long long> (y[0].size()), outputFrames);
        for (int place : places)
        {
            const long at = std::lround ((place + 0.5 * burstLength) * f.stretch);
            ASSERT_GT (energy (y[1], at - near, at + near), 0.1 * energy (bursts, place, place + burstLength)) << "burst at " << place;
            const double level = std::sqrt (2.0 * energy (y[0], at - near, at + near) / (2 * near));
            EXPECT_NEAR (20.0 * std::log10 (level / 0.3), 0.0, 1.0) << "burst at " << place;
            EXPECT_LT (20.0 * std::log10 (std::max (peakAbove (y[0], at - near, at + near, 3000.0 / rate), 1e-12)), -80.0)
                << "burst at " << place;
        }
    }
}

// The landing that keeps the other channel's tone in phase goes later by less than a cycle of
// that tone at the output, the waveform's own cycle however many the marks' span holds. White
// bursts every half second beside a 220 Hz tone: each burst's channel first reaches a tenth of
// its peak there no earlier than slackMs before the burst's stretched place and no later than a
// cycle of the tone at the output after it, plus the same slack.
TEST (LumoShortSounds, BurstBesideAToneLandsWithinACycleOfItsPlace)
{
    // A white burst's first sample may lie under a tenth of its peak: the start read moves by a
    // few frames either way.
    constexpr double slackMs = 0.5;
    const int burstLength = static_cast<int> (0.005 * rate);
    std::vector<int> places;
    for (int k = 1; k <= 4; ++k)
        places.push_back (static_cast<int> ((0.5 * k + 0.0123) * rate));
    const int frames = places.back() + static_cast<int> (0.3 * rate);
    const auto tone = steadyTone (frames);
    const auto bursts = whiteBurstsAt (places, frames, burstLength);
    const long reach = static_cast<long> (0.03 * rate);
    for (const auto f : { Factors { 1.0f, 4.0f }, Factors { 2.0f, 4.0f }, Factors { 2.0f, 2.0f }, Factors { 1.5f, 1.26f },
                          Factors { 3.0f, 1.26f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderStereo (tone, bursts, f);
        ASSERT_EQ (static_cast<long long> (y[1].size()), std::llround (frames * static_cast<double> (f.stretch)));
        const double cycleMs = 1000.0 / (220.0 * f.pitch);
        for (int place : places)
        {
            const long at = std::lround (place * static_cast<double> (f.stretch));
            const long from = at - reach, to = at + reach;
            float peak = 0.0f;
            for (long i = from; i < to; ++i)
                peak = std::max (peak, std::fabs (y[1][static_cast<size_t> (i)]));
            ASSERT_GT (peak, 0.5f) << "burst at " << place;
            long start = from;
            while (std::fabs (y[1][static_cast<size_t> (start)]) < 0.1f * peak)
                ++start;
            const double lateMs = (start - at) * 1000.0 / rate;
            EXPECT_GT (lateMs, -slackMs) << "burst at " << place;
            EXPECT_LT (lateMs, cycleMs + slackMs) << "burst at " << place;
        }
    }
}

// A burst in one channel beside a steady tone in the other may start under the tone, so that
// its first leap does not yet top the sound before it: it must still be marked where it starts,
// or the grains that skip or repeat periods around it read only part of it. White bursts every
// half second beside a 220 Hz tone: in 30 ms either side of its stretched place each keeps its
// energy within burstBesideToneLossDb, less the share a raised pitch's band edge takes.
TEST (LumoShortSounds, BurstsStartingUnderAToneKeepTheirEnergy)
{
    // The grains either side of a burst's mark cross-fade it with the tone's: up to 2.7 dB.
    constexpr double burstBesideToneLossDb = 4.0;
    const int burstLength = static_cast<int> (0.005 * rate);
    // Each burst starts where the tone crosses zero, with half a millisecond at a tenth of its
    // peak: tone and burst together stay under the tone's peak until the burst's body comes in.
    const int leadIn = static_cast<int> (0.0005 * rate);
    constexpr double leadInShare = 0.1;
    std::vector<int> places;
    for (int k = 1; k <= 8; ++k)
        places.push_back (static_cast<int> (std::lround ((0.5 * k + 6.0 / 440.0) * rate)));
    const int frames = places.back() + static_cast<int> (0.3 * rate);
    const auto tone = steadyTone (frames);
    auto bursts = protest::whiteBursts (places, frames, burstLength, 0.8, 777u);
    for (int place : places)
        for (int i = place; i < place + leadIn; ++i)
            bursts[static_cast<size_t> (i)] *= static_cast<float> (leadInShare);
    const long reach = static_cast<long> (0.03 * rate);
    for (const auto f : { Factors { 0.5f, 1.26f }, Factors { 1.0f, 0.5f }, Factors { 0.25f, 2.0f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderStereo (tone, bursts, f);
        const long long outputFrames = std::llround (frames * static_cast<double> (f.stretch));
        ASSERT_EQ (static_cast<long long> (y[1].size()), outputFrames);
        for (int place : places)
        {
            const long at = std::lround ((place + 0.5 * burstLength) * f.stretch);
            const double db = 10.0 * std::log10 (std::max (energy (y[1], at - reach, at + reach), 1e-30)
                                                 / energy (bursts, place, place + burstLength));
            // White noise keeps 1/pitch of its power under a raised pitch's band edge.
            const double bandShareDb = f.pitch > 1.0f ? 10.0 * std::log10 (f.pitch) : 0.0;
            EXPECT_GT (db, -burstBesideToneLossDb - bandShareDb) << "burst at " << place;
        }
    }
}

// A grain resampled by the pitch reads its rising half up to its mark, where its falling half
// takes on: a steady tone comes out with no step there, whatever the pitch makes of the grain's
// span. A 220 Hz tone reaches no more than -80 dBFS above 3 kHz over its middle second.
TEST (LumoShortSounds, ToneHasNoStepWhereGrainsMeet)
{
    const auto tone = steadyTone (static_cast<int> (2.0 * rate));
    for (const auto f : { Factors { 1.0f, 0.5f }, Factors { 2.0f, 0.8f }, Factors { 1.5f, 1.26f }, Factors { 4.0f, 0.25f } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch);
        const auto y = renderLumo (tone, f.stretch, f.pitch);
        const long middle = static_cast<long> (y.size() / 2), half = static_cast<long> (0.5 * rate);
        ASSERT_GT (std::sqrt (2.0 * energy (y, middle - half, middle + half) / (2 * half)), 0.25);
        EXPECT_LT (20.0 * std::log10 (std::max (peakAbove (y, middle - half, middle + half, 3000.0 / rate), 1e-12)), -80.0);
    }
}
