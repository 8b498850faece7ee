// The cascade's drift measures over two analysed frames: each bin's change of its partial's
// frequency (the power-weighted mean over the partial's region) and each peak's change of its
// region's level, checked against those definitions summed in double precision.

#include "engine/stretch/vocoder/CPhaseVocoderV3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int n = 1024, hop = 256, k = n / 2;
constexpr double bin = 2.0 * 3.14159265358979323846 * hop / n;  // phase advance per hop of one bin

/// One region of a frame: its peak, its bins (any order, not necessarily adjacent), and per
/// bin a magnitude and a frequency offset from the bin's own, in bins.
struct Region
{
    int peak;
    std::vector<int> bins;
    std::vector<float> mags;
    std::vector<float> offsets;
};

struct Frame
{
    int cutoff;
    std::vector<Region> regions;  // ascending peaks; together they cover bins 1 to cutoff - 1
};

struct Case
{
    const char* name;
    Frame first, second;
};

class Measured : public CPhaseVocoderV3
{
public:
    Measured()
    {
        init (n, hop, hop, 1.0f, 1);
        reset();
        setHops (n, hop, hop, 1.0f);
        setFrameRepeats (3);
    }

    void measure (const Frame& f)
    {
        setCutoffBin (f.cutoff);
        float* mag = magnitudes[0];
        float* inst = instFrequency[0];
        int* mapping = binToPeak[0];
        std::fill (mag, mag + k + 1, 0.0f);
        for (int i = 0; i <= k; ++i)
        {
            inst[i] = static_cast<float> (bin * i);
            mapping[i] = 0;
        }
        peakCount = 0;
        for (const auto& r : f.regions)
        {
            peakList[0][peakCount++] = r.peak;
            for (size_t j = 0; j < r.bins.size(); ++j)
            {
                mag[r.bins[j]] = r.mags[j];
                inst[r.bins[j]] = static_cast<float> (bin * (r.bins[j] + r.offsets[j]));
                mapping[r.bins[j]] = r.peak;
            }
        }
        peakList[0][peakCount] = 0;
        measureFrequencyDrift();
    }

    const float* frequencyChange() const { return frequencyDrift[1]; }
    const float* levelChange() const { return frequencyDrift[5]; }
};

/// Per bin below the cut-off: the frequency of its partial (its own where the region is silent).
std::vector<double> partialFrequencies (const Frame& f)
{
    std::vector<double> now (k + 1);
    for (int i = 0; i <= k; ++i)
        now[static_cast<size_t> (i)] = bin * i;
    for (const auto& r : f.regions)
    {
        double power = 0.0, weighted = 0.0;
        for (size_t j = 0; j < r.bins.size(); ++j)
        {
            const double e = static_cast<double> (r.mags[j]) * r.mags[j];
            power += e;
            weighted += e * bin * (r.bins[j] + r.offsets[j]);
        }
        for (size_t j = 0; j < r.bins.size(); ++j)
            now[static_cast<size_t> (r.bins[j])] = power > 0.0 ? weighted / power : bin * (r.bins[j] + r.offsets[j]);
    }
    return now;
}

/// Per bin below the cut-off: the log amplitude of its region.
std::vector<double> regionLevels (const Frame& f)
{
    std::vector<double> level (k + 1, 0.0);
    for (const auto& r : f.regions)
    {
        double power = 0.0;
        for (float m : r.mags)
            power += static_cast<double> (m) * m;
        for (int b : r.bins)
            level[static_cast<size_t> (b)] = 0.5 * std::log (power + 1e-30);
    }
    return level;
}

/// A partial's bins, loudest at `centre` (at the peak unless given), reading `offset` bins
/// from where they would with the partial at the peak.
Region steady (int peak, int from, int to, float level, float offset, int centre = -1)
{
    Region r { peak, {}, {}, {} };
    centre = centre < 0 ? peak : centre;
    for (int b = from; b <= to; ++b)
    {
        r.bins.push_back (b);
        r.mags.push_back (level / (1.0f + static_cast<float> (std::abs (b - centre))));
        r.offsets.push_back (offset + 0.3f * static_cast<float> (peak - b));
    }
    return r;
}

/// Every other bin from `from` to `to`: a region whose bins alternate with another's.
Region alternate (int peak, int from, int to, float level, float offset, int centre = -1)
{
    Region r = steady (peak, from, to, level, offset, centre);
    Region every { peak, {}, {}, {} };
    for (size_t j = 0; j < r.bins.size(); j += 2)
    {
        every.bins.push_back (r.bins[j]);
        every.mags.push_back (r.mags[j]);
        every.offsets.push_back (r.offsets[j]);
    }
    return every;
}

Region silent (int peak, int from, int to, float spread)
{
    Region r { peak, {}, {}, {} };
    for (int b = from; b <= to; ++b)
    {
        r.bins.push_back (b);
        r.mags.push_back (0.0f);
        r.offsets.push_back (spread * static_cast<float> (b - from) - 0.4f);
    }
    return r;
}

Frame frame (int cutoff, std::vector<Region> regions)
{
    return Frame { cutoff, std::move (regions) };
}

// The cut-off is bin 200 but where it rises; the bins above a frame's cut-off read their own frequencies.
const Case cases[] = {
    { "partialsMoveWithinTheFade",
      frame (200, { steady (1, 1, 2, 0.3f, 0.2f), steady (20, 3, 30, 1.0f, 0.0f), steady (60, 31, 90, 0.5f, 0.2f),
                    steady (199, 91, 199, 0.01f, 0.0f) }),
      frame (200, { steady (1, 1, 2, 0.2f, 0.5f), steady (20, 3, 30, 1.1f, 1.0f, 22), steady (60, 31, 90, 0.4f, 2.45f),
                    steady (199, 91, 199, 0.01f, -0.5f) }) },
    { "changesPastTheFadeAreLeftOut",
      frame (200, { steady (40, 1, 50, 1.0f, 0.0f), steady (199, 51, 199, 0.2f, 0.0f) }),
      frame (200, { steady (40, 1, 50, 3.0f, 2.25f), steady (199, 51, 199, 0.05f, -3.0f) }) },
    { "silentRegionsReadTheirBinsOwnFrequencies",
      frame (200, { steady (30, 1, 40, 1.0f, 0.0f), silent (80, 41, 120, 0.02f), steady (199, 121, 199, 0.1f, 0.0f) }),
      frame (200, { steady (30, 1, 40, 1.0f, 0.5f), silent (80, 41, 120, 0.05f), silent (199, 121, 199, 0.01f) }) },
    { "aPeakThatVanishesGivesItsBinsToAnother",
      frame (200, { steady (25, 1, 35, 1.0f, 0.0f), steady (45, 36, 60, 0.8f, 0.1f), steady (199, 61, 199, 0.1f, 0.0f) }),
      frame (200, { steady (25, 1, 60, 1.0f, 0.6f), steady (199, 61, 199, 0.1f, 0.0f) }) },
    { "regionsWhoseBinsAlternate",
      frame (200, { steady (10, 1, 19, 1.0f, 0.0f), alternate (30, 20, 60, 1.0f, 0.0f), alternate (31, 21, 61, 0.7f, 0.5f),
                    steady (199, 62, 199, 0.1f, 0.0f) }),
      frame (200, { steady (10, 1, 19, 1.0f, 0.0f), alternate (30, 20, 60, 1.2f, 0.8f, 50), alternate (31, 21, 61, 0.5f, -0.4f, 25),
                    steady (199, 62, 199, 0.1f, 0.0f) }) },
    { "theCutOffRises",
      frame (120, { steady (50, 1, 80, 1.0f, 0.0f), steady (119, 81, 119, 0.1f, 0.0f) }),
      frame (200, { steady (50, 1, 80, 1.0f, 0.4f), steady (150, 81, 199, 0.3f, 0.0f) }) },
};

class FrequencyDrift : public ::testing::TestWithParam<Case>
{
};

TEST_P (FrequencyDrift, EachBinTakesItsPartialsChangeAndEachPeakItsLevels)
{
    const Case& c = GetParam();
    Measured vocoder;
    vocoder.measure (c.first);
    // Without a frame before, nothing has changed.
    for (int i = 0; i <= k; ++i)
        ASSERT_EQ (vocoder.frequencyChange()[i], 0.0f) << "bin " << i;
    for (const auto& r : c.first.regions)
        ASSERT_EQ (vocoder.levelChange()[r.peak], 0.0f) << "peak " << r.peak;

    vocoder.measure (c.second);
    const auto before = partialFrequencies (c.first), now = partialFrequencies (c.second);
    const auto levelBefore = regionLevels (c.first), levelNow = regionLevels (c.second);
    for (int i = 1; i <= k; ++i)
    {
        double expected = 0.0;
        if (i < c.second.cutoff)
        {
            const double d = now[static_cast<size_t> (i)] - before[static_cast<size_t> (i)];
            expected = d * std::max (0.0, std::min (1.0, (2.5 * bin - std::fabs (d)) / (0.5 * bin)));
        }
        EXPECT_NEAR (vocoder.frequencyChange()[i], expected, 1e-3) << "bin " << i;
    }
    for (const auto& r : c.second.regions)
    {
        if (r.peak >= c.first.cutoff)
            continue;  // no level was measured there
        const double d = levelNow[static_cast<size_t> (r.peak)] - levelBefore[static_cast<size_t> (r.peak)];
        EXPECT_NEAR (vocoder.levelChange()[r.peak], std::max (-0.23, std::min (0.23, d)), 1e-4) << "peak " << r.peak;
    }
}

INSTANTIATE_TEST_SUITE_P (Frames, FrequencyDrift, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });
} // namespace
