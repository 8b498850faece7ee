/*
 * Builds a test clip, moves float clips to and from WAV files and runs a whole clip through a
 * stretch engine while metering its CPU time. Clips are held one vector per channel, whereas
 * libsndfile works on interleaved frames, so reading and writing convert between the two layouts.
 * The render loop pulls input at the rate the engine asks for and collects fixed-size output
 * blocks. Nothing is kept between calls: each render creates and destroys its own engine.
 */
#include "bench/stretch/ProBenchSupport.h"
#include "engine/stretch/CPliventaProV3If.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace probench
{

// Both sources are computed once and shared; only the weights differ. Even channels take 0.8 vowel
// and 0.3 tone, odd ones the reverse, so a mono clip is mostly vowel.
Channels makeMaterial (int channels, double seconds, double sampleRate)
{
    const int frames = static_cast<int> (seconds * sampleRate);
    const auto vowel = protest::syntheticVowel (140.0, frames, sampleRate, 0.01, 5.0);
    const auto tone = protest::harmonicTone (220.0, frames, sampleRate, 16, 0.3);
    Channels out (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (frames)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            out[c][i] = (c % 2 == 0 ? 0.8f : 0.3f) * vowel[i] + (c % 2 == 0 ? 0.3f : 0.8f) * tone[i];
    return out;
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

bool readWav (const std::string& path, Channels& data, double& sampleRate)
{
    // libsndfile expects the format field to be zero when a file is opened for reading.
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return false;
    std::vector<float> interleaved (static_cast<size_t> (info.frames * info.channels));
    sf_readf_float (f, interleaved.data(), info.frames);
    sf_close (f);
    data.assign (static_cast<size_t> (info.channels), std::vector<float> (static_cast<size_t> (info.frames)));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            data[c][i] = interleaved[i * info.channels + c];
    sampleRate = info.samplerate;
    return true;
}

bool writeWav (const std::string& path, const Channels& data, double sampleRate)
{
    SF_INFO info {};
    info.channels = static_cast<int> (data.size());
    info.samplerate = static_cast<int> (sampleRate);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    // Channel 0 sets the frame count, so the other channels must be at least as long.
    const size_t frames = data.empty() ? 0 : data[0].size();
    std::vector<float> interleaved (frames * data.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < data.size(); ++c)
            interleaved[i * data.size() + c] = data[c][i];
    sf_writef_float (f, interleaved.data(), static_cast<sf_count_t> (frames));
    sf_close (f);
    return true;
}

double renderClip (const Channels& in, double sampleRate, const RenderOptions& o, Channels& out)
{
    const int channels = static_cast<int> (in.size());
    const long long length = in.empty() ? 0 : static_cast<long long> (in[0].size());
    const long long wanted = std::llround (length * static_cast<double> (o.stretch));
    CPliventaProV3If* engine = nullptr;
    if (CPliventaProV3If::createEngine (&engine, o.blockSize, channels, static_cast<float> (sampleRate), o.mode, 0.05625f)
        != EngineStatus::Ok)
        return -1.0;

    // The input block is sized once for the largest request, because the count asked for can vary
    // between passes.
    const int maxIn = engine->maxInputFramesRequired();
    Channels inBlock (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (maxIn)));
    Channels outBlock (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (o.blockSize)));
    std::vector<float*> inPtr, outPtr;
    for (int c = 0; c < channels; ++c)
    {
        inPtr.push_back (inBlock[c].data());
        outPtr.push_back (outBlock[c].data());
    }
    out.assign (static_cast<size_t> (channels), {});
    for (auto& ch : out)
        ch.reserve (static_cast<size_t> (wanted));

    double cpu = 0.0;
    long long consumed = 0, produced = 0;
    int guard = 0;
    // The pass limit ends the loop even if process never returns Ok.
    while (produced < wanted && guard++ < 10000000)
    {
        const double t0 = processCpuSeconds();
        // Copied afresh in each pass: the formant warp gets whatever the setter leaves here, and
        // no change carries over to the next block.
        float pitch = o.pitch;
        engine->setFactorsAdjustingPitch (o.stretch, pitch, false);
        engine->setLifterLength (o.lifterLength);
        engine->setFormantWarp (o.formants ? pitch : 1.0f);
        const int n = engine->inputFramesRequired();
        cpu += processCpuSeconds() - t0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                inBlock[c][i] = consumed + i < length ? in[c][static_cast<size_t> (consumed + i)] : 0.0f;
        // Input counts as consumed even when the pass yields no output, so the next pass continues
        // with the frames after it.
        consumed += n;
        const double t1 = processCpuSeconds();
        const EngineStatus s = engine->process (inPtr.data(), n, outPtr.data());
        cpu += processCpuSeconds() - t1;
        if (s != EngineStatus::Ok)
            continue;
        // The last block is trimmed to the exact length: with 661500 frames wanted in blocks of
        // 1024, 645 full blocks give 660480 and the last one adds 1020.
        const long long take = std::min<long long> (o.blockSize, wanted - produced);
        for (int c = 0; c < channels; ++c)
            out[c].insert (out[c].end(), outBlock[c].begin(), outBlock[c].begin() + take);
        produced += take;
    }
    CPliventaProV3If::destroyEngine (engine);
    return cpu;
}

} // namespace probench
