// Short sounds out of silence in general mode under deep compression (a clip made a quarter as
// long and two octaves lower runs the vocoder at a time factor of 1/16): compressing the clip
// must not make a drum hit or a consonant fainter than the pitch shift alone leaves it.

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr float rate = 44100.0f;
constexpr int proMode = static_cast<int> (EngineMode::Pro);

/// Each burst's energy within 30 ms either side of its stretched place.
std::vector<double> burstEnergies (const std::vector<float>& y, const std::vector<int>& places, int length, float stretch)
{
    const long reach = static_cast<long> (0.03 * rate);
    std::vector<double> energies;
    for (int place : places)
    {
        const long at = std::lround ((place + 0.5 * length) * stretch);
        energies.push_back (protest::energy (y, at - reach, at + reach));
    }
    return energies;
}
} // namespace

// The frame that starts a sound out of silence stands in for the overlap of the frames before
// it, which held nothing: at a synthesis hop of a sixteenth of the analysis hop that is far more
// overlap than at a quarter. Each burst keeps, within 3 dB, the energy the same pitch shift at
// stretch 1 gives it, with formants kept or not.
TEST (ProShortSounds, DeepCompressionKeepsABurstAsLoudAsThePitchShiftAlone)
{
    const int length = static_cast<int> (0.005 * rate);
    // One every 0.4 s, each a few frames later against the block grid than the last.
    const auto places = protest::staggeredStarts (6, 0.3, 0.4, 53, rate);
    const auto input = protest::whiteBursts (places, places.back() + static_cast<int> (0.4 * rate), length, 1.5, 4242u);
    for (const bool formants : { false, true })
        for (const float pitch : { 0.25f, 0.5f })
        {
            const auto alone = burstEnergies (protest::renderAtHostLength (proMode, input, 1.0f, pitch, formants), places, length, 1.0f);
            for (const float stretch : { 0.25f, 0.5f })
            {
                SCOPED_TRACE (testing::Message() << "stretch " << stretch << " pitch " << pitch << " formants " << formants);
                const auto y = protest::renderAtHostLength (proMode, input, stretch, pitch, formants);
                const auto compressed = burstEnergies (y, places, length, stretch);
                for (size_t k = 0; k < places.size(); ++k)
                {
                    ASSERT_GT (alone[k], 0.0);
                    EXPECT_NEAR (10.0 * std::log10 (std::max (compressed[k], 1e-30) / alone[k]), 0.0, 3.0) << "burst " << k;
                }
            }
        }
}
