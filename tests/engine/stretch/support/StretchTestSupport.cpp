/*
 * Builds test tones, estimates a tone's frequency and level from its Hann-windowed DTFT, runs an
 * engine block by block and counts its allocations. Both estimators rest on windowedDtft, whose
 * result is not normalised: one compares magnitudes, the other scales them. render needs an
 * initialised engine, such as makeEfficientEngine returns, and its output has the layout that
 * health reads. The counting hooks are plain functions, so their state lives in two file-scope
 * variables shared by every AllocationCounter, and only one counter may live at a time.
 */
#include "StretchTestSupport.h"

#include "engine/stretch/cores/CPliventaEffV3Core.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace stretchtest
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Sums the windowed samples against a phasor turned by one complex multiplication per frame, which
// saves a sine and cosine for each. The half-frame offset makes the window symmetric over the n
// frames.
std::complex<double> windowedDtft (const float* x, int n, double sampleRate, double frequency)
{
    const double w = 2.0 * pi * frequency / sampleRate;
    std::complex<double> acc (0.0, 0.0);
    const std::complex<double> step (std::cos (w), -std::sin (w));
    std::complex<double> rot (1.0, 0.0);
    for (int i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / n);
        acc += rot * (hann * x[i]);
        rot *= step;
        // Rounding lets the phasor's length drift, so every 1024 frames it is brought back to 1;
        // its angle stays.
        if ((i & 1023) == 1023)
            rot /= std::abs (rot);
    }
    return acc;
}

int callCount = 0;
AllocatorHooks counted;

void* countingAllocate (std::size_t bytes, std::size_t alignment)
{
    ++callCount;
    return counted.allocate (bytes, alignment);
}
void* countingReallocate (void* p, std::size_t bytes, std::size_t alignment)
{
    ++callCount;
    return counted.reallocate (p, bytes, alignment);
}
// Frees pass through uncounted; a reallocation counts as one call.
void countingFree (const void* p) { counted.free (p); }
} // namespace

// The pointers hold only until a channel's vector reallocates, so render takes them anew after
// refilling its input and just once for its fixed output block.
std::vector<float*> pointers (Channels& data, int offset)
{
    std::vector<float*> p;
    for (auto& ch : data)
        p.push_back (ch.data() + offset);
    return p;
}

Channels sine (int channels, int frames, double sampleRate, double frequency, float amplitude)
{
    Channels out (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (frames)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            out[static_cast<size_t> (c)][static_cast<size_t> (i)]
                = amplitude * static_cast<float> (std::sin (2.0 * pi * frequency * i / sampleRate + c));
    return out;
}

// Partials are not limited to half the sample rate: harmonics x f0 has to stay below it, or the
// upper ones alias. At 44.1 kHz, 50 partials of 440 Hz reach 22000 Hz and still fit.
Channels harmonicTone (int channels, int frames, double sampleRate, double f0, int harmonics, float amplitude)
{
    Channels out (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (frames), 0.0f));
    for (int c = 0; c < channels; ++c)
        for (int k = 1; k <= harmonics; ++k)
            for (int i = 0; i < frames; ++i)
                out[static_cast<size_t> (c)][static_cast<size_t> (i)]
                    += amplitude / k * static_cast<float> (std::sin (2.0 * pi * f0 * k * i / sampleRate + 0.3 * k + c));
    return out;
}

double toneFrequency (const float* x, int frames, double sampleRate, double guess, double halfWidth)
{
    // Coarse scan, then golden-section refinement of the windowed DTFT magnitude.
    double best = guess, bestMag = -1.0;
    const int coarse = 48;
    for (int i = 0; i <= coarse; ++i)
    {
        const double f = guess - halfWidth + 2.0 * halfWidth * i / coarse;
        const double m = std::abs (windowedDtft (x, frames, sampleRate, f));
        if (m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    }
    // One coarse step either side brackets the peak, provided the steps are finer than the
    // window's main lobe. With halfWidth 12 Hz the step is 0.5 Hz and the bracket 1 Hz; 32 cuts by
    // 0.618 leave about 2e-7 Hz.
    double lo = best - 2.0 * halfWidth / coarse, hi = best + 2.0 * halfWidth / coarse;
    const double g = 0.6180339887498949;
    for (int i = 0; i < 32; ++i)
    {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (std::abs (windowedDtft (x, frames, sampleRate, a)) > std::abs (windowedDtft (x, frames, sampleRate, b)))
            hi = b;
        else
            lo = a;
    }
    return 0.5 * (lo + hi);
}

double toneAmplitude (const float* x, int frames, double sampleRate, double frequency)
{
    // A Hann window sums to n / 2; a sinusoid's peak is half its amplitude times that sum.
    return 4.0 * std::abs (windowedDtft (x, frames, sampleRate, frequency)) / frames;
}

// Needs at least one input channel, all as long as the first. Output comes in whole blocks: 1000
// frames asked with blocks of 512 give 1024. An early return keeps the blocks rendered so far but
// leaves inputConsumed at 0.
Render render (CPliventaV3& engine, const Channels& input, float stretch, float pitch, int outputFrames)
{
    const int channels = static_cast<int> (input.size());
    const int total = input.empty() ? 0 : static_cast<int> (input[0].size());
    const int block = engine.getBlockSize();
    Render r;
    r.output.assign (static_cast<size_t> (channels), {});
    for (auto& ch : r.output)
        ch.reserve (static_cast<size_t> (outputFrames + block));

    Channels inBlock (static_cast<size_t> (channels));
    Channels outBlock (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (block)));
    auto outPtrs = pointers (outBlock);
    int64_t position = 0;
    while (static_cast<int> (r.output[0].size()) < outputFrames)
    {
        // A fresh copy for every block, so an adjusted pitch never becomes the next block's
        // request.
        float p = pitch;
        if (engine.setFactorsAdjustingPitch (stretch, p, false) != EngineStatus::Ok)
        {
            r.status = EngineStatus::FactorRefused;
            return r;
        }
        // Asked after the factors are set and before process, so the count belongs to this very
        // block.
        const int need = engine.inputFramesRequired();
        for (int c = 0; c < channels; ++c)
        {
            auto& dst = inBlock[static_cast<size_t> (c)];
            // At least one frame is allocated so that the channel pointer stays valid when no
            // input is needed; the zeros are the silence past the input's end.
            dst.assign (static_cast<size_t> (std::max (need, 1)), 0.0f);
            for (int i = 0; i < need; ++i)
                if (position + i < total)
                    dst[static_cast<size_t> (i)] = input[static_cast<size_t> (c)][static_cast<size_t> (position + i)];
        }
        auto inPtrs = pointers (inBlock);
        r.status = engine.process (inPtrs.data(), need, outPtrs.data());
        if (r.status != EngineStatus::Ok)
            return r;
        position += need;
        ++r.blocks;
        for (int c = 0; c < channels; ++c)
            r.output[static_cast<size_t> (c)].insert (r.output[static_cast<size_t> (c)].end(), outBlock[static_cast<size_t> (c)].begin(),
                                                      outBlock[static_cast<size_t> (c)].end());
    }
    r.inputConsumed = position;
    return r;
}

// Returns null when init fails, the adapter being deleted by its EnginePtr, so callers check the
// result before use.
EnginePtr makeEfficientEngine (int channels, float sampleRate, int blockSize, float minCombinedFactor)
{
    EnginePtr engine (new CPliventaV3 (new CPliventaEffV3Core (channels, sampleRate, minCombinedFactor), blockSize, channels));
    if (engine->init() != EngineStatus::Ok)
        return nullptr;
    return engine;
}

AllocationCounter::AllocationCounter()
{
    callCount = 0;
    // The current hooks have to be stored before the swap, since the counting functions forward to
    // them from then on.
    counted = getAllocatorHooks();
    previous = setAllocatorHooks ({ countingAllocate, countingReallocate, countingFree });
}

AllocationCounter::~AllocationCounter() { setAllocatorHooks (previous); }

int AllocationCounter::calls() const { return callCount; }

Health health (const Channels& data, size_t from)
{
    Health h;
    for (const auto& ch : data)
        for (size_t i = from; i < ch.size(); ++i)
        {
            const float v = ch[i];
            if (! std::isfinite (v))
                h.finite = false;
            else if (v != 0.0f && std::fpclassify (v) == FP_SUBNORMAL)
                ++h.subnormals;
            // A NaN leaves the peak as it was, because the comparison inside max is false; an
            // infinity becomes the peak.
            h.peak = std::max (h.peak, std::fabs (v));
        }
    return h;
}
} // namespace stretchtest
