// CBuffSrc's pass of a caller block (setPending, reads in the consumer's block size,
// commitPending of the unread tail) beside a plain memcpy of the same bytes.
#include "engine/foundation/CBuffSrc.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int kChannels = 2;

struct Audio
{
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    Audio (int frames) : data (kChannels, std::vector<float> (static_cast<std::size_t> (frames), 0.25f))
    {
        for (auto& c : data)
            ptrs.push_back (c.data());
    }
};

// Blocks of `producer` frames in, reads of `consumer` frames out; the FIFO carries the
// difference from block to block.
void fifoPass (benchmark::State& state)
{
    const int producer = static_cast<int> (state.range (0));
    const int consumer = static_cast<int> (state.range (1));
    CBuffSrc fifo;
    fifo.setup (kChannels, producer + consumer, 0, true);
    Audio in (producer), out (consumer);
    for (auto _ : state)
    {
        fifo.setPending (in.ptrs.data(), producer);
        while (fifo.getNumFrames() >= consumer)
            fifo.read (out.ptrs.data(), consumer);
        fifo.commitPending();
        benchmark::DoNotOptimize (out.ptrs[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed (state.iterations() * producer * kChannels * static_cast<long> (sizeof (float)));
}

void plainCopy (benchmark::State& state)
{
    const int producer = static_cast<int> (state.range (0));
    Audio in (producer), out (producer);
    for (auto _ : state)
    {
        for (int c = 0; c < kChannels; ++c)
            std::memcpy (out.ptrs[c], in.ptrs[c], sizeof (float) * static_cast<std::size_t> (producer));
        benchmark::DoNotOptimize (out.ptrs[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed (state.iterations() * producer * kChannels * static_cast<long> (sizeof (float)));
}
} // namespace

BENCHMARK (fifoPass)->Args ({ 1024, 1024 })->Args ({ 1024, 256 })->Args ({ 1024, 300 })->Args ({ 512, 1000 });
BENCHMARK (plainCopy)->Arg (1024)->Arg (512);

BENCHMARK_MAIN();
