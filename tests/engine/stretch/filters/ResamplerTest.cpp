/*
 * Checks a resampler for interleaved float or 16-bit audio that is made by a factory and keeps
 * filter history between calls. The helpers wrap creation and release, build a repeatable signal
 * and feed it in blocks while comparing each call with the frame count announced beforehand. On
 * top of them the tests cover refused arguments, independence from block sizes, tone level and
 * timing, alias suppression, channel separation and clipping. The announced count depends on the
 * current state, so it has to be asked for before the process call it describes.
 */
#include "engine/stretch/filters/CResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct ResamplerDeleter
{
    // The destroy function takes the address of a pointer, so it gets the address of this by-value
    // parameter; whatever it does to that pointer stays local.
    void operator() (CResampleBase* r) const { destroyResampler (&r); }
};
using ResamplerPtr = std::unique_ptr<CResampleBase, ResamplerDeleter>;

// The argument order differs from the factory's, which takes quality first; here the values that
// seldom change come last as defaults. Type 0 works on floats and type 1 on 16-bit samples.
ResamplerPtr makeResampler (int maxFrames, int channels = 1, int type = 0, int quality = 3)
{
    CResampleBase* r = nullptr;
    EXPECT_EQ (createResampler (&r, quality, maxFrames, channels, type), EngineStatus::Ok);
    return ResamplerPtr (r);
}

std::vector<float> testSignal (int frames, double rate)
{
    // The fixed seed makes every run see the same noise. Both tones lie below 5512.5 Hz, half of
    // the 11025 Hz output rate, while the noise also has content above it that the filter must
    // remove.
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<float> x (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<float> (0.4 * std::sin (2 * pi * 440.0 * i / rate) + 0.3 * std::sin (2 * pi * 3100.0 * i / rate))
               + noise (rng);
    return x;
}

// Feeds `x` in blocks whose sizes come from `blockSizes` (cycled); checks that every call
// produces what getOutputFrames announced.
std::vector<float> convertInBlocks (CResampleBase& r, const std::vector<float>& x, float rateIn, float rateOut,
                                    const std::vector<int>& blockSizes)
{
    std::vector<float> y;
    std::vector<float> block;
    size_t pos = 0, b = 0;
    while (pos < x.size())
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (blockSizes[b++ % blockSizes.size()]), x.size() - pos));
        // Must come before process, which moves the state this count is computed from.
        const int expected = r.getOutputFrames (n, rateIn, rateOut);
        // One extra cell holds a marker behind the announced frames, so a single frame too many is
        // noticed. The clamp keeps the size valid should the count be negative.
        block.assign (static_cast<size_t> (std::max (expected, 0)) + 1, -7.0f);
        const int got = r.process (x.data() + pos, block.data(), rateIn, rateOut, 1, n);
        EXPECT_EQ (got, expected) << "block of " << n << " at " << pos;
        EXPECT_EQ (block[static_cast<size_t> (std::max (expected, 0))], -7.0f) << "wrote past the announced frames";
        y.insert (y.end(), block.begin(), block.begin() + std::max (got, 0));
        pos += static_cast<size_t> (n);
    }
    return y;
}
} // namespace

TEST (Resampler, CreationChecksAndFilterShape)
{
    // Starts from a non-null value so that the null check below proves that a refused creation
    // clears the pointer.
    CResampleBase* r = reinterpret_cast<CResampleBase*> (1);
    EXPECT_EQ (createResampler (&r, 0, 1024, 1, 0), EngineStatus::InvalidArgument);
    EXPECT_EQ (r, nullptr);
    EXPECT_EQ (createResampler (&r, 121, 1024, 1, 0), EngineStatus::InvalidArgument);
    EXPECT_EQ (createResampler (&r, 3, 1024, 1, 2), EngineStatus::InvalidArgument);
    EXPECT_EQ (r, nullptr);
    EXPECT_EQ (createResampler (&r, 3, 0, 1, 0), EngineStatus::InvalidArgument);
    EXPECT_EQ (createResampler (&r, 3, 1024, 0, 0), EngineStatus::InvalidArgument);

    auto q3 = makeResampler (1024);
    EXPECT_EQ (q3->getTableLength(), 768);
    EXPECT_FLOAT_EQ (q3->getRolloff(), 0.90234375f);
    // The ratio 11025 / 48000 is 0.2296875, and times 32768 that is 7526.4, kept as the whole
    // number 7526. The gain shrinks by the same ratio, from 0.99 at equal rates.
    EXPECT_EQ (CResampleBase::filterStep (11025.0 / 48000.0), 7526);
    EXPECT_NEAR (CResampleBase::filterGain (11025.0 / 48000.0), 0.99 * 0.2296875, 1e-9);
    EXPECT_EQ (CResampleBase::filterStep (1.0), 32768);
    EXPECT_EQ (CResampleBase::filterGain (1.0), 0.99);
}

TEST (Resampler, RefusesMismatchedCallsWithoutChangingState)
{
    auto r = makeResampler (256, 2);
    // The buffers are larger than any call here needs, so the 257-frame call is refused for
    // exceeding the limit of 256 and not for lack of room.
    std::vector<float> in (2 * 512, 0.1f), out (4 * 512);
    EXPECT_EQ (r->process (in.data(), out.data(), 48000.0f, 11025.0f, 2, 257), -1);
    EXPECT_EQ (r->process (in.data(), out.data(), 48000.0f, 11025.0f, 1, 100), -1);
    EXPECT_EQ (r->process (in.data(), out.data(), 0.0f, 11025.0f, 2, 100), -1);
    EXPECT_EQ (r->process (in.data(), out.data(), 48000.0f, -1.0f, 2, 100), -1);
    EXPECT_EQ (r->process (in.data(), out.data(), 48000.0f, std::nanf (""), 2, 100), -1);
    EXPECT_EQ (r->process (in.data(), out.data(), 48000.0f, 47.0f, 2, 100), -1);  // more than 1000 times down
    EXPECT_EQ (r->process (nullptr, out.data(), 48000.0f, 11025.0f, 2, 100), -1);
    // After all the refusals a full block of 256 frames must still be accepted and deliver the
    // announced count.
    const int expected = r->getOutputFrames (256, 48000.0f, 11025.0f);
    EXPECT_EQ (r->process (in.data(), out.data(), 48000.0f, 11025.0f, 2, 256), expected);
}

TEST (Resampler, DownToTrackerRateIsIndependentOfBlockSizes)
{
    const float rateIn = 48000.0f, rateOut = 11025.0f;
    const auto x = testSignal (48000, rateIn);

    // The reference takes the whole second of input in a single call, so no block boundary can
    // affect it.
    auto whole = makeResampler (48000);
    const auto reference = convertInBlocks (*whole, x, rateIn, rateOut, { 48000 });
    ASSERT_GT (reference.size(), 10800u);

    const std::vector<std::vector<int>> splits = { { 1024 }, { 1, 64, 7, 4096, 333 }, { 37 }, { 4096, 2 } };
    for (const auto& split : splits)
    {
        auto r = makeResampler (4096);
        // The first block is at least the history in front, so both runs start alike.
        std::vector<int> sizes = split;
        // The list is cycled, so the 64 comes back in every round: { 1024 } becomes 64, 1024, 64,
        // 1024 and so on.
        sizes.insert (sizes.begin(), 64);
        const auto y = convertInBlocks (*r, x, rateIn, rateOut, sizes);
        // A split run may end up to two frames short of the reference; only the frames both have
        // are compared.
        ASSERT_GE (y.size() + 2, reference.size());
        const size_t n = std::min (y.size(), reference.size());
        double worst = 0.0;
        for (size_t i = 0; i < n; ++i)
            worst = std::max (worst, std::fabs (static_cast<double> (y[i]) - reference[i]));
        EXPECT_LT (worst, 5e-5) << "split starting " << split[0];
    }
}

TEST (Resampler, TonesKeepFrequencyLevelAndTimingAndAliasesAreSuppressed)
{
    const float rateIn = 48000.0f, rateOut = 11025.0f;
    const double F = rateOut / rateIn;
    for (double hz : { 200.0, 1000.0 })
    {
        std::vector<float> x (24000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float> (std::sin (2 * pi * hz * i / rateIn));
        auto r = makeResampler (24000);
        std::vector<float> y (static_cast<size_t> (r->getOutputFrames (24000, rateIn, rateOut)));
        ASSERT_EQ (r->process (x.data(), y.data(), rateIn, rateOut, 1, 24000), static_cast<int> (y.size()));
        // Output frame j lies at input time j / F: the tone continues with no delay.
        double worst = 0.0;
        // Leaves out 200 frames at each end, where the filter reaches past the signal. Adding on
        // the left instead of subtracting on the right avoids unsigned wraparound if the output
        // were shorter than 200 frames.
        for (size_t j = 200; j + 200 < y.size(); ++j)
            worst = std::max (worst, std::fabs (y[j] - 0.99 * std::sin (2 * pi * hz * j / F / rateIn)));
        EXPECT_LT (worst, 0.015) << hz << " Hz";
    }
    // Tones above the new Nyquist frequency leave only a weak alias; the short filter of
    // quality 3 has a wide transition band, so the suppression grows with the distance.
    for (const auto& [hz, limitDb] : { std::pair<double, double> { 9000.0, -40.0 }, { 12000.0, -90.0 } })
    {
        // At the 11025 Hz output rate 9000 Hz folds down to 2025 Hz and 12000 Hz to 975 Hz. The
        // input peaks at 1, so -40 dB allows a residue of 0.01 and -90 dB about 0.00003.
        std::vector<float> x (24000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float> (std::sin (2 * pi * hz * i / rateIn));
        auto r = makeResampler (24000);
        std::vector<float> y (static_cast<size_t> (r->getOutputFrames (24000, rateIn, rateOut)));
        r->process (x.data(), y.data(), rateIn, rateOut, 1, 24000);
        double peak = 0.0;
        for (size_t j = 200; j + 200 < y.size(); ++j)
            peak = std::max (peak, std::fabs (static_cast<double> (y[j])));
        EXPECT_LT (20.0 * std::log10 (peak), limitDb) << hz << " Hz";
    }
}

TEST (Resampler, EqualRatesGiveOneFramePerInputFrame)
{
    auto r = makeResampler (512);
    const auto x = testSignal (2048, 44100.0);
    std::vector<float> y (600);
    // The first call keeps the filter's history in front.
    EXPECT_EQ (r->getOutputFrames (512, 44100.0f, 44100.0f), 512 - 8);
    EXPECT_EQ (r->process (x.data(), y.data(), 44100.0f, 44100.0f, 1, 512), 504);
    // With the history already filled, 512 frames map to 512.
    EXPECT_EQ (r->getOutputFramesFor (512, 44100.0f, 44100.0f), 512);
    for (int b = 1; b < 4; ++b)
        EXPECT_EQ (r->process (x.data() + 512 * b, y.data(), 44100.0f, 44100.0f, 1, 512), 512);
    r->reset();
    // Reset empties the history, so the 8 frames count again: 108 input frames are what a first
    // call needs to give 100, as 512 gave 504 above.
    EXPECT_EQ (r->getOutputFramesFor (100, 44100.0f, 44100.0f), 108);
}

TEST (Resampler, ChannelsStayApart)
{
    auto r = makeResampler (4096, 2);
    std::vector<float> in (2 * 4096, 0.0f);
    // Only the even samples, the left channel, carry the tone. The right one must come out as
    // exact zeros, so even a tiny leak fails.
    for (int i = 0; i < 4096; ++i)
        in[2 * i] = static_cast<float> (std::sin (2 * pi * 500.0 * i / 44100.0));
    std::vector<float> out (2 * 2048);
    const int n = r->process (in.data(), out.data(), 44100.0f, 22050.0f, 2, 4096);
    // Stops here on a short or refused conversion, which would otherwise pass the loop below
    // without testing anything.
    ASSERT_GT (n, 1900);
    double leftPeak = 0.0;
    for (int j = 0; j < n; ++j)
    {
        ASSERT_EQ (out[2 * j + 1], 0.0f);
        leftPeak = std::max (leftPeak, std::fabs (static_cast<double> (out[2 * j])));
    }
    EXPECT_NEAR (leftPeak, 0.99, 0.02);
}

TEST (Resampler, SixteenBitVariantFollowsTheFloatOneAndSaturates)
{
    auto fr = makeResampler (8192, 1, 0);
    auto ir = makeResampler (8192, 1, 1);
    std::vector<float> xf (8192);
    std::vector<int16_t> xi (8192);
    for (int i = 0; i < 8192; ++i)
    {
        xf[i] = static_cast<float> (0.5 * std::sin (2 * pi * 700.0 * i / 44100.0));
        xi[i] = static_cast<int16_t> (std::lround (xf[i] * 32767.0f));
    }
    std::vector<float> yf (8192);
    std::vector<int16_t> yi (8192);
    const int nf = fr->process (xf.data(), yf.data(), 44100.0f, 16000.0f, 1, 8192);
    const int ni = ir->process (xi.data(), yi.data(), 44100.0f, 16000.0f, 1, 8192);
    ASSERT_EQ (nf, ni);
    // The tolerance of 0.002 is about 65 steps of the 16-bit scale, which leaves room for rounding
    // at input and output.
    for (int j = 0; j < ni; ++j)
        ASSERT_NEAR (yi[j] / 32767.0, yf[j], 2e-3) << j;

    // A full-scale square wave overshoots at its edges; the output clips instead of wrapping.
    auto sq = makeResampler (8192, 1, 1);
    for (int i = 0; i < 8192; ++i)
        xi[i] = (i / 200) % 2 == 0 ? 32767 : -32768;
    const int n = sq->process (xi.data(), yi.data(), 44100.0f, 44100.0f, 1, 8192);
    ASSERT_GT (n, 8000);
    for (int j = 0; j < n; ++j)
    {
        // At equal rates output frame j lines up with input frame j, so the 400-frame period
        // applies to both. The 20 frames on either side of each edge are skipped because the
        // filter rings there. On the plateaus the gain of 0.99 gives about 32439, well clear of
        // the 30000 limit.
        const int phase = j % 400;
        if (phase > 20 && phase < 180)
        {
            ASSERT_GT (yi[j], 30000) << j;
        }
        else if (phase > 220 && phase < 380)
        {
            ASSERT_LT (yi[j], -30000) << j;
        }
    }
}
