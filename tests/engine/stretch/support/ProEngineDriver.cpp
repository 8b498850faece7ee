/*
 * Pulls a fixed number of output frames out of an engine, feeding it whatever input it asks for.
 * Each round sets the factors, then the lifter length and warp, then asks for the input count, and
 * only then processes. Calls that yield no block still consume input, so the render keeps separate
 * counts of input, calls and output. The two mono helpers build an engine and pass through the
 * same loop.
 */
#include "engine/stretch/support/ProEngineDriver.h"
#include "engine/stretch/support/EngineGridCheck.h"

#include <algorithm>
#include <cmath>

namespace protest
{

RenderResult renderLikePlugin (CPliventaProV3If& engine, const std::vector<std::vector<float>>& input,
                               const RenderSettings& s)
{
    const int channels = static_cast<int> (input.size());
    const long long inputLength = input.empty() ? 0 : static_cast<long long> (input[0].size());
    const int maxIn = engine.maxInputFramesRequired();

    RenderResult r;
    r.channels.assign (static_cast<size_t> (channels), {});
    // Sized once for the largest request, which is why a larger count ends the loop below.
    std::vector<std::vector<float>> in (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (std::max (maxIn, 1))));
    std::vector<std::vector<float>> out (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (s.blockSize)));
    std::vector<float*> inPtr (static_cast<size_t> (channels)), outPtr (static_cast<size_t> (channels));
    for (int c = 0; c < channels; ++c)
    {
        inPtr[c] = in[c].data();
        outPtr[c] = out[c].data();
    }

    long long produced = 0;
    // Leaves room for calls that return no block, yet ends the loop if the engine never delivers:
    // 44100 frames in blocks of 1024 allow 43 * 4 + 64 = 236 calls.
    const int callLimit = static_cast<int> (s.outputFrames / s.blockSize) * 4 + 64;
    while (produced < s.outputFrames && r.calls < callLimit)
    {
        // A fresh copy for each call, as the engine may write back another pitch; the warp below
        // uses that written-back value.
        float pitch = s.pitch;
        engine.setFactorsAdjustingPitch (s.stretch, pitch, false);
        r.pitchInUse = pitch;
        engine.setLifterLength (s.lifterLength);
        engine.setFormantWarp (s.formantPreservation ? pitch : 1.0f);

        const int n = engine.inputFramesRequired();
        if (n < 0 || n > maxIn)
            break;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const long long at = r.inputConsumed + i;
                in[c][i] = at < inputLength ? input[c][static_cast<size_t> (at)] : 0.0f;
            }
        // Counted before the status is known, so the next call continues in the input even when
        // this one gave no output.
        r.inputConsumed += n;
        ++r.calls;
        if (engine.process (inPtr.data(), n, outPtr.data()) != EngineStatus::Ok)
            continue;
        ++r.fullBlocks;
        // Trims the last block: 1500 frames are 1024 from the first and 476 from the second.
        const long long take = std::min<long long> (s.blockSize, s.outputFrames - produced);
        for (int c = 0; c < channels; ++c)
            r.channels[c].insert (r.channels[c].end(), out[c].begin(), out[c].begin() + take);
        produced += take;
    }
    return r;
}

std::vector<float> renderMonoLikePlugin (int mode, const std::vector<float>& input, const RenderSettings& settings,
                                         float sampleRate)
{
    // settings.blockSize has to match the 1024 given here, since it sizes the output buffers.
    const auto engine = makeEngine (mode, 1, 1024, sampleRate, 0.05625f);
    if (engine == nullptr)
        return {};
    return renderLikePlugin (*engine, { input }, settings).channels[0];
}

std::vector<float> renderAtHostLength (int mode, const std::vector<float>& input, float stretch, float pitch,
                                       bool formants, float sampleRate)
{
    RenderSettings s;
    s.stretch = stretch;
    s.pitch = pitch;
    s.formantPreservation = formants;
    // Halves round away from zero: 1001 frames at 1.5 give 1502.
    s.outputFrames = std::llround (static_cast<double> (input.size()) * stretch);
    return renderMonoLikePlugin (mode, input, s, sampleRate);
}

} // namespace protest
