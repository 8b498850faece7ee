// The time-stretch engine driven the way the offline processor drives it, with arbitrary
// in-range factor schedules, block lengths and sample values.
//
// Input: mode, channels, block size, sample rate (one byte each), then steps of
// [stretch byte, pitch byte, block-length byte, sample-scale byte] followed by samples taken
// from the remaining bytes (16 bits each, or float bits when the scale byte says so).
#include "engine/stretch/interface/CPliventaProV3If.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

namespace
{
class Bytes
{
public:
    Bytes (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}
    bool empty() const { return at >= size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    float sample (bool asFloatBits)
    {
        if (asFloatBits)
        {
            std::uint32_t bits = 0;
            for (int i = 0; i < 4; ++i)
                bits = (bits << 8) | next();
            float f = 0.0f;
            std::memcpy (&f, &bits, 4);
            // The offline processor replaces what is not finite before the engine sees it;
            // anything far past full scale is not audio (and may legitimately overflow).
            return std::isfinite (f) ? std::clamp (f, -64.0f, 64.0f) : 0.0f;
        }
        const auto v = static_cast<std::int16_t> ((next() << 8) | next());
        return static_cast<float> (v) / 32768.0f;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

std::map<std::tuple<int, int, int, float>, CPliventaProV3If*> engines;

void dropEngines()
{
    for (auto& e : engines)
        CPliventaProV3If::destroyEngine (e.second);
    engines.clear();
}

float factorFrom (std::uint8_t b) { return 0.25f * std::pow (16.0f, static_cast<float> (b) / 255.0f); } // 0.25 .. 4
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static bool registered = false;
    if (! registered)
        registered = std::atexit (dropEngines) == 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    Bytes in (data, size);
    const int mode = (in.next() & 1) != 0 ? static_cast<int> (EngineMode::Lumo) : static_cast<int> (EngineMode::Pro);
    const int channels = 1 + in.next() % 8;
    static const int blockSizes[] = { 16, 64, 128, 256, 512, 1024 };
    const int blockSize = blockSizes[in.next() % 6];
    static const float rates[] = { 8000.0f, 44100.0f, 48000.0f, 384000.0f };
    const float rate = rates[in.next() % 4];

    // Making an engine costs far more than a short schedule: engines are kept per shape and
    // reset between inputs (which exercises reset as a host's second render would).
    const auto key = std::make_tuple (mode, channels, blockSize, rate);
    auto found = engines.find (key);
    if (found == engines.end())
    {
        if (engines.size() >= 12)
            dropEngines();
        CPliventaProV3If* made = nullptr;
        if (CPliventaProV3If::createEngine (&made, blockSize, channels, rate, mode, 0.05625f) != EngineStatus::Ok)
            return 0;
        found = engines.emplace (key, made).first;
    }
    CPliventaProV3If* engine = found->second;
    engine->reset();
    engine->setOutputBlockLength (blockSize);

    const int maxInput = engine->maxInputFramesRequired();
    std::vector<std::vector<float>> input (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (std::max (maxInput, 1))));
    std::vector<std::vector<float>> output (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (blockSize)));
    std::vector<float*> inPtr, outPtr;
    for (int c = 0; c < channels; ++c)
    {
        inPtr.push_back (input[static_cast<std::size_t> (c)].data());
        outPtr.push_back (output[static_cast<std::size_t> (c)].data());
    }

    // Bounded work per input, whatever the schedule asks for.
    for (int step = 0; step < 48 && ! in.empty(); ++step)
    {
        const float stretch = factorFrom (in.next());
        float pitch = factorFrom (in.next());
        engine->setFactorsAdjustingPitch (stretch, pitch, false);
        const int length = 1 + in.next() % blockSize;
        engine->setOutputBlockLength (length);
        const std::uint8_t scale = in.next();
        const int required = engine->inputFramesRequired();
        if (required < 0 || required > maxInput)
            __builtin_trap(); // the engine promised never to ask for more
        const float gain = (scale & 0x80) != 0 ? 1.0f : std::ldexp (1.0f, -(scale & 0x3f));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < required; ++i)
                input[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = in.sample ((scale & 0x40) != 0) * gain;
        engine->process (inPtr.data(), required, outPtr.data());
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                if (std::isnan (output[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)]))
                    __builtin_trap(); // finite input must never come out as NaN
    }
    for (int tail = 0; tail < 16 && engine->drainOutput (outPtr.data()) >= 0; ++tail)
    {
    }
    return 0;
}
