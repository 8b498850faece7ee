/*
 * Builds test tones with known onsets and measures how they come through a render. Window peaks
 * judge the level, while an envelope demodulated at the note's own pitch judges the timing. Both
 * readings take their steady reference from the middle third of the note, so the render must reach
 * well into it. expectFadedNoteOnTimeAtItsLevel joins the two and stops early when the level
 * reading has nothing to stand on.
 */
#include "engine/stretch/support/OnsetSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace protest
{

std::vector<float> fadedInSine (double fadeMs, double hz, double sampleRate, double silenceSeconds)
{
    const std::size_t silence = static_cast<std::size_t> (silenceSeconds * sampleRate);
    const double fade = fadeMs * 1e-3 * sampleRate;
    // At 44100 Hz with 0.5 s of silence this is 22050 silent frames and 26460 of tone. The sine's
    // phase counts from the onset, so even a step fade starts at a zero crossing.
    std::vector<float> x (silence + static_cast<std::size_t> (0.6 * sampleRate), 0.0f);
    for (std::size_t i = silence; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i - silence);
        const double gain = fade > 0.0 ? std::min (1.0, t / fade) : 1.0;
        x[i] = static_cast<float> (0.5 * gain * std::sin (2.0 * M_PI * hz * t / sampleRate));
    }
    return x;
}

void addPad (std::vector<float>& x, double level, double sampleRate, std::size_t swellFrom, double swellMs, double swellTo)
{
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        double gain = level;
        // The test against swellFrom also keeps the unsigned subtraction from wrapping for frames
        // before the swell. The ramp is capped at 1, so the pad then holds at swellTo.
        if (swellMs > 0.0 && i >= swellFrom)
            gain = level + (swellTo - level) * std::min (1.0, static_cast<double> (i - swellFrom) / (swellMs * 1e-3 * sampleRate));
        x[i] += static_cast<float> (gain * (std::sin (2.0 * M_PI * 196.0 * t) + std::sin (2.0 * M_PI * 294.0 * t + 1.0)));
    }
}

WindowPeaks windowPeaksFrom (const std::vector<float>& y, std::size_t start, double sampleRate)
{
    const std::size_t w = static_cast<std::size_t> (0.01 * sampleRate);
    WindowPeaks p;
    // Only whole windows count; a shorter tail is dropped.
    for (std::size_t k = 0; start + (k + 1) * w <= y.size(); ++k)
    {
        float m = 0.0f;
        for (std::size_t i = start + k * w; i < start + (k + 1) * w; ++i)
            m = std::max (m, std::fabs (y[i]));
        p.peaks.push_back (m);
    }
    if (p.peaks.size() < 6)
        return p;
    // With 60 windows this takes 20 to 39. The median keeps a single odd window from moving the
    // reference.
    std::vector<float> middle (p.peaks.begin() + static_cast<long> (p.peaks.size() / 3),
                               p.peaks.begin() + static_cast<long> (2 * p.peaks.size() / 3));
    std::sort (middle.begin(), middle.end());
    p.steady = middle[middle.size() / 2];
    return p;
}

// p.steady has to be above zero because it divides every peak; expectFadedNoteOnTimeAtItsLevel
// asserts that before calling.
void expectNoAccentOrDip (const WindowPeaks& p, std::size_t faded)
{
    for (std::size_t k = 0; k < 2 * p.peaks.size() / 3; ++k)
    {
        // A silent window gives minus infinity, which passes the upper limit but fails the lower
        // one once the fade is over.
        const double level = 20.0 * std::log10 (p.peaks[k] / p.steady);
        EXPECT_LE (level, 1.0) << "window " << k;
        if (k >= faded)
        {
            EXPECT_GE (level, -1.0) << "window " << k;
        }
    }
}

std::vector<double> noteEnvelope (const std::vector<float>& y, double hz, double sampleRate)
{
    const std::size_t cycle = static_cast<std::size_t> (std::lround (sampleRate / hz));
    std::vector<std::complex<double>> sums (y.size() + 1);
    // Running sums of the demodulated signal make the average around any frame a single
    // subtraction.
    for (std::size_t i = 0; i < y.size(); ++i)
        sums[i + 1] = sums[i] + static_cast<double> (y[i]) * std::polar (1.0, -2.0 * M_PI * hz * static_cast<double> (i) / sampleRate);
    std::vector<double> e (y.size(), 0.0);
    // The window is exactly one cycle long even when cycle is odd, and frames too near either end
    // keep 0. The factor 2 restores the peak level, as demodulating a sine of amplitude A leaves A
    // / 2.
    for (std::size_t i = cycle / 2; i + cycle - cycle / 2 <= y.size(); ++i)
        e[i] = 2.0 * std::abs (sums[i + cycle - cycle / 2] - sums[i - cycle / 2]) / static_cast<double> (cycle);
    return e;
}

double halfLevelOffsetMs (const std::vector<float>& y, double place, double hz, double fadeMs, double stretch, double sampleRate)
{
    const auto e = noteEnvelope (y, hz, sampleRate);
    const double length = 0.6 * sampleRate * stretch;
    // Written as a negation so that a NaN place is refused too.
    if (! (place + 2.0 * length / 3.0 < static_cast<double> (e.size())))
    {
        ADD_FAILURE() << "the render ends before the note's steady part";
        return std::nan ("");
    }
    std::vector<double> middle (e.begin() + static_cast<long> (place + length / 3), e.begin() + static_cast<long> (place + 2 * length / 3));
    std::nth_element (middle.begin(), middle.begin() + static_cast<long> (middle.size() / 2), middle.end());
    const double steady = middle[middle.size() / 2];
    std::size_t half = static_cast<std::size_t> (std::max (0.0, place - 0.05 * sampleRate));
    // If the level is never reached, half stops at the end of y and the offset comes out large.
    while (half < e.size() && e[half] < 0.5 * steady)
        ++half;
    // With place 22050, a 20 ms fade, stretch 2 and 44100 Hz, half level is due at 22050 + 882 =
    // 22932.
    const double expected = place + 0.5 * fadeMs * 1e-3 * sampleRate * stretch;
    return (static_cast<double> (half) - expected) * 1000.0 / sampleRate;
}

void expectFadedNoteOnTimeAtItsLevel (const std::vector<float>& y, double place, double hz, double fadeMs, double stretch,
                                      double sampleRate)
{
    const auto windows = windowPeaksFrom (y, static_cast<std::size_t> (std::lround (place)), sampleRate);
    // These assertions leave the function, so the checks below never run on a missing steady
    // level.
    ASSERT_GE (windows.peaks.size(), 6u);
    ASSERT_GT (windows.steady, 0.4);
    // Rounds up to whole windows: 25 ms stretched by 1.5 is 37.5 ms, so the lower limit holds from
    // window 4.
    expectNoAccentOrDip (windows, static_cast<std::size_t> (std::ceil (fadeMs * stretch / 10.0)));
    // The NaN returned for a short render fails this comparison as well.
    EXPECT_NEAR (halfLevelOffsetMs (y, place, hz, fadeMs, stretch, sampleRate), 0.0, 2.0) << "half level (ms)";
}

std::vector<double> highBandLevels (const std::vector<float>& y, int window)
{
    std::vector<double> levels;
    // Starting at 4 keeps y[i - 4] inside the signal.
    for (std::size_t start = 4; start + static_cast<std::size_t> (window) <= y.size(); start += static_cast<std::size_t> (window))
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + static_cast<std::size_t> (window); ++i)
        {
            // The gain is (2 sin (pi f / rate))^4: about 0.000015 for 440 Hz at 44100 Hz, but 16
            // at half the sample rate.
            const double d = static_cast<double> (y[i]) - 4.0 * y[i - 1] + 6.0 * y[i - 2] - 4.0 * y[i - 3] + y[i - 4];
            sum += d * d;
        }
        levels.push_back (std::sqrt (sum / window));
    }
    return levels;
}

} // namespace protest
