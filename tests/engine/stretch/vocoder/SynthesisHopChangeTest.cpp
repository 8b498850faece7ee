// A synthesis hop that varies by a frame from hop to hop (the Efficient core realises a
// factor by the mean of whole-frame hops): the light hop change must render exactly what a
// full hop change renders, without rebuilding the windows or restarting the start
// normalisation.

#include "engine/stretch/support/StretchTestSupport.h"

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"
#include "engine/stretch/cores/CPliventaEffV3Core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace stretchtest;

namespace
{
constexpr int n = 4096;

struct HopChangeCase
{
    const char* name;
    int analysisHop;
    int synthesisHop;
    bool modeOn;  ///< the auxiliary window's tails follow the hop
    int channels;
};

/// Renders `hops` hops of `input` (with the auxiliary input when given) through a vocoder
/// whose synthesis hop alternates irregularly between s and s + 1, changed either through
/// setHops or through setSynthesisHop.
Channels renderAlternating (const HopChangeCase& c, const Channels& input, const Channels* aux, bool light, int hops)
{
    auto vocoder = std::make_unique<CPhaseVocoderV3>();
    const float ratio = static_cast<float> (c.synthesisHop) / static_cast<float> (c.analysisHop);
    vocoder->init (n, c.analysisHop, c.synthesisHop, 1.0f, c.channels);
    vocoder->reset();
    vocoder->setMode (true);
    vocoder->setHops (n, c.analysisHop, c.synthesisHop, ratio);
    vocoder->setMode (c.modeOn);
    vocoder->setAuxEnabled (aux != nullptr);
    vocoder->setFrequencyLimitBin (200);

    Channels out (static_cast<size_t> (c.channels));
    Channels hopOut (static_cast<size_t> (c.channels), std::vector<float> (static_cast<size_t> (c.synthesisHop + 1)));
    Channels auxBlock (static_cast<size_t> (c.channels), std::vector<float> (static_cast<size_t> (c.synthesisHop + 1)));
    int s = c.synthesisHop, auxAt = 0;
    for (int h = 0; h < hops; ++h)
    {
        Channels block (static_cast<size_t> (c.channels));
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto& x = input[static_cast<size_t> (ch)];
            block[static_cast<size_t> (ch)].assign (x.begin() + h * c.analysisHop, x.begin() + (h + 1) * c.analysisHop);
            if (aux != nullptr)
                std::memcpy (auxBlock[static_cast<size_t> (ch)].data(), (*aux)[static_cast<size_t> (ch)].data() + auxAt,
                             sizeof (float) * static_cast<size_t> (s));
        }
        auxAt += s;
        auto inPtrs = pointers (block);
        auto outPtrs = pointers (hopOut);
        auto auxPtrs = pointers (auxBlock);
        int produced = 0;
        for (int step = 0; step < 5 * c.channels; ++step)
            produced = vocoder->processHop (inPtrs.data(), aux != nullptr ? auxPtrs.data() : nullptr, outPtrs.data(), step);
        for (int ch = 0; ch < c.channels; ++ch)
            out[static_cast<size_t> (ch)].insert (out[static_cast<size_t> (ch)].end(), hopOut[static_cast<size_t> (ch)].begin(),
                                                  hopOut[static_cast<size_t> (ch)].begin() + produced);

        // Runs of either hop of irregular length, as a fractional mean hop makes them.
        const int next = ((h * 7) % 11 < 4) ? c.synthesisHop + 1 : c.synthesisHop;
        if (next != s)
        {
            s = next;
            if (light)
                vocoder->setSynthesisHop (s);
            else
                vocoder->setHops (n, c.analysisHop, s, ratio);
        }
    }
    return out;
}

void PrintTo (const HopChangeCase& c, std::ostream* os) { *os << c.name; }

class LightHopChange : public ::testing::TestWithParam<HopChangeCase>
{
};
} // namespace

TEST_P (LightHopChange, RendersExactlyWhatAFullHopChangeRenders)
{
    const HopChangeCase c = GetParam();
    const int hops = 60;
    const int frames = (hops + 1) * c.analysisHop;
    Channels input = harmonicTone (c.channels, frames, 44100.0, 220.0, 12, 0.3f);
    // A click on the way, so that the transient rules take part too.
    for (auto& x : input)
        x[static_cast<size_t> (frames / 2)] += 0.9f;
    const Channels aux = sine (c.channels, (hops + 1) * (c.synthesisHop + 1), 44100.0, 5000.0, 0.2f);

    for (const Channels* auxIn : { static_cast<const Channels*> (nullptr), &aux })
    {
        const Channels full = renderAlternating (c, input, auxIn, false, hops);
        const Channels light = renderAlternating (c, input, auxIn, true, hops);
        ASSERT_EQ (full.size(), light.size());
        for (size_t ch = 0; ch < full.size(); ++ch)
        {
            ASSERT_EQ (full[ch].size(), light[ch].size());
            EXPECT_EQ (std::memcmp (full[ch].data(), light[ch].data(), sizeof (float) * full[ch].size()), 0)
                << c.name << (auxIn != nullptr ? " with aux" : "") << ", channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Hops, LightHopChange,
                          ::testing::Values (HopChangeCase { "stretch", 512, 665, false, 1 },
                                             HopChangeCase { "pro-like stereo", 512, 665, true, 2 },
                                             HopChangeCase { "compression", 512, 300, true, 1 },
                                             // Two hops shorter than the auxiliary input's long window.
                                             HopChangeCase { "strong compression", 512, 73, true, 2 },
                                             HopChangeCase { "quarter-frame analysis hop", 1024, 1331, true, 2 }),
                          [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

TEST (LightHopChange, EfficientCoreAlternationKeepsWindowsAndStartCountdown)
{
    auto core = std::make_unique<CPliventaEffV3Core> (2, 44100.0f, 0.05625f);
    ASSERT_EQ (core->init(), 0);
    core->setResamplerBypass (true);
    float stretch = 1.3f, pitch = 1.0f;  // hops of 665 and 666 frames per 512
    ASSERT_EQ (core->setFactors (&stretch, &pitch, false, false), 0);
    const CPhaseVocoderV3& vocoder = core->getVocoder();

    std::vector<float> a (8192, 0.01f), b (8192, -0.01f);
    float* io[] = { a.data(), b.data() };
    auto runHop = [&]() {
        int produced = 0;
        const int steps = core->getStepCount (0);
        for (int s = 0; s < steps; ++s)
            produced = core->processStage (io, nullptr, io, core->getCurrentStep());
        return produced;
    };

    // After the start has settled, every hop change is an alternation between two lengths.
    auto checkAlternation = [&] (const char* what) {
        for (int hop = 0; hop < 12; ++hop)
            runHop();
        const int builds = vocoder.getWindowBuildCount();
        int changes = 0, last = runHop();
        int countdown = vocoder.getStartCountdown();
        for (int hop = 0; hop < 40; ++hop)
        {
            const int produced = runHop();
            changes += produced != last ? 1 : 0;
            last = produced;
            EXPECT_LE (vocoder.getStartCountdown(), countdown) << what << ", hop " << hop;
            countdown = vocoder.getStartCountdown();
        }
        EXPECT_GE (changes, 10) << what;
        EXPECT_EQ (vocoder.getWindowBuildCount(), builds) << what;
        EXPECT_LE (countdown, -n / 2) << what;
    };
    checkAlternation ("analysis hop of an eighth frame");
    // A quarter-frame analysis hop takes another analysis window, which a full hop change
    // would build again at every alternation.
    core->scaleHops (2.0f);
    ASSERT_EQ (core->getAnalysisHop(), 1024);
    checkAlternation ("analysis hop of a quarter frame");
}
