#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

struct TimingCase
{
    float stretch, pitch;
};

// Single-sample clicks must come out at their input times times the stretch, whatever hop the
// combined factor selects: the engine's start latency is taken off exactly, and the click
// itself stays louder than what the hops after it repeat of it.
void checkClicks (const TimingCase& c, const std::vector<int>& clicks)
{
    SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " first click " << clicks[0]);
    std::vector<float> x (static_cast<size_t> (0.6 * rate), 0.0f);
    for (int at : clicks)
        x[static_cast<size_t> (at)] = 0.8f;

    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.outputFrames = static_cast<long long> (static_cast<float> (x.size()) * c.stretch);
    const auto y = protest::renderMonoLikePlugin (0, x, s, static_cast<float> (rate));
    ASSERT_EQ (static_cast<long long> (y.size()), s.outputFrames);

    const int search = static_cast<int> (0.03 * rate);
    for (int at : clicks)
    {
        const int expected = static_cast<int> (std::lround (at * c.stretch));
        int loudest = expected;
        for (int i = std::max (0, expected - search); i < std::min (static_cast<int> (y.size()), expected + search); ++i)
            if (std::fabs (y[i]) > std::fabs (y[loudest]))
                loudest = i;
        EXPECT_NEAR (loudest, expected, 0.25e-3 * rate) << "click at " << at;
    }
}
} // namespace

// Combined factors above 2.2 give the inner vocoder a shorter hop than the formant stage's,
// and above 6 a cascade synthesises each analysed frame several times; the clicks must land
// on time there too, and with a pitch change. Each set of clicks meets the hop grids at other
// places (in the second, a cascade's onset sits far from the centre of the frame that
// synthesises it).
TEST (ProOnsetTiming, ClicksLandAtTheirStretchedTimes)
{
    const TimingCase cases[] = { { 0.75f, 1.0f }, { 1.5f, 1.0f }, { 2.0f, 1.0f }, { 3.0f, 1.0f }, { 4.0f, 1.0f },
                                 { 3.0f, 0.8f },  { 2.0f, 1.5f }, { 1.5f, 2.0f }, { 2.0f, 3.25f }, { 4.0f, 2.0f },
                                 { 3.0f, 3.0f },  { 4.0f, 3.0f }, { 3.0f, 4.0f }, { 4.0f, 4.0f }, { 8.0f, 1.0f },
                                 { 12.0f, 1.0f }, { 16.0f, 1.0f } };
    for (const auto& c : cases)
        for (const auto& clicks : { std::vector<int> { 8820, 19937 }, std::vector<int> { 4410, 17640 } })
            checkClicks (c, clicks);
}

// A click on the clip's first frame stays there: the start's frames reach back before the clip
// and must find nothing there that moves or smears it, whatever hop the factors select (above
// a combined factor of 2.2 the inner vocoder's first frames are centred before the clip, above
// 6 a cascade repeats them), and a raised pitch must not start the output past it.
TEST (ProOnsetTiming, ClickOnTheFirstFrameStaysThere)
{
    std::vector<TimingCase> cases;
    for (float stretch : { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f })
        for (float pitch : { 0.5f, 1.0f, 2.0f })
            cases.push_back ({ stretch, pitch });
    for (const TimingCase c : { TimingCase { 8.0f, 1.0f }, TimingCase { 4.0f, 4.0f }, TimingCase { 16.0f, 1.0f } })
        cases.push_back (c);
    // A click later in the first hop is an opening onset too: it comes out at its own time,
    // not at its offset from a first frame's centre.
    for (const auto& c : cases)
        for (const auto& clicks : { std::vector<int> { 0, 8820 }, std::vector<int> { 200, 8820 } })
            checkClicks (c, clicks);
}

namespace
{
/// Writes a 20-frame Hann click of peak 0.8 into x at each of `seconds`; returns their frames.
std::vector<int> addHannClicks (std::vector<float>& x, std::initializer_list<double> seconds)
{
    std::vector<int> frames;
    for (double t : seconds)
    {
        const int at = static_cast<int> (t * rate);
        for (int i = 0; i < 20; ++i)
            x[static_cast<size_t> (at + i)] = 0.8f * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 1) / 21.0));
        frames.push_back (at);
    }
    return frames;
}

/// Where |y| first reaches 30 % of its largest value from 30 ms before to 50 ms after `around`.
double onsetNear (const std::vector<float>& y, double around)
{
    const int from = std::max (0, static_cast<int> (around - 0.03 * rate));
    const int to = std::min (static_cast<int> (y.size()), static_cast<int> (around + 0.05 * rate));
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::fabs (y[i]));
    for (int i = from; i < to; ++i)
        if (peak > 0.0f && std::fabs (y[i]) >= 0.3f * peak)
            return i;
    return -1.0;
}
} // namespace

// Above a combined factor of 6 each analysed frame is synthesised several times (a cascade).
// The clicks of a train must still start at their input times times the stretch: the start
// latency taken off counts the whole factor, and an onset inside a frame comes out at its
// offset times the whole factor, not one stage's. Each click meets the hop grid at another
// place, and every one must land within 1 ms, at pure stretches as with a pitch change.
TEST (ProOnsetTiming, ClickTrainOnsetsLandOnTimeInACascade)
{
    const TimingCase cases[] = { { 1.5f, 1.0f },  { 4.0f, 1.0f }, { 6.5f, 1.0f }, { 2.0f, 3.25f }, { 8.0f, 1.0f },
                                 { 4.0f, 2.0f },  { 3.0f, 3.0f }, { 12.0f, 1.0f }, { 3.0f, 4.0f }, { 16.0f, 1.0f },
                                 { 4.0f, 4.0f } };
    // 20-frame Hann clicks every 0.25 s; each meets the hop grids at another place.
    std::vector<float> x (static_cast<size_t> (3.0 * rate), 0.0f);
    std::vector<double> starts;
    for (int at : addHannClicks (x, { 0.2, 0.45, 0.7, 0.95, 1.2, 1.45, 1.7, 1.95, 2.2, 2.45, 2.7 }))
        starts.push_back (onsetNear (x, at));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch);
        const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch);
        ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));

        for (double t : starts)
        {
            const double found = onsetNear (y, t * c.stretch);
            ASSERT_GE (found, 0.0);
            EXPECT_NEAR ((found - t * c.stretch) * 1000.0 / rate, 0.0, 1.0) << "onset error (ms) of the click at " << t;
        }
    }
}

// A click shifted in pitch stays a click: the bins of the frames around it that go to the
// upper band must not leave part of it to the vocoder, which smears it over its frame. Where
// the upper band takes the click whole, 90 % of its energy lies within a millisecond.
TEST (ProOnsetTiming, PitchedClicksKeepTheirEnergyTogether)
{
    struct SpreadCase
    {
        float stretch, pitch;
        bool formants;
    };
    const SpreadCase cases[] = { { 1.5f, 1.0f, false }, { 1.0f, 2.0f, false }, { 1.26f, 1.26f, false }, { 1.5f, 2.0f, true } };
    std::vector<float> x (static_cast<size_t> (3.0 * rate), 0.0f);
    const std::vector<int> clicks = addHannClicks (x, { 0.5, 1.0, 1.5, 2.0, 2.5 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << " formants " << c.formants);
        const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch, c.formants);
        ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));

        std::vector<double> spans;
        const int half = static_cast<int> (0.08 * rate);
        for (int at : clicks)
        {
            const int expected = static_cast<int> (std::lround (at * c.stretch));
            const int from = std::max (0, expected - half), to = std::min (static_cast<int> (y.size()), expected + half);
            double total = 0.0;
            for (int i = from; i < to; ++i)
                total += static_cast<double> (y[i]) * y[i];
            ASSERT_GT (total, 0.0);
            double sum = 0.0;
            int first = -1, last = -1;
            for (int i = from; i < to && last < 0; ++i)
            {
                sum += static_cast<double> (y[i]) * y[i];
                if (first < 0 && sum >= 0.05 * total)
                    first = i;
                if (sum >= 0.95 * total)
                    last = i;
            }
            spans.push_back ((last - first) * 1000.0 / rate);
        }
        std::sort (spans.begin(), spans.end());
        EXPECT_LT (spans[spans.size() / 2], 1.0) << "median span (ms) holding 90 % of a click's energy";
    }
}

namespace
{
/// Where each click of y starts: the first frame, from 60 ms before its stretched place on,
/// whose second difference reaches 10 % of the largest within 60 ms either side of that place.
/// The second difference takes a steady low tone under the clicks down to a few per cent of
/// its level and keeps a click's own.
std::vector<double> clickStartsMs (const std::vector<float>& y, const std::vector<int>& clicks, double stretch)
{
    std::vector<double> starts;
    const int reach = static_cast<int> (0.06 * rate);
    for (int at : clicks)
    {
        const double place = at * stretch;
        const int from = std::max (1, static_cast<int> (place) - reach);
        const int to = std::min (static_cast<int> (y.size()) - 1, static_cast<int> (place) + reach);
        auto curvature = [&y] (int i) { return std::fabs (y[i + 1] - 2.0f * y[i] + y[i - 1]); };
        float largest = 0.0f;
        for (int i = from; i < to; ++i)
            largest = std::max (largest, curvature (i));
        int first = from;
        while (first < to && curvature (first) < 0.1f * largest)
            ++first;
        starts.push_back ((first - place) * 1000.0 / rate);
    }
    return starts;
}
} // namespace

// With formants preserved, clicks over a steady tone start where they belong, as they do alone
// and with formants off: a frame of the formant stage that holds a click beside the tone has a
// flat spectrum ripple against the tone's leakage, and those ripples, taken for partials, had
// the correction spread the click over the frame; and silencing the bins whose warped source
// lies beyond the spectrum left the vocoder a click cut off at that frequency. Either way the
// vocoder, which repeats each frame several times at these factors, put some clicks 2 to 6 ms
// early.
TEST (ProOnsetTiming, ClicksOverAToneStartInPlaceWithFormantsPreserved)
{
    const TimingCase cases[] = { { 2.0f, 4.0f }, { 3.0f, 3.0f }, { 4.0f, 2.0f }, { 4.0f, 4.0f } };
    // Twelve clicks every quarter second, each at another place on the hop grids.
    std::vector<int> clicks;
    for (int k = 1; k <= 12; ++k)
        clicks.push_back (static_cast<int> (0.25 * k * rate) + 37 + 113 * (k - 1));
    for (bool tone : { true, false })
    {
        std::vector<float> x (static_cast<size_t> (3.4 * rate), 0.0f);
        for (size_t i = 0; tone && i < x.size(); ++i)
            x[i] = 0.3f * static_cast<float> (std::sin (2.0 * M_PI * 220.0 * static_cast<double> (i) / rate));
        for (int at : clicks)
            x[static_cast<size_t> (at)] += 0.8f;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << "stretch " << c.stretch << " pitch " << c.pitch << (tone ? ", over a tone" : ", alone"));
            const auto y = protest::renderAtHostLength (0, x, c.stretch, c.pitch, true);
            ASSERT_EQ (static_cast<long long> (y.size()), std::llround (static_cast<double> (x.size()) * c.stretch));
            const auto starts = clickStartsMs (y, clicks, c.stretch);
            for (size_t k = 0; k < clicks.size(); ++k)
                EXPECT_NEAR (starts[k], 0.0, 1.0) << "start error (ms) of the click at " << clicks[k];
        }
    }
}
