// The phase vocoder driven hop by hop on its own.

#include "engine/stretch/support/StretchTestSupport.h"

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

// A loud partial at 0.5 and a quiet one `belowDb` under it, through the vocoder at an analysis
// hop of 512 and the pair's synthesis hop.
struct PartialPair
{
    double loudHz, quietHz, belowDb;
    int synthesis;
};

struct PairLevels
{
    double quietDb;  // the quiet partial's level out against its level in
    double loud;     // the loud partial's amplitude out
};

PairLevels renderPair (const PartialPair& c)
{
    Harness h (1, 512, c.synthesis);
    const int hops = 90000 / c.synthesis + 1;
    const float quiet = 0.5f * static_cast<float> (std::pow (10.0, -c.belowDb / 20.0));
    Channels input = sine (1, 512 * (hops + 1), rate, c.loudHz, 0.5f);
    const Channels weak = sine (1, 512 * (hops + 1), rate, c.quietHz, quiet);
    for (size_t i = 0; i < input[0].size(); ++i)
        input[0][i] += weak[0][i];
    const Channels out = h.run (input, hops);
    const float* seg = out[0].data() + 16384;
    return { 20.0 * std::log10 (toneAmplitude (seg, 65536, rate, c.quietHz) / quiet), toneAmplitude (seg, 65536, rate, c.loudHz) };
}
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

// A bin reads its frequency from its phase step over the analysis hop, known only to a whole
// turn: the skirt of a partial beyond half an alias spacing read the partial's frequency a
// sample rate over the hop away (86 Hz here) and turned at that frequency under compression.
// A steady 220 Hz sine came out with components 86 Hz either side, 74 to 78 dB under it at 0.5
// and 76 to 79 dB at 0.35. (Below 172 Hz every bin stays a peak of its own: 220 Hz keeps its
// alias 134 Hz some 98 dB under it.)
TEST (PhaseVocoder, SteadySineUnderCompressionCarriesNoAliasOfItself)
{
    const double alias = rate / 512.0;
    for (const double toneHz : { 220.0, 440.0 })
        for (const int synthesis : { 256, 179 })
        {
            Harness h (1, 512, synthesis);
            const int hops = 90000 / synthesis + 1;
            const Channels out = h.run (sine (1, 512 * (hops + 1), rate, toneHz, 0.5f), hops);
            const float* seg = out[0].data() + 16384;
            const double tone = toneAmplitude (seg, 65536, rate, toneHz);
            EXPECT_NEAR (tone, 0.5, 0.03) << toneHz << " Hz, synthesis hop " << synthesis;
            for (const double hz : { toneHz - alias, toneHz + alias })
                EXPECT_LT (20.0 * std::log10 (toneAmplitude (seg, 65536, rate, hz) / tone), -95.0)
                    << toneHz << " Hz, synthesis hop " << synthesis << ", " << hz << " Hz";
        }
}

// A partial 45 to 55 dB under a loud one keeps its level under compression. One alias spacing
// from the loud one it shares its phase step with that partial's skirt, which filled its bins'
// region: it was taken for that skirt and turned with the loud partial, and a 1086 Hz partial
// beside a 1000 Hz tone came out 70 to 86 dB under its level. Elsewhere (220 and 306 Hz, 1000
// and 1250 Hz) it kept its level before as well.
TEST (PhaseVocoder, QuietPartialBesideALoudOneKeepsItsLevelUnderCompression)
{
    const double alias = rate / 512.0;
    const PartialPair pairs[] = { { 1000.0, 1000.0 + alias, 50.0, 256 }, { 1000.0, 1086.0, 45.0, 179 }, { 1000.0, 1086.0, 55.0, 256 },
                                  { 2000.0, 2000.0 + alias, 50.0, 256 }, { 220.0, 306.0, 50.0, 256 },    { 1000.0, 1250.0, 55.0, 179 } };
    for (const PartialPair& c : pairs)
    {
        const PairLevels out = renderPair (c);
        EXPECT_NEAR (out.quietDb, 0.0, 1.0) << c.quietHz << " Hz " << c.belowDb << " dB under " << c.loudHz << " Hz, synthesis hop "
                                            << c.synthesis;
        EXPECT_NEAR (out.loud, 0.5, 0.03) << c.loudHz << " Hz";
    }
}

// A quiet partial a few bins from a loud one keeps its level. Its region reached into the loud
// partial's skirt, louder than it, and it was dropped (1100 Hz 50 dB under 1000 Hz came out
// 91 dB low at 0.5, 860 Hz 40 dB under 800 Hz 31 dB low); or the loud partial's main lobe,
// 4 to 5 bins wide either way in the analysis window, tilted it so that it was no candidate
// at all (1050 Hz 20 dB under 1000 Hz came out 37 to 39 dB low at 0.5 and 1.25).
TEST (PhaseVocoder, QuietPartialAFewBinsFromALoudOneKeepsItsLevel)
{
    const PartialPair pairs[] = { { 1000.0, 1050.0, 20.0, 256 }, { 1000.0, 1050.0, 20.0, 640 },  { 800.0, 850.0, 40.0, 640 },
                                  { 1000.0, 940.0, 40.0, 256 },  { 1000.0, 1060.0, 40.0, 640 },  { 800.0, 860.0, 40.0, 256 },
                                  { 1000.0, 1100.0, 50.0, 256 }, { 1000.0, 1086.13, 50.0, 640 }, { 1000.0, 960.0, 20.0, 1024 } };
    for (const PartialPair& c : pairs)
    {
        const PairLevels out = renderPair (c);
        EXPECT_NEAR (out.quietDb, 0.0, 2.0) << c.quietHz << " Hz " << c.belowDb << " dB under " << c.loudHz << " Hz, synthesis hop "
                                            << c.synthesis;
        EXPECT_NEAR (20.0 * std::log10 (out.loud / 0.5), 0.0, 0.25) << c.loudHz << " Hz";
    }
}

// The same wherever the pair lies: a quiet partial 20 dB under a loud one 4.64 bins (50 Hz)
// away, on either side, from the lowest bin weighed for a partial of its own (fftSize / 64)
// over the next sixteen, beside a second quiet partial in the same skirt, and three bins under
// a cut-off. The loud partial's main lobe tilts the quiet one's bins: without that rule it came
// out 20 to 68 dB low.
TEST (PhaseVocoder, QuietPartialBesideALoudOneKeepsItsLevelAcrossTheBand)
{
    struct Placement
    {
        double loudBin;
        std::vector<double> quietBins;
        int cutoff;  // 0: none
    };
    std::vector<Placement> placements;
    for (int q = n / 64; q <= n / 64 + 16; ++q)
        for (const double side : { -4.64, 4.64 })
            placements.push_back ({ q + side, { static_cast<double> (q) }, 0 });
    placements.push_back ({ 80.0, { 75.36, 84.64 }, 0 });
    placements.push_back ({ 92.88, { 97.52 }, 103 });
    const double binHz = rate / n;
    for (const Placement& c : placements)
    {
        Harness h (1, 512, 256);
        if (c.cutoff > 0)
            h.vocoder->setCutoffBin (c.cutoff);
        const int hops = 90000 / 256 + 1;
        const float quiet = 0.05f;
        Channels input = sine (1, 512 * (hops + 1), rate, c.loudBin * binHz, 0.5f);
        for (const double q : c.quietBins)
        {
            const Channels weak = sine (1, 512 * (hops + 1), rate, q * binHz, quiet);
            for (size_t i = 0; i < input[0].size(); ++i)
                input[0][i] += weak[0][i];
        }
        const Channels out = h.run (input, hops);
        const float* seg = out[0].data() + 16384;
        for (const double q : c.quietBins)
            EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (seg, 65536, rate, q * binHz) / quiet), 0.0, 2.0)
                << "quiet partial at bin " << q << " beside bin " << c.loudBin << ", cut-off " << c.cutoff;
        EXPECT_NEAR (20.0 * std::log10 (toneAmplitude (seg, 65536, rate, c.loudBin * binHz) / 0.5), 0.0, 0.25) << "bin " << c.loudBin;
    }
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
/// A mono render with the vocoder's mode on, and what it is given besides its input.
struct ModeOnSettings
{
    int analysis = 512;
    int synthesis = 1024;
    long target = -1;                         ///< input frame marked as a target before the first hop
    bool targetEnabled = true;
    const std::vector<float>* aux = nullptr;  ///< auxiliary input, `synthesis` frames a hop; null: off
    int limitBin = n / 2;                     ///< first bin the auxiliary input may replace
    int primingBlocks = 0;                    ///< blocks only taken in (no analysis) before the first hop
    std::function<void (int, CPhaseVocoderV3&)> beforeHop;  ///< e.g. new hops in mid-stream
};

/// How many peaks the transient rules left in each state after one hop, and what they set.
struct HopStates
{
    int stationary = 0, pending = 0, onset = 0, post = 0;
    int shift = 0;
    bool passThrough = false;
    int peaks() const { return stationary + pending + onset + post; }
};

struct ModeOnRender
{
    std::vector<float> output;
    std::vector<HopStates> hops;  ///< indexed by input block (priming blocks stay empty)
};

HopStates statesAfterHop (const CPhaseVocoderV3& vocoder)
{
    HopStates h;
    for (int p = 0; p < vocoder.getPeakCount(); ++p)
        switch (vocoder.getPeakState (vocoder.getPeakList()[p]))
        {
            case CPhaseVocoderV3::OnsetPending: ++h.pending; break;
            case CPhaseVocoderV3::Onset: ++h.onset; break;
            case CPhaseVocoderV3::PostOnset: ++h.post; break;
            default: ++h.stationary; break;
        }
    h.shift = vocoder.getOnsetShift();
    h.passThrough = vocoder.isPassThrough();
    return h;
}

/// Runs `input` block by block (analysis frames each) and collects the output of every hop.
ModeOnRender renderModeOn (const std::vector<float>& input, const ModeOnSettings& settings)
{
    const int a = settings.analysis;
    auto vocoder = std::make_unique<CPhaseVocoderV3>();
    vocoder->init (n, a, a, 1.0f, 1);
    vocoder->reset();
    vocoder->setMode (true);
    vocoder->setAuxEnabled (settings.aux != nullptr);
    vocoder->setHops (n, a, settings.synthesis, static_cast<float> (settings.synthesis) / static_cast<float> (a));
    vocoder->setFrequencyLimitBin (settings.limitBin);
    // Positions count from the centre of the last analysed frame: before any input that is
    // half a frame before the first input frame.
    if (settings.target >= 0)
        vocoder->setTargetPosition (static_cast<int> (settings.target) + n / 2, settings.targetEnabled);
    std::vector<float> in (input), side;
    if (settings.aux != nullptr)
        side = *settings.aux;
    side.resize (side.size() + 2 * n, 0.0f);  // a hop changed in mid-stream may read past the end

    ModeOnRender render;
    render.hops.resize (in.size() / static_cast<size_t> (a));
    std::vector<float> hop (2 * n);
    for (size_t h = 0; (h + 1) * static_cast<size_t> (a) <= in.size(); ++h)
    {
        float* inPtr[] = { in.data() + h * static_cast<size_t> (a) };
        if (static_cast<int> (h) < settings.primingBlocks)
        {
            vocoder->processHop (inPtr, nullptr, nullptr, -1);
            continue;
        }
        if (settings.beforeHop)
            settings.beforeHop (static_cast<int> (h), *vocoder);
        float* auxPtr[] = { side.data() + std::min (render.output.size(), side.size() - 2 * n) };
        float* outPtr[] = { hop.data() };
        int frames = 0;
        for (int step = 0; step < 5; ++step)
            frames = vocoder->processHop (inPtr, settings.aux != nullptr ? auxPtr : nullptr, outPtr, step);
        render.output.insert (render.output.end(), hop.begin(), hop.begin() + frames);
        render.hops[h] = statesAfterHop (*vocoder);
    }
    return render;
}

/// A mono vocoder at stretch 2 with the mode and the auxiliary input on, the auxiliary input
/// allowed from bin `limit` up; runs `input` (512 frames a hop) against `aux` (1024 a hop).
std::vector<float> runWithAux (const std::vector<float>& input, const std::vector<float>& aux, int limit)
{
    ModeOnSettings settings;
    settings.aux = &aux;
    settings.limitBin = limit;
    return renderModeOn (input, settings).output;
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
    ModeOnSettings settings;
    settings.analysis = clickHop;
    settings.synthesis = synthesis;
    settings.target = target;
    return renderModeOn (input, settings).output;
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

//==============================================================================================
// The transient rules of the general mode (mode on; the auxiliary input on where it matters).

namespace
{
std::vector<float> tone (int frames, double frequency, float amplitude) { return sine (1, frames, rate, frequency, amplitude)[0]; }

void addInto (std::vector<float>& x, const std::vector<float>& y)
{
    for (size_t i = 0; i < std::min (x.size(), y.size()); ++i)
        x[i] += y[i];
}

double rmsOf (const std::vector<float>& x, long from, long to)
{
    double sum = 0.0;
    for (long i = std::max (0L, from); i < std::min (static_cast<long> (x.size()), to); ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return std::sqrt (sum / static_cast<double> (std::max (1L, to - from)));
}

long firstAbove (const std::vector<float>& x, float level)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs (x[i]) > level)
            return static_cast<long> (i);
    return -1;
}

/// Input frame at the centre of the frame that hop k analyses (analysis hop a).
long frameCentre (int k, int a) { return static_cast<long> (k + 1) * a - n / 2; }
} // namespace

// A tone fading in from silence never has its energy in the middle of a frame while it starts,
// so its regions would be held back frame after frame. Marked as a target, its start is released
// at the target, at the target's stretched time; a disabled target changes nothing at all.
// Without a target the fade is a rise out of quiet, placed by its start: it comes in at the same
// time (held back, it came in over a hop late).
TEST (PhaseVocoderTransients, HeldRegionsAreReleasedAtAnEnabledTarget)
{
    const long start = 20 * 512 + 100;
    std::vector<float> input = tone (512 * 48, 440.0, 0.5f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] *= static_cast<long> (i) < start ? 0.0f : std::min (1.0f, static_cast<float> (static_cast<long> (i) - start) / 4000.0f);
    const long expected = stretchedTime (start, 1024);
    const std::vector<float> untargeted = renderModeOn (input, {}).output;

    struct Case
    {
        bool enabled;
    };
    for (const Case c : { Case { true }, Case { false } })
    {
        ModeOnSettings settings;
        settings.target = start;
        settings.targetEnabled = c.enabled;
        const std::vector<float> out = renderModeOn (input, settings).output;
        // The fade reaches 0.01 after 80 input frames, 160 output frames.
        if (c.enabled)
            EXPECT_NEAR (firstAbove (out, 0.01f), expected + 160, 96);
        else
            EXPECT_EQ (out, untargeted) << "a disabled target must not act";
    }
    EXPECT_NEAR (firstAbove (untargeted, 0.01f), expected + 160, 96) << "without a target the rise places the start";
}

// The target window: while a target lies more than half a hop but at most half a frame ahead,
// onsets are held for it; a target more than half a hop behind, or a disabled one, leaves a
// click to fire in its own frame, at its own offset.
TEST (PhaseVocoderTransients, OnsetsWaitOnlyForAnEnabledTargetAhead)
{
    const int clickFrame = 23;
    const long click = frameCentre (clickFrame, 512) + 100;
    std::vector<float> input = tone (512 * 40, 110.0, 0.1f);
    input[static_cast<size_t> (click)] += 1.0f;

    struct Case
    {
        long targetFromClick;
        bool enabled;
        bool firesInItsFrame;
    };
    for (const Case c : { Case { 1024, true, false }, Case { 1800, true, false }, Case { -1100, true, true },
                          Case { 1024, false, true } })
    {
        ModeOnSettings settings;
        settings.target = click + c.targetFromClick;
        settings.targetEnabled = c.enabled;
        const HopStates h = renderModeOn (input, settings).hops[clickFrame];
        SCOPED_TRACE (::testing::Message() << "target at click + " << c.targetFromClick << (c.enabled ? "" : ", disabled"));
        if (c.firesInItsFrame)
        {
            EXPECT_GT (h.onset, 0);
            EXPECT_EQ (h.shift, 100);
        }
        else
        {
            EXPECT_EQ (h.onset, 0);
            EXPECT_GT (h.pending, 0);
        }
    }
}

// The sums over a frame's transient regions: a loud onset releases the regions of the same
// frame that would still be held (one attack, one frame), and a loud attack still to come
// late in the frame holds back a weak onset ahead of it.
TEST (PhaseVocoderTransients, TheLouderPartOfAFrameDecidesWhetherItsOnsetsFire)
{
    struct Case
    {
        const char* what;
        int analysis, synthesis, clickFrame;
        float click;
        double burstHz;
        float burst;
        long burstDelay;
        bool fires;
    };
    const Case cases[] = {
        { "loud click, weak burst late in its frame", 512, 1024, 22, 2.0f, 5000.0, 0.1f, 900, true },
        { "weak click, loud burst 1000 frames after it", 256, 640, 40, 0.3f, 3000.0, 0.5f, 1000, false },
        { "weak click, loud burst 400 frames after it", 256, 640, 40, 0.3f, 3000.0, 0.5f, 400, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int hops = 2 * c.clickFrame;
        std::vector<float> input = tone (c.analysis * hops, 110.0, 0.05f);
        const long click = frameCentre (c.clickFrame, c.analysis);
        input[static_cast<size_t> (click)] += c.click;
        std::vector<float> burst = tone (c.analysis * hops, c.burstHz, c.burst);
        std::fill (burst.begin(), burst.begin() + click + c.burstDelay, 0.0f);
        addInto (input, burst);

        ModeOnSettings settings;
        settings.analysis = c.analysis;
        settings.synthesis = c.synthesis;
        const ModeOnRender render = renderModeOn (input, settings);
        const HopStates& at = render.hops[static_cast<size_t> (c.clickFrame)];
        if (c.fires)
        {
            EXPECT_GT (at.onset, 0);
            EXPECT_EQ (at.pending, 0) << "a region of the onset's frame was still held";
        }
        else
        {
            for (int k = c.clickFrame; k <= c.clickFrame + 1; ++k)
                EXPECT_EQ (render.hops[static_cast<size_t> (k)].onset, 0) << "hop " << k;
            int later = 0;
            for (int k = c.clickFrame + 2; k <= c.clickFrame + 6; ++k)
                later += render.hops[static_cast<size_t> (k)].onset;
            EXPECT_GT (later, 0) << "the attack must fire once it is in the frame";
        }
    }
}

// Under strong compression (time factor below 0.5) the frames after an onset still hold the
// click early in their window: their regions are marked post-onset, and when that tail carries
// most of a frame's energy the whole frame is. Every bin of a post-onset region stays a peak
// of its own in the next frame, as the bins of an onset do in the frame after it, so the
// click's tail is not locked to a neighbouring peak's phase. At 0.5 and above no frame is
// marked, and two frames after the onset the peaks are back to the tone's few.
TEST (PhaseVocoderTransients, StrongCompressionMarksTheFramesAfterAnOnset)
{
    const int clickFrame = 23;
    std::vector<float> input = tone (512 * 40, 110.0, 0.01f);
    input[static_cast<size_t> (frameCentre (clickFrame, 512) + 100)] += 1.0f;
    struct Case
    {
        int synthesis;
        bool marked;
    };
    for (const Case c : { Case { 128, true }, Case { 256, false }, Case { 1024, false } })
    {
        SCOPED_TRACE (::testing::Message() << "synthesis hop " << c.synthesis);
        const std::vector<float> aux (static_cast<size_t> (c.synthesis) * 40, 0.0f);
        ModeOnSettings settings;
        settings.synthesis = c.synthesis;
        settings.aux = &aux;
        settings.limitBin = 200;
        const ModeOnRender render = renderModeOn (input, settings);
        EXPECT_GT (render.hops[clickFrame].onset, 0);
        int marked = 0, wholeFrames = 0;
        for (int k = clickFrame + 1; k <= clickFrame + 4; ++k)
        {
            const HopStates& h = render.hops[static_cast<size_t> (k)];
            marked += h.post;
            wholeFrames += h.post > 0 && h.stationary == 0 ? 1 : 0;
        }
        const int peaksLater = render.hops[clickFrame + 2].peaks();
        if (c.marked)
        {
            EXPECT_GT (marked, 0);
            EXPECT_GT (wholeFrames, 0);
            EXPECT_GT (peaksLater, n / 2 * 9 / 10);
        }
        else
        {
            EXPECT_EQ (marked, 0);
            EXPECT_LT (peaksLater, n / 16);
        }
    }
}

// The very first analysed frame has no past to compare with: a region whose energy lies early
// in it is an onset, so the first output hop carries the input frame with its own waveform
// (phases taken from the analysis), not one rotated by a guessed phase advance.
TEST (PhaseVocoderTransients, TheFirstFrameStartsFromItsOwnPhases)
{
    const int priming = 8;
    const long centre = frameCentre (priming, 512);
    std::vector<float> input = harmonicTone (1, 512 * 20, rate, 220.0, 6, 0.5f)[0];
    std::fill (input.begin() + centre - 300, input.end(), 0.0f);  // energy early in the first frame
    ModeOnSettings settings;
    settings.primingBlocks = priming;
    const ModeOnRender render = renderModeOn (input, settings);
    ASSERT_GT (render.hops[priming].onset, 0);
    // The first output hop is the frame's start alone: input frames centre - N/2 on. Its
    // outermost frames lie where the window products fall below the normalisation's floor.
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = 600; i < 1024; ++i)
    {
        const double x = input[static_cast<size_t> (centre - n / 2 + i)], y = render.output[static_cast<size_t> (i)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    EXPECT_GT (xy / std::sqrt (xx * yy), 0.999);
    EXPECT_NEAR (toDb (std::sqrt (yy / xx)), 0.0, 3.0);
}

// A frame right after an onset that is synthesised at a new time factor holds the
// magnitudes from before the onset instead of repeating the onset's tail at the new timing;
// at an unchanged factor it continues as usual.
TEST (PhaseVocoderTransients, ANewFactorRightAfterAnOnsetHoldsTheOnsetsRegions)
{
    const int clickFrame = 23;
    std::vector<float> input = tone (512 * 40, 110.0, 0.1f);
    input[static_cast<size_t> (frameCentre (clickFrame, 512) + 100)] += 1.0f;
    for (const bool change : { true, false })
    {
        SCOPED_TRACE (change ? "factor changed after the onset" : "factor unchanged");
        ModeOnSettings settings;
        if (change)
            settings.beforeHop = [] (int hop, CPhaseVocoderV3& v) {
                if (hop == clickFrame + 1)
                    v.setHops (n, 512, 768, 1.5f);
            };
        const ModeOnRender render = renderModeOn (input, settings);
        EXPECT_GT (render.hops[clickFrame].onset, 0);
        const HopStates& next = render.hops[clickFrame + 1];
        if (change)
            EXPECT_GT (next.pending, next.stationary);
        else
            EXPECT_EQ (next.pending, 0);
    }
}

// At time factor 1 the output is the input delayed by N - analysisHop, untouched, and the
// auxiliary input stays out. Back at factor 1 after another factor the vocoder resynthesises
// until an onset (with a target still ahead) or an approaching target returns it to that.
TEST (PhaseVocoderTransients, FactorOnePassesTheInputThroughAfterAnOnsetOrATarget)
{
    const int hops = 60, switchHop = 6, eventFrame = 30;
    struct Case
    {
        const char* what;
        bool startAtTwo, click, targetAtEvent;
        bool passesThrough;
    };
    const Case cases[] = {
        { "factor 1 from the start", false, false, false, true },
        { "back to 1, then a click with a target far ahead", true, true, false, true },
        { "back to 1, then a target", true, false, true, true },
        { "back to 1, nothing happens", true, false, false, false },
    };
    const std::vector<float> aux = tone (1024 * hops, 600 * rate / n, 0.2f);
    // A low tone, and weak steady partials above the limit: the band the auxiliary input takes.
    std::vector<float> steady = tone (512 * hops, 50 * rate / n, 0.05f);
    for (int bin = 203; bin < 2040; bin += 10)
        addInto (steady, tone (512 * hops, (bin + 0.5) * rate / n, 0.001f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> input = steady;
        const long event = frameCentre (eventFrame, 512) + 100;
        if (c.click)
            input[static_cast<size_t> (event)] += 1.0f;
        ModeOnSettings settings;
        settings.aux = &aux;
        settings.limitBin = 200;
        settings.synthesis = c.startAtTwo ? 1024 : 512;
        settings.target = c.targetAtEvent ? event : (c.click ? 512L * 4 * hops : -1);
        if (c.startAtTwo)
            settings.beforeHop = [] (int hop, CPhaseVocoderV3& v) {
                if (hop == switchHop)
                    v.setHops (n, 512, 512, 1.0f);
            };
        const ModeOnRender render = renderModeOn (input, settings);
        const long delay = (c.startAtTwo ? switchHop * 512 : 0) + n - 512;
        const long from = static_cast<long> (render.output.size()) - 4096;
        double residual = 0.0;
        for (long i = from; i < from + 4096; ++i)
        {
            const double d = render.output[static_cast<size_t> (i)] - input[static_cast<size_t> (i - delay)];
            residual += d * d;
        }
        residual = std::sqrt (residual / 4096.0);
        const double auxLevel = toneAmplitude (render.output.data() + from, 4096, rate, 600 * rate / n);
        EXPECT_EQ (render.hops.back().passThrough, c.passesThrough);
        if (c.passesThrough)
        {
            EXPECT_LT (residual, 1e-6);
            EXPECT_LT (toDb (auxLevel / 0.2), -60.0) << "the auxiliary input reached the output";
        }
        else
            EXPECT_NEAR (toDb (auxLevel / 0.2), 0.0, 1.0) << "resynthesised: the auxiliary band is there";
    }
}

// With the auxiliary input on, the bins above the frequency limit that a steady region holds
// come from the auxiliary input. When three quarters or more of that band can, the whole band
// does, transients included; a transient spread over more than a quarter keeps its bins.
TEST (PhaseVocoderTransients, TheAuxiliaryInputTakesTheWholeBandUnlessTransientsFillAQuarter)
{
    const int hops = 40;
    const long burstAt = 20 * 512 + 100;
    std::vector<float> steady = tone (512 * hops, 50 * rate / n, 0.1f);
    for (int bin = 1003; bin < 2040; bin += 10)
        addInto (steady, tone (512 * hops, bin * rate / n, 0.001f));
    const std::vector<float> aux (1024 * hops, 0.0f);
    ModeOnSettings settings;
    settings.aux = &aux;
    settings.limitBin = 1000;
    const std::vector<float> without = renderModeOn (steady, settings).output;

    struct Case
    {
        double width;  // frames (Gaussian deviation): the narrower in time, the wider in frequency
        bool keptFromTheAux;
    };
    for (const Case c : { Case { 60.0, false }, Case { 8.0, true }, Case { 4.0, true } })
    {
        SCOPED_TRACE (::testing::Message() << "burst deviation " << c.width << " frames");
        std::vector<float> burst (steady.size(), 0.0f);
        for (size_t i = 0; i < burst.size(); ++i)
        {
            const double t = static_cast<double> (static_cast<long> (i) - burstAt);
            burst[i] = static_cast<float> (std::exp (-0.5 * t * t / (c.width * c.width)) * std::cos (2.0 * M_PI * 1500.0 / n * t));
        }
        std::vector<float> input = steady;
        addInto (input, burst);
        const std::vector<float> out = renderModeOn (input, settings).output;
        std::vector<float> trace (out.size());
        for (size_t i = 0; i < out.size(); ++i)
            trace[i] = out[i] - without[i];
        const long at = stretchedTime (burstAt, 1024);
        const double ratio = rmsOf (trace, at - 4096, at + 4096) / rmsOf (burst, burstAt - 2048, burstAt + 2048);
        if (c.keptFromTheAux)
            EXPECT_GT (toDb (ratio), -6.0);
        else
            EXPECT_LT (toDb (ratio), -40.0);
    }
}
