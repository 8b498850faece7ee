/*
 * Synthesises test clips, converts them to and from WAV files and renders them through a stretch
 * engine with CPU metering. The generators return one vector per channel, the same layout the
 * renderer takes and fills, so a clip can go from generator or file to engine and back to a file
 * unchanged in form. The renderer owns its engine for the length of one call, and the shorter
 * stretch entry point merely fills in options for it. No state outlives a call, and the noise
 * generator is seeded anew each time.
 */
#include "bench/stretch/StretchBenchSupport.h"

#include "engine/stretch/interface/CPliventaProV3If.h"
#include "engine/stretch/support/ProTestSignals.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <ctime>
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
    // The fixed seed makes repeated runs comparable. The generator runs on from one channel to the
    // next, so each channel gets its own noise.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t c = 0; c < x.size(); ++c)
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            double v = 0.0;
            // Harmonics of 196 and 293.7 Hz, falling off as 1/k. The channel index is added as a
            // phase in radians to the first voice only, so the channels are related but not
            // identical.
            for (int k = 1; k <= 8; ++k)
                v += 0.08 / k * std::sin (2.0 * pi * 196.0 * k * t + c) + 0.05 / k * std::sin (2.0 * pi * 293.7 * k * t + 0.5 * k);
            v += 0.01 * noise (rng);
            // At 44100 Hz the clicks fall on frames 100, 22150, 44200 and so on, at the same place
            // in every channel.
            if (i % static_cast<size_t> (sampleRate / 2) == 100)
                v += 0.7;
            x[c][i] = static_cast<float> (v);
        }
    return x;
}

// The two sources are shared by all channels and mixed with mirrored weights, which gives a stereo
// clip correlated but unequal sides.
Channels makeVoiceMaterial (int channels, double seconds, double sampleRate)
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

Channels makeKickTrain (double seconds, double sampleRate)
{
    const int frames = static_cast<int> (seconds * sampleRate);
    const int spacing = static_cast<int> (sampleRate / 2) + 97;
    Channels x (1, std::vector<float> (static_cast<size_t> (frames), 0.0f));
    // A start is used only if a whole spacing still fits. A burst is shorter than the spacing, so
    // its writes stay inside the buffer. Two seconds at 44100 Hz give starts at 11025, 33172 and
    // 55319; the next, 77466, would need 99613 frames of the 88200.
    for (int start = static_cast<int> (sampleRate / 4); start + spacing <= frames; start += spacing)
    {
        // 0.4 s of burst, the last 20 ms faded out, then silence until the next one.
        const int length = static_cast<int> (0.4 * sampleRate), fade = static_cast<int> (0.02 * sampleRate);
        double phase = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            // Stays at 1 until the fade begins, then falls linearly: at 44100 Hz the fade is 882
            // frames and the last sample is scaled by 1/882.
            const double tail = std::min (1.0, static_cast<double> (length - i) / fade);
            x[0][static_cast<size_t> (start + i)] = static_cast<float> (0.8 * tail * std::exp (-t / 0.09) * std::sin (phase));
            // The phase is summed step by step because the frequency changes with time; this keeps
            // the sine continuous as it falls from 150 Hz to about 90 Hz after 30 ms.
            phase += 2.0 * pi * (55.0 + 95.0 * std::exp (-t / 0.03)) / sampleRate;
        }
    }
    return x;
}

Channels makeClickTrain (int channels, double seconds, double sampleRate, double spacing)
{
    const size_t frames = static_cast<size_t> (seconds * sampleRate);
    Channels x (static_cast<size_t> (channels), std::vector<float> (frames, 0.0f));
    // Stopping 50 ms before the end keeps the rounded index inside the buffer. Six seconds at a
    // spacing of 0.3 give 20 clicks, from 0.1 to 5.8 s. The spacing must be above zero or the loop
    // would not advance.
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
    // Sized by the frames actually read, not by the header's count, so a short read gives a
    // shorter clip rather than a silent tail.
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
    // Float samples keep peaks beyond full scale, which an integer format could not hold.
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

// Counts CPU time over all threads of the process, not elapsed time, so waiting is left out. Only
// the difference between two readings is useful.
double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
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

    const int maxIn = engine->maxInputFramesRequired();
    Channels inBlock (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (maxIn)));
    Channels outBlock (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (o.blockSize)));
    // These pointers are taken once and stay valid because the blocks are never resized
    // afterwards.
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
    while (produced < wanted && guard++ < 10000000)
    {
        const double t0 = processCpuSeconds();
        float pitch = o.pitch;
        engine->setFactorsAdjustingPitch (o.stretch, pitch, false);
        engine->setLifterLength (o.lifterLength);
        engine->setFormantWarp (o.formants ? pitch : 1.0f);
        // Asked for after this pass's factors are set; the fill loop and process must both use
        // this same count.
        const int n = engine->inputFramesRequired();
        // The meter stops here and restarts just before process, which keeps the copying of
        // samples out of the result.
        cpu += processCpuSeconds() - t0;
        // Past the end the engine is fed zeros: with 1000 frames in the clip, 900 consumed and 256
        // requested, 100 are copied and 156 are silent.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                inBlock[c][i] = consumed + i < length ? in[c][static_cast<size_t> (consumed + i)] : 0.0f;
        consumed += n;
        const double t1 = processCpuSeconds();
        const EngineStatus s = engine->process (inPtr.data(), n, outPtr.data());
        cpu += processCpuSeconds() - t1;
        // The pass produced nothing to keep, but its input is used up and its CPU time still
        // counts.
        if (s != EngineStatus::Ok)
            continue;
        const long long take = std::min<long long> (o.blockSize, wanted - produced);
        for (int c = 0; c < channels; ++c)
            out[c].insert (out[c].end(), outBlock[c].begin(), outBlock[c].begin() + take);
        produced += take;
    }
    CPliventaProV3If::destroyEngine (engine);
    return cpu;
}

// Formants stay off, so the formant warp is 1 whatever the pitch; the lifter length and block size
// are the option defaults.
double stretchClip (const Channels& in, double sampleRate, float stretch, float pitch, Channels& out)
{
    RenderOptions o;
    o.mode = 1;
    o.stretch = stretch;
    o.pitch = pitch;
    return renderClip (in, sampleRate, o, out);
}
} // namespace stretchbench
