// Throughput of 48000 -> 11025 Hz conversion in blocks of 512 frames: the pitch tracker's
// windowed-sinc resampler beside libsamplerate and libsoxr streaming converters.

#include "engine/stretch/filters/CResample.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// One second of input holds 93 whole blocks (93 * 512 = 47616 frames). A block converts to about
// 117.6 frames (512 * 11025 / 48000), so an output buffer of the same length has ample room.
constexpr int block = 512;
constexpr double rateIn = 48000.0, rateOut = 11025.0;

// Built on the first call and shared by all three benchmarks. The fixed seed makes every converter
// work on the same second of noise, in every run of the program.
const std::vector<float>& input()
{
    static const std::vector<float> x = [] {
        std::mt19937 rng (5);
        std::normal_distribution<float> n (0.0f, 0.2f);
        std::vector<float> v (48000);
        for (auto& s : v)
            s = n (rng);
        return v;
    }();
    return x;
}

// The argument selects the quality. Creation and destruction stay outside the timed loop, so only
// the reset and the block-by-block conversion are measured. Each block overwrites the same output
// buffer.
void BM_PliventaSincQ3 (benchmark::State& state)
{
    CResampleBase* r = nullptr;
    createResampler (&r, static_cast<int> (state.range (0)), block, 1, 0);
    std::vector<float> out (block);
    const auto& x = input();
    for (auto _ : state)
    {
        r->reset();
        long long produced = 0;
        // Only full blocks are fed: the last one starts at 47104, and 47616 + 512 would pass the
        // end.
        for (size_t pos = 0; pos + block <= x.size(); pos += block)
            produced += r->process (x.data() + pos, out.data(), rateIn, rateOut, 1, block);
        benchmark::DoNotOptimize (produced);
        // Each pass overwrites the counter, so the report shows the frames of one pass rather than
        // a sum. By the rate ratio alone, 47616 input frames give about 10937.
        state.counters["frames_out"] = static_cast<double> (produced);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<long long> (x.size()));
    destroyResampler (&r);
}
BENCHMARK (BM_PliventaSincQ3)->Arg (3)->Arg (8)->Unit (benchmark::kMillisecond);

void BM_LibSamplerate (benchmark::State& state)
{
    int error = 0;
    SRC_STATE* src = src_new (static_cast<int> (state.range (0)), 1, &error);
    std::vector<float> out (block);
    const auto& x = input();
    for (auto _ : state)
    {
        src_reset (src);
        for (size_t pos = 0; pos + block <= x.size(); pos += block)
        {
            // Zeroing the struct leaves end_of_input at 0, which tells the library that more
            // blocks follow, as in real streaming.
            SRC_DATA d {};
            d.data_in = x.data() + pos;
            d.input_frames = block;
            d.data_out = out.data();
            d.output_frames = block;
            // libsamplerate takes output over input, here 0.2297; soxr below takes the inverse.
            d.src_ratio = rateOut / rateIn;
            benchmark::DoNotOptimize (src_process (src, &d));
        }
    }
    state.SetItemsProcessed (state.iterations() * static_cast<long long> (x.size()));
    src_delete (src);
}
BENCHMARK (BM_LibSamplerate)->Arg (SRC_SINC_FASTEST)->Arg (SRC_SINC_MEDIUM_QUALITY)->Arg (SRC_SINC_BEST_QUALITY)->Unit (benchmark::kMillisecond);

void BM_LibSoxr (benchmark::State& state)
{
    const soxr_quality_spec_t q = soxr_quality_spec (static_cast<unsigned long> (state.range (0)), 0);
    const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create (rateIn, rateOut, 1, &error, &io, &q, nullptr);
    std::vector<float> out (block);
    const auto& x = input();
    for (auto _ : state)
    {
        soxr_clear (s);
        // The ratio is set again after each clear and before the first block. It is input over
        // output, about 4.354, and the final 0 applies it at once instead of gliding to it.
        soxr_set_io_ratio (s, rateIn / rateOut, 0);
        size_t produced = 0;
        for (size_t pos = 0; pos + block <= x.size();)
        {
            size_t used = 0, made = 0;
            soxr_process (s, x.data() + pos, block, &used, out.data(), out.size(), &made);
            // The converter may take less than a block: if it uses 300 frames, the next call
            // starts 300 further on. When it takes none, the position still moves by a block, so
            // the loop ends.
            pos += used > 0 ? used : block;
            produced += made;
        }
        benchmark::DoNotOptimize (produced);
        state.counters["frames_out"] = static_cast<double> (produced);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<long long> (x.size()));
    soxr_delete (s);
}
BENCHMARK (BM_LibSoxr)->Arg (SOXR_QQ)->Arg (SOXR_MQ)->Arg (SOXR_HQ)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
