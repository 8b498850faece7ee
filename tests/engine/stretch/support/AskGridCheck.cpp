/*
 * Checks an engine's stated input maximum against what it really asks for. Each combination of
 * mode, minimum factor and rate gets a fresh engine, which is taken through a fixed list of factor
 * pairs. Every round sets the factors, asks for the input count, fills exactly that many frames
 * and processes one block. The input buffers are sized once from the maximum, so the bound is
 * checked before they are filled.
 */
#include "engine/stretch/support/AskGridCheck.h"
#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/EngineGridCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace protest
{
namespace
{
// Returns void because the ASSERT macros need it. A failed one leaves only this function, so the
// grid goes on with the next set-up.
void checkOneSetUp (int mode, float m, float rate, int channels)
{
    constexpr int block = 1024;
    auto e = makeEngine (mode, channels, block, rate, m);
    ASSERT_NE (e, nullptr);
    const int maxInput = e->maxInputFramesRequired();
    std::vector<std::vector<float>> in (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (maxInput)));
    std::vector<std::vector<float>> out (static_cast<size_t> (channels), std::vector<float> (block));
    std::vector<float*> inPtr, outPtr;
    for (int c = 0; c < channels; ++c)
    {
        inPtr.push_back (in[static_cast<size_t> (c)].data());
        outPtr.push_back (out[static_cast<size_t> (c)].data());
    }
    // The smallest stretch with pitch 1 and with the largest pitch, the smallest pitch, the
    // largest stretch with the smallest pitch it allows and with the largest pitch; each pair
    // for two blocks (the first after the change, then a steady one), one kept output time.
    const float lowPitch = std::max (CPliventaProV3If::minPitch, m / CPliventaProV3If::maxStretch);
    // Every pair keeps stretch times pitch at or above m: with lowPitch the product is at least
    // maxStretch * (m / maxStretch) = m.
    const StretchAndPitch pairs[] = { { m, 1.0f },
                                      { m, CPliventaProV3If::maxPitch },
                                      { 1.0f, std::max (m, CPliventaProV3If::minPitch) },
                                      { CPliventaProV3If::maxStretch, lowPitch },
                                      { CPliventaProV3If::maxStretch, CPliventaProV3If::maxPitch },
                                      { m, 1.0f } };
    long long position = 0;
    int count = 0;
    for (const auto& f : pairs)
        for (int k = 0; k < 2; ++k, ++count)
        {
            SCOPED_TRACE (::testing::Message() << "stretch " << f.stretch << " pitch " << f.pitch << " block " << count);
            float p = f.pitch;
            // Six pairs of two blocks count from 0 to 11, so only the very last call passes true.
            // p is a copy because the table is const.
            ASSERT_EQ (e->setFactorsAdjustingPitch (f.stretch, p, count == 11), EngineStatus::Ok);
            const int need = e->inputFramesRequired();
            ASSERT_LE (need, maxInput);
            // position runs on across blocks and factor changes, so the sine has no jump where a
            // new ask begins.
            for (int i = 0; i < need; ++i, ++position)
                for (auto& ch : in)
                    ch[static_cast<size_t> (i)] = 0.3f * static_cast<float> (std::sin (2.0 * M_PI * 330.0 * static_cast<double> (position) / rate));
            ASSERT_EQ (e->process (inPtr.data(), need, outPtr.data()), EngineStatus::Ok);
        }
}
} // namespace

void expectAsksWithinMaximum (const std::vector<float>& minima, const std::vector<float>& rates, int channels)
{
    for (const int mode : { 0, 1, 2, 3, 4 })
        for (const float m : minima)
            for (const float rate : rates)
            {
                SCOPED_TRACE (::testing::Message() << "mode " << mode << " minimum " << m << " rate " << rate);
                checkOneSetUp (mode, m, rate, channels);
            }
}
} // namespace protest
