// Raising the pitch moves every partial up by the pitch factor; whatever would land above half
// the sample rate must vanish, not fold back below it. A high sine rendered through each
// phase-vocoder engine at pitch 2 and 4 leaves nothing above -60 dB beside its intended
// output: also where stretch x pitch is 1 and the vocoder passes its frames on unchanged
// before the output resampler decimates. The dialogue engine reads its grains at the pitch
// factor's step and must hold the same bound, at pitches between 1 and 2 as well.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/EngineGridCheck.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double amplitude = 0.5;
constexpr int measured = 16384;  // frames of the output's middle that are measured
constexpr double strayBoundDb = -60.0;

struct AliasCase
{
    EngineMode mode;
    float stretch;
    float pitch;
    double sineHz;
};

std::ostream& operator<< (std::ostream& os, const AliasCase& c)
{
    const char* name = c.mode == EngineMode::Pro         ? "general"
                       : c.mode == EngineMode::Efficient ? "efficient"
                       : c.mode == EngineMode::Lumo      ? "dialogue"
                                                         : "mobile";
    return os << name << " stretch " << c.stretch << " pitch " << c.pitch << " sine " << c.sineHz << " Hz";
}

std::vector<AliasCase> cases()
{
    // Stretch x pitch 1 (the vocoder passes through) beside settings where it resynthesises.
    const struct
    {
        float stretch, pitch;
    } settings[] = { { 0.5f, 2.0f }, { 0.25f, 4.0f }, { 1.0f, 2.0f }, { 1.5f, 2.0f }, { 0.5f, 4.0f } };
    std::vector<AliasCase> all;
    for (EngineMode mode : { EngineMode::Pro, EngineMode::Efficient, EngineMode::Mobile })
        for (const auto& s : settings)
            for (double hz : { 12000.0, 15000.0, 10000.0 })  // 10 kHz at pitch 2 lands at 20 kHz
                all.push_back ({ mode, s.stretch, s.pitch, hz });
    // The dialogue engine, wherever the sine's target lies above half the sample rate (20 kHz
    // already at pitch 1.26), and 10 kHz at pitch 2, which lands at 20 kHz.
    for (float pitch : { 1.26f, 1.5f, 2.0f, 4.0f })
        for (float stretch : { 0.5f, 1.0f, 2.0f })
            for (double hz : { 10000.0, 12000.0, 15000.0, 20000.0 })
                if (hz * pitch > rate / 2.0 || (pitch == 2.0f && hz == 10000.0))
                    all.push_back ({ EngineMode::Lumo, stretch, pitch, hz });
    return all;
}

class PitchUpBandLimit : public ::testing::TestWithParam<AliasCase>
{
};

TEST_P (PitchUpBandLimit, NothingFoldsBackBelowHalfTheSampleRate)
{
    const AliasCase c = GetParam();
    const long long outputFrames = 2 * measured;
    const int inputFrames = static_cast<int> (std::ceil (static_cast<double> (outputFrames) / c.stretch));
    std::vector<float> x (static_cast<size_t> (inputFrames));
    for (int i = 0; i < inputFrames; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979323846 * c.sineHz * i / rate));

    protest::RenderSettings s;
    s.stretch = c.stretch;
    s.pitch = c.pitch;
    s.outputFrames = outputFrames;
    const auto y = protest::renderMonoLikePlugin (static_cast<int> (c.mode), x, s, static_cast<float> (rate));
    ASSERT_EQ (static_cast<long long> (y.size()), outputFrames);

    // The intended output, when it lies below half the sample rate, is the one thing allowed.
    const double target = c.sineHz * c.pitch;
    const auto stray = protest::strongestStray (y.data() + (outputFrames - measured) / 2, measured, rate, target,
                                                std::max (60.0, 0.04 * target), amplitude);
    EXPECT_LT (stray.levelDb, strayBoundDb) << "at " << stray.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (HighSines, PitchUpBandLimit, ::testing::ValuesIn (cases()));

// A reset starts a new stream: nothing of the one before may be read in front of its start,
// though a raised pitch fills the frames there with the first stream's start continued
// backwards. Silence after a reset renders to silence.
TEST (PitchUpBandLimit, AStreamAfterResetReadsNothingOfTheOneBefore)
{
    const auto engine = protest::makeEngine (static_cast<int> (EngineMode::Lumo), 1);
    ASSERT_NE (engine, nullptr);
    std::vector<float> tone (static_cast<size_t> (rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979323846 * 220.0 * static_cast<double> (i) / rate));
    protest::RenderSettings s;
    s.pitch = 2.0f;
    s.outputFrames = static_cast<long long> (tone.size());
    protest::renderLikePlugin (*engine, { tone }, s);

    for (float pitch : { 0.8f, 2.0f })
    {
        engine->reset();
        s.pitch = pitch;
        const auto after = protest::renderLikePlugin (*engine, { std::vector<float> (tone.size(), 0.0f) }, s).channels[0];
        ASSERT_EQ (static_cast<long long> (after.size()), s.outputFrames);
        float loudest = 0.0f;
        for (float v : after)
            loudest = std::max (loudest, std::fabs (v));
        EXPECT_EQ (loudest, 0.0f) << "pitch " << pitch << " after a stream at pitch 2";
        s.pitch = 2.0f;
        protest::renderLikePlugin (*engine, { tone }, s);
    }
}

} // namespace
