#include "bench/stretch/StretchBenchSupport.h"

#include "engine/stretch/CPliventaEffV3Core.h"
#include "engine/stretch/CPliventaV3.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>

namespace stretchbench
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

Channels makeMaterial (int channels, double seconds, double sampleRate)
{
    const size_t frames = static_cast<size_t> (seconds * sampleRate);
    Channels x (static_cast<size_t> (channels), std::vector<float> (frames, 0.0f));
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t c = 0; c < x.size(); ++c)
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            double v = 0.0;
            for (int k = 1; k <= 8; ++k)
                v += 0.08 / k * std::sin (2.0 * pi * 196.0 * k * t + c) + 0.05 / k * std::sin (2.0 * pi * 293.7 * k * t + 0.5 * k);
            v += 0.01 * noise (rng);
            if (i % static_cast<size_t> (sampleRate / 2) == 100)
                v += 0.7;
            x[c][i] = static_cast<float> (v);
        }
    return x;
}

Channels makeClickTrain (int channels, double seconds, double sampleRate, double spacing)
{
    const size_t frames = static_cast<size_t> (seconds * sampleRate);
    Channels x (static_cast<size_t> (channels), std::vector<float> (frames, 0.0f));
    for (double t = 0.1; t < seconds - 0.05; t += spacing)
        for (auto& ch : x)
            ch[static_cast<size_t> (std::lround (t * sampleRate))] = 0.8f;
    return x;
}

bool readWav (const std::string& path, Channels& data, double& sampleRate)
{
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return false;
    std::vector<float> interleaved (static_cast<size_t> (info.frames * info.channels));
    const sf_count_t got = sf_readf_float (f, interleaved.data(), info.frames);
    sf_close (f);
    data.assign (static_cast<size_t> (info.channels), std::vector<float> (static_cast<size_t> (got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            data[static_cast<size_t> (c)][static_cast<size_t> (i)] = interleaved[static_cast<size_t> (i * info.channels + c)];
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
    const size_t frames = data.empty() ? 0 : data[0].size();
    std::vector<float> interleaved (frames * data.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < data.size(); ++c)
            interleaved[i * data.size() + c] = data[c][i];
    sf_writef_float (f, interleaved.data(), static_cast<sf_count_t> (frames));
    sf_close (f);
    return true;
}

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
}

double stretchClip (const Channels& in, double sampleRate, float stretch, float pitch, Channels& out)
{
    const int channels = static_cast<int> (in.size());
    const int block = 1024;
    std::unique_ptr<CPliventaV3> engine (
        new CPliventaV3 (new CPliventaEffV3Core (channels, static_cast<float> (sampleRate), 0.05625f), block, channels));
    if (engine->init() != EngineStatus::Ok)
        return -1.0;

    const size_t length = in.empty() ? 0 : in[0].size();
    const size_t target = static_cast<size_t> (std::lround (static_cast<double> (length) * stretch));
    out.assign (static_cast<size_t> (channels), std::vector<float> (target + block, 0.0f));
    Channels inBlock (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (engine->maxInputFramesRequired() * 2 + 1)));
    std::vector<float*> inPtrs, outPtrs (static_cast<size_t> (channels));
    for (auto& ch : inBlock)
        inPtrs.push_back (ch.data());

    double cpu = 0.0;
    size_t position = 0, produced = 0;
    while (produced < target)
    {
        float p = pitch;
        if (engine->setFactorsAdjustingPitch (stretch, p, false) != EngineStatus::Ok)
            return -1.0;
        const int need = engine->inputFramesRequired();
        if (need > static_cast<int> (inBlock[0].size()))
            return -1.0;
        for (size_t c = 0; c < in.size(); ++c)
            for (int i = 0; i < need; ++i)
                inBlock[c][static_cast<size_t> (i)] = position + static_cast<size_t> (i) < length ? in[c][position + static_cast<size_t> (i)] : 0.0f;
        for (size_t c = 0; c < out.size(); ++c)
            outPtrs[c] = out[c].data() + produced;
        const double before = processCpuSeconds();
        const EngineStatus status = engine->process (inPtrs.data(), need, outPtrs.data());
        cpu += processCpuSeconds() - before;
        if (status != EngineStatus::Ok)
            return -1.0;
        position += static_cast<size_t> (need);
        produced += block;
    }
    for (auto& ch : out)
        ch.resize (target);
    return cpu;
}
} // namespace stretchbench
