// The phase vocoder driven hop by hop on its own.

#include "support/StretchTestSupport.h"

#include "engine/stretch/CPhaseVocoderV3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

using namespace stretchtest;

namespace
{
constexpr int n = 4096;
constexpr double rate = 44100.0;

struct Harness
{
    explicit Harness (int channels, int analysis, int synthesis) : vocoder (std::make_unique<CPhaseVocoderV3>())
    {
        vocoder->init (n, 512, 512, 1.0f, channels);
        vocoder->reset();
        vocoder->setHops (n, analysis, synthesis, static_cast<float> (synthesis) / static_cast<float> (analysis));
        this->channels = channels;
        this->analysis = analysis;
        this->synthesis = synthesis;
    }

    /// Runs whole hops over `input` (analysis hop frames each) and collects the output.
    Channels run (const Channels& input, int hops, float** aux = nullptr)
    {
        Channels out (static_cast<size_t> (channels));
        Channels hopOut (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (synthesis)));
        auto outPtrs = pointers (hopOut);
        for (int h = 0; h < hops; ++h)
        {
            Channels block (static_cast<size_t> (channels));
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t> (c)].assign (input[static_cast<size_t> (c)].begin() + h * analysis,
                                                       input[static_cast<size_t> (c)].begin() + (h + 1) * analysis);
            auto inPtrs = pointers (block);
            for (int step = 0; step < 5 * channels; ++step)
                EXPECT_EQ (vocoder->processHop (inPtrs.data(), aux, outPtrs.data(), step), synthesis);
            for (int c = 0; c < channels; ++c)
                out[static_cast<size_t> (c)].insert (out[static_cast<size_t> (c)].end(), hopOut[static_cast<size_t> (c)].begin(),
                                                     hopOut[static_cast<size_t> (c)].end());
        }
        return out;
    }

    std::unique_ptr<CPhaseVocoderV3> vocoder;
    int channels, analysis, synthesis;
};
} // namespace

TEST (PhaseVocoder, TakeOnlyStepsAndBadChannels)
{
    Harness h (2, 512, 1024);
    std::vector<float> a (512, 0.5f), b (512, -0.5f);
    float* in[] = { a.data(), b.data() };
    EXPECT_EQ (h.vocoder->processHop (in, nullptr, nullptr, -1), 1024);
    EXPECT_EQ (h.vocoder->processHop (in, nullptr, nullptr, -2), 1024);
    EXPECT_EQ (h.vocoder->processHop (in, nullptr, nullptr, -600), 1024);
    EXPECT_EQ (h.vocoder->processHop (in, nullptr, nullptr, -3), 1024);  // channel 2 of 2: ignored
    EXPECT_EQ (h.vocoder->processHop (in, nullptr, nullptr, 10), 1024);   // stage of channel 2: ignored
    EXPECT_EQ (h.vocoder->getHopCount(), 0);
}

// Take-only steps: -1 takes channel 0's block (and nothing of channel 1), -600 takes nothing.
// Two vocoders fed the same blocks through different take-only steps must then render the
// same hops sample for sample.
TEST (PhaseVocoder, TakeOnlyStepsTakeExactlyTheirChannel)
{
    const Channels input = sine (2, 512 * 24, rate, 441.0, 0.5f);
    const Channels junk = sine (2, 512, rate, 3000.0, 0.9f);
    Harness a (2, 512, 768), b (2, 512, 768);
    for (int block = 0; block < 4; ++block)
    {
        Channels same (2), mixed (2);
        for (int c = 0; c < 2; ++c)
        {
            same[static_cast<size_t> (c)].assign (input[static_cast<size_t> (c)].begin() + block * 512,
                                                  input[static_cast<size_t> (c)].begin() + (block + 1) * 512);
            mixed[static_cast<size_t> (c)] = c == 0 ? same[0] : junk[1];
        }
        auto samePtrs = pointers (same), mixedPtrs = pointers (mixed);
        auto junkPtrs = pointers (const_cast<Channels&> (junk));
        a.vocoder->processHop (samePtrs.data(), nullptr, nullptr, -1);
        a.vocoder->processHop (samePtrs.data(), nullptr, nullptr, -2);
        // b: channel 1's data is wrong for the channel-0 take, a take of nothing comes between.
        b.vocoder->processHop (mixedPtrs.data(), nullptr, nullptr, -1);
        b.vocoder->processHop (junkPtrs.data(), nullptr, nullptr, -600);
        b.vocoder->processHop (samePtrs.data(), nullptr, nullptr, -2);
    }
    Channels rest (2);
    for (int c = 0; c < 2; ++c)
        rest[static_cast<size_t> (c)].assign (input[static_cast<size_t> (c)].begin() + 4 * 512, input[static_cast<size_t> (c)].end());
    const Channels outA = a.run (rest, 20), outB = b.run (rest, 20);
    ASSERT_EQ (outA, outB);
    EXPECT_GT (health (outA).peak, 0.1f);
}

TEST (PhaseVocoder, TargetBeforeHopsAreSetIsHarmless)
{
    CPhaseVocoderV3 vocoder;
    vocoder.init (n, 512, 512, 1.0f, 1);
    vocoder.reset();
    EXPECT_EQ (vocoder.setTargetPosition (1000, true), 0);
    EXPECT_FALSE (vocoder.isTargetReached());
}

TEST (PhaseVocoder, IdentityMappingMakesEveryBinAPeak)
{
    Harness h (1, 512, 1024);
    h.vocoder->setIdentityBinMapping (true);
    const Channels input = sine (1, 512 * 6, rate, 1000.0, 0.5f);
    h.run (input, 6);
    EXPECT_EQ (h.vocoder->getPeakCount(), n / 2);
    for (int i = 0; i < n / 2; ++i)
    {
        ASSERT_EQ (h.vocoder->getBinToPeak()[i], i);
        ASSERT_EQ (h.vocoder->getPeakList()[i], i);
    }
}

TEST (PhaseVocoder, BinsAboveTheCutoffAreSilent)
{
    Harness h (1, 512, 1024);
    h.vocoder->setCutoffBin (200);
    const double binWidth = rate / n;
    Channels input = sine (1, 512 * 40, rate, 50 * binWidth, 0.5f);
    const Channels high = sine (1, 512 * 40, rate, 400 * binWidth, 0.5f);
    for (size_t i = 0; i < input[0].size(); ++i)
        input[0][i] += high[0][i];
    const Channels out = h.run (input, 40);
    const float* seg = out[0].data() + 20000;
    EXPECT_NEAR (toneAmplitude (seg, 16384, rate, 50 * binWidth), 0.5, 0.03);
    EXPECT_LT (toneAmplitude (seg, 16384, rate, 400 * binWidth), 0.5e-4);
}

TEST (PhaseVocoder, AuxiliaryInputWithoutModeOnlyAddsDcAndNyquist)
{
    Harness h (1, 512, 1024);
    h.vocoder->setAuxEnabled (true);
    const Channels silence (1, std::vector<float> (512 * 30, 0.0f));
    Channels aux = sine (1, 1024, rate, 2000.0, 0.5f);
    auto auxPtrs = pointers (aux);
    const Channels out = h.run (silence, 30, auxPtrs.data());
    EXPECT_LT (toneAmplitude (out[0].data() + 8192, 16384, rate, 2000.0), 1e-4);
    EXPECT_TRUE (health (out).finite);
}

TEST (PhaseVocoder, FactorOneAfterAnotherFactorStillReproducesLevel)
{
    // Leaving and re-entering factor 1 runs the full synthesis path (no pass-through) with the
    // normalisation re-armed: a sine keeps its level.
    Harness h (1, 512, 1024);
    h.vocoder->setHops (n, 512, 512, 1.0f);
    EXPECT_FALSE (h.vocoder->isPassThrough());
    h.synthesis = 512;
    const Channels input = sine (1, 512 * 60, rate, 1234.5, 0.5f);
    const Channels out = h.run (input, 60);
    const float* seg = out[0].data() + 12000;
    EXPECT_NEAR (toneFrequency (seg, 16384, rate, 1234.5, 10.0), 1234.5, 0.1);
    EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (seg, 16384, rate, 1234.5) / 0.5), 0.0, 0.1);
}

TEST (PhaseVocoder, ToneEstimatorOfTheTestsResolvesSmallOffsets)
{
    const Channels x = sine (1, 8192, rate, 441.37, 0.25f);
    EXPECT_NEAR (toneFrequency (x[0].data(), 8192, rate, 440.0, 20.0), 441.37, 0.01);
    EXPECT_NEAR (toneAmplitude (x[0].data(), 8192, rate, 441.37), 0.25, 0.001);
}

TEST (PhaseVocoder, ClickInASteadyToneBecomesAnOnsetAtItsOffset)
{
    Harness h (1, 512, 1024);
    const int click = 20 * 512 + 100;
    Channels input = sine (1, 512 * 40, rate, 440.0, 0.1f);
    input[0][static_cast<size_t> (click)] += 1.0f;

    std::vector<float> block (512), out (1024);
    float* in[] = { block.data() };
    float* outPtr[] = { out.data() };
    int firstOnsetHop = -1, shift = 0;
    for (int hop = 0; hop < 40 && firstOnsetHop < 0; ++hop)
    {
        std::copy (input[0].begin() + hop * 512, input[0].begin() + (hop + 1) * 512, block.begin());
        for (int step = 0; step < 5; ++step)
            h.vocoder->processHop (in, nullptr, outPtr, step);
        // The tone's own start is an onset too: look only once it is steady.
        if (hop >= 10 && h.vocoder->getOnsetShift() != 0)
        {
            firstOnsetHop = hop;
            shift = h.vocoder->getOnsetShift();
        }
    }
    ASSERT_GE (firstOnsetHop, 0);
    // The frame of hop k ends at input frame (k + 1) x 512 and is centred half a frame earlier.
    const int centre = (firstOnsetHop + 1) * 512 - n / 2;
    EXPECT_EQ (shift, click - centre);
    EXPECT_LE (std::abs (shift), 512);
}

namespace
{
/// A mono vocoder at stretch 2 with the mode and the auxiliary input on, the auxiliary input
/// allowed from bin `limit` up; runs `input` (512 frames a hop) against `aux` (1024 a hop).
std::vector<float> runWithAux (const std::vector<float>& input, const std::vector<float>& aux, int limit)
{
    auto vocoder = std::make_unique<CPhaseVocoderV3>();
    vocoder->init (n, 512, 512, 1.0f, 1);
    vocoder->reset();
    vocoder->setMode (true);
    vocoder->setAuxEnabled (true);
    vocoder->setHops (n, 512, 1024, 2.0f);
    vocoder->setFrequencyLimitBin (limit);
    std::vector<float> out, hop (1024);
    std::vector<float> in (input), side (aux);
    for (size_t h = 0; (h + 1) * 512 <= in.size() && (h + 1) * 1024 <= side.size(); ++h)
    {
        float* inPtr[] = { in.data() + h * 512 };
        float* auxPtr[] = { side.data() + h * 1024 };
        float* outPtr[] = { hop.data() };
        for (int step = 0; step < 5; ++step)
            vocoder->processHop (inPtr, auxPtr, outPtr, step);
        out.insert (out.end(), hop.begin(), hop.end());
    }
    return out;
}

} // namespace

// With the mode on, a steady upper band (from the frequency limit up) comes from the
// auxiliary input, at unity gain, while steady content below the limit stays the vocoder's.
TEST (PhaseVocoder, ModeOnTakesTheSteadyUpperBandFromTheAuxiliaryInput)
{
    const double binWidth = rate / n;
    const int hops = 40;
    std::vector<float> input = sine (1, 512 * hops, rate, 50 * binWidth, 0.5f)[0];
    for (int bin = 203; bin < 2040; bin += 10)
    {
        const std::vector<float> partial = sine (1, 512 * hops, rate, bin * binWidth, 0.02f)[0];
        for (size_t i = 0; i < input.size(); ++i)
            input[i] += partial[i];
    }
    const std::vector<float> aux = sine (1, 1024 * hops, rate, 600 * binWidth, 0.2f)[0];
    const std::vector<float> out = runWithAux (input, aux, 200);
    const float* seg = out.data() + 16384;
    EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (seg, 16384, rate, 50 * binWidth) / 0.5), 0.0, 0.5);
    EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (seg, 16384, rate, 600 * binWidth) / 0.2), 0.0, 0.5);
    for (int bin : { 403, 1003, 1803 })
        EXPECT_LT (toneAmplitude (seg, 16384, rate, bin * binWidth), 1e-4) << "vocoder partial at bin " << bin;
}

namespace
{
constexpr int clickHop = 512;

/// A mono vocoder with the mode on, 512 frames in and `synthesis` frames out per hop; with a
/// target, it is told before the first hop that input frame `target` is a target.
std::vector<float> stretchWithModeOn (const std::vector<float>& input, int synthesis, int target = -1)
{
    auto vocoder = std::make_unique<CPhaseVocoderV3>();
    vocoder->init (n, clickHop, clickHop, 1.0f, 1);
    vocoder->reset();
    vocoder->setMode (true);
    vocoder->setHops (n, clickHop, synthesis, static_cast<float> (synthesis) / clickHop);
    // Positions count from the centre of the last analysed frame: before any input that is
    // half a frame before the first input frame.
    if (target >= 0)
        vocoder->setTargetPosition (target + n / 2, true);
    std::vector<float> in (input), out, hop (static_cast<size_t> (synthesis));
    for (size_t h = 0; (h + 1) * clickHop <= in.size(); ++h)
    {
        float* inPtr[] = { in.data() + h * clickHop };
        float* outPtr[] = { hop.data() };
        for (int step = 0; step < 5; ++step)
            vocoder->processHop (inPtr, nullptr, outPtr, step);
        out.insert (out.end(), hop.begin(), hop.end());
    }
    return out;
}

/// Second difference: a low steady tone all but vanishes from it, a click stands out.
std::vector<float> secondDifference (const std::vector<float>& x)
{
    std::vector<float> d (x.size(), 0.0f);
    for (size_t i = 1; i + 1 < x.size(); ++i)
        d[i] = x[i + 1] - 2.0f * x[i] + x[i - 1];
    return d;
}

float peakIn (const std::vector<float>& x, long from, long to, long* at = nullptr)
{
    float best = 0.0f;
    for (long i = std::max (0L, from); i < std::min (static_cast<long> (x.size()), to); ++i)
        if (std::fabs (x[static_cast<size_t> (i)]) > best)
        {
            best = std::fabs (x[static_cast<size_t> (i)]);
            if (at)
                *at = i;
        }
    return best;
}

double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-12)); }

/// Where the framing puts input frame t: the frame of hop k is centred on input frame
/// (k + 1) a - N / 2 and its centre leaves the overlap-add at output frame k s + N / 2.
long stretchedTime (long t, int synthesis) { return (t + n / 2) * synthesis / clickHop - synthesis + n / 2; }

struct ClickCase
{
    long click;  // input frame of the click
};

/// A steady low tone with one click; the click sits at various offsets from the frame centres.
std::vector<float> toneWithClick (long click, int hops)
{
    std::vector<float> x = sine (1, clickHop * hops, rate, 110.0, 0.1f)[0];
    x[static_cast<size_t> (click)] += 1.0f;
    return x;
}
} // namespace

/// The click's trace in the output, measured on the second difference of both signals.
struct ClickTrace
{
    long expected = 0, at = -1;
    float onset = 0.0f, inputOnset = 0.0f, before = 0.0f, after = 0.0f;
};

class ClickOnset : public ::testing::TestWithParam<std::tuple<int, long>>
{
protected:
    ClickTrace trace() const
    {
        const int synthesis = std::get<0> (GetParam());
        const long click = std::get<1> (GetParam());
        const std::vector<float> out = secondDifference (stretchWithModeOn (toneWithClick (click, 48), synthesis));
        const std::vector<float> in = secondDifference (toneWithClick (click, 48));
        ClickTrace t;
        t.expected = stretchedTime (click, synthesis);
        t.onset = peakIn (out, t.expected - 4096, t.expected + 4096, &t.at);
        t.inputOnset = peakIn (in, click - 8, click + 8);
        // Six output hops on either side: the frames that saw the click coming, and those
        // that still hold it after its onset.
        const long span = 6 * synthesis;
        t.before = peakIn (out, t.expected - span, t.expected - 48);
        t.after = peakIn (out, t.expected + 48, t.expected + 2 * span);
        return t;
    }
};

// An onset in steady input comes out at its stretched time, and nothing of it leaks ahead
// (the frames that see it late in their window hold the steady level instead).
TEST_P (ClickOnset, LandsAtItsStretchedTimeWithoutPreEcho)
{
    const ClickTrace t = trace();
    EXPECT_NEAR (t.at, t.expected, 4);
    EXPECT_LT (toDb (t.before / t.onset), -30.0);
}

// The onset frame stands alone where its neighbours would have overlapped it, and the click
// may sit off the window's centre: the onset keeps the input's level all the same, neither
// lost nor boosted beyond the compensation for its position in the window.
TEST_P (ClickOnset, KeepsTheInputLevel)
{
    const ClickTrace t = trace();
    EXPECT_GT (toDb (t.onset / t.inputOnset), -3.0);
    EXPECT_LT (toDb (t.onset / t.inputOnset), 6.0);
}

// The frames after the onset still hold the click early in their window: they must not
// start it again (no second attack, no smear at the onset's level).
TEST_P (ClickOnset, IsNotRepeatedByTheFramesAfterIt)
{
    const ClickTrace t = trace();
    EXPECT_LT (toDb (t.after / t.onset), -15.0);
}

INSTANTIATE_TEST_SUITE_P (StretchAndOffset, ClickOnset,
                          ::testing::Combine (::testing::Values (1024, 256, 128),
                                              ::testing::Values (20L * 512 + 100, 24L * 512 + 300, 22L * 512 - 200, 26L * 512)));

namespace
{
/// Silence, then a tone from input frame `start` on, stretched by 2 with the mode on and
/// `start` marked as a target.
std::vector<float> stretchedToneStart (long start)
{
    std::vector<float> input = sine (1, clickHop * 48, rate, 440.0, 0.5f)[0];
    std::fill (input.begin(), input.begin() + start, 0.0f);
    return stretchWithModeOn (input, 2 * clickHop, static_cast<int> (start));
}
} // namespace

class TargetStart : public ::testing::TestWithParam<long>
{
};

// A tone starting from silence has no single largest sample to place its onset by; told
// that its start is a target, the vocoder starts it at the target's stretched time.
TEST_P (TargetStart, ToneStartingAtTheTargetStartsAtItsStretchedTime)
{
    const long start = GetParam();
    const std::vector<float> out = stretchedToneStart (start);
    long first = -1;
    for (size_t i = 0; i < out.size() && first < 0; ++i)
        if (std::fabs (out[i]) > 0.05f)
            first = static_cast<long> (i);
    EXPECT_NEAR (first, stretchedTime (start, 2 * clickHop), 64);
}

INSTANTIATE_TEST_SUITE_P (Offsets, TargetStart, ::testing::Values (20L * 512 + 100, 24L * 512 + 300, 22L * 512 - 200, 26L * 512));
