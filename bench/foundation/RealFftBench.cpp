// The generic real FFT (through its FFT object, as the engine calls it) beside FFTW's
// single-precision real transform planned with FFTW_MEASURE.
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/VectorKernelTable.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace
{
std::vector<float> randomFrame (int n)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (n));
    for (float& v : x)
        v = d (rng);
    return x;
}

void genericForward (benchmark::State& state)
{
    initVectorLibrary (VectorLibraryLevel::Generic);
    const int n = static_cast<int> (state.range (0));
    const VectorKernelTable& vk = VectorKernelTable::get();
    CtvkfFFT_If* fft = nullptr;
    if (vk.createFFT (&fft, n, 1, 0) != EngineStatus::Ok)
    {
        state.SkipWithError ("createFFT failed");
        return;
    }
    const auto frame = randomFrame (n);
    std::vector<float> out (static_cast<std::size_t> (n));
    for (auto _ : state)
    {
        fft->forward (out.data(), frame.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    vk.destroyFFT (&fft);
    state.SetItemsProcessed (state.iterations() * n);
}

void genericInverse (benchmark::State& state)
{
    initVectorLibrary (VectorLibraryLevel::Generic);
    const int n = static_cast<int> (state.range (0));
    const VectorKernelTable& vk = VectorKernelTable::get();
    CtvkfFFT_If* fft = nullptr;
    if (vk.createFFT (&fft, n, 1, 0) != EngineStatus::Ok)
    {
        state.SkipWithError ("createFFT failed");
        return;
    }
    std::vector<float> spectrum (static_cast<std::size_t> (n)), out (static_cast<std::size_t> (n));
    fft->forward (spectrum.data(), randomFrame (n).data());
    for (auto _ : state)
    {
        fft->inverse (out.data(), spectrum.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    vk.destroyFFT (&fft);
    state.SetItemsProcessed (state.iterations() * n);
}

void fftwForward (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    float* in = fftwf_alloc_real (static_cast<std::size_t> (n));
    fftwf_complex* out = fftwf_alloc_complex (static_cast<std::size_t> (n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_MEASURE);
    const auto frame = randomFrame (n);
    std::copy (frame.begin(), frame.end(), in);
    for (auto _ : state)
    {
        fftwf_execute (plan);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan (plan);
    fftwf_free (in);
    fftwf_free (out);
    state.SetItemsProcessed (state.iterations() * n);
}

void fftwInverse (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    fftwf_complex* in = fftwf_alloc_complex (static_cast<std::size_t> (n / 2 + 1));
    float* out = fftwf_alloc_real (static_cast<std::size_t> (n));
    // FFTW's complex-to-real transform overwrites its input: keep a copy to restore.
    fftwf_plan plan = fftwf_plan_dft_c2r_1d (n, in, out, FFTW_MEASURE);
    std::vector<float> spectrum (static_cast<std::size_t> (n + 2), 0.5f);
    for (auto _ : state)
    {
        std::copy (spectrum.begin(), spectrum.end(), reinterpret_cast<float*> (in));
        fftwf_execute (plan);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan (plan);
    fftwf_free (in);
    fftwf_free (out);
    state.SetItemsProcessed (state.iterations() * n);
}
} // namespace

BENCHMARK (genericForward)->RangeMultiplier (2)->Range (256, 16384);
BENCHMARK (fftwForward)->RangeMultiplier (2)->Range (256, 16384);
BENCHMARK (genericInverse)->RangeMultiplier (2)->Range (256, 16384);
BENCHMARK (fftwInverse)->RangeMultiplier (2)->Range (256, 16384);

BENCHMARK_MAIN();
