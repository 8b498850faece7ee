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
// Times forward and inverse real transforms of two implementations over the same sizes. Each
// benchmark prepares its transform and data first, then passes a callable to timeTransform, which
// owns the timed loop and the item count. The generic side works through GenericFft, which has to
// be tested before use because creation can fail; the FFTW functions make and free their plans by
// hand. randomFrame has a fixed seed, so both forward benchmarks transform the same frame at a
// given size.
std::vector<float> randomFrame (int n)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (n));
    for (float& v : x)
        v = d (rng);
    return x;
}

/// Times `transform` (which writes to `output`), counting the benchmark's size in points an iteration.
template <typename Transform>
void timeTransform (benchmark::State& state, const void* output, Transform transform)
{
    for (auto _ : state)
    {
        transform();
        // The address escapes here and ClobberMemory then counts as touching what it points to, so
        // the transform's writes cannot be dropped as unused.
        benchmark::DoNotOptimize (output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

/// The generic level's FFT object for the benchmark's size, destroyed with this holder; null
/// (and the benchmark marked failed) when it cannot be made.
class GenericFft
{
public:
    explicit GenericFft (benchmark::State& state)
    {
        // The level has to be chosen before the table is fetched on the next line.
        initVectorLibrary (VectorLibraryLevel::Generic);
        if (VectorKernelTable::get().createFFT (&fft, static_cast<int> (state.range (0)), 1, 0) != EngineStatus::Ok)
        {
            // Null is what the destructor and the callers' test look for, whatever createFFT left
            // in the pointer.
            fft = nullptr;
            state.SkipWithError ("createFFT failed");
        }
    }
    ~GenericFft()
    {
        if (fft != nullptr)
            VectorKernelTable::get().destroyFFT (&fft);
    }
    CtvkfFFT_If* operator->() const { return fft; }
    explicit operator bool() const { return fft != nullptr; }

private:
    CtvkfFFT_If* fft = nullptr;
};

void genericForward (benchmark::State& state)
{
    const GenericFft fft (state);
    if (! fft)
        return;
    const int n = static_cast<int> (state.range (0));
    const auto frame = randomFrame (n);
    std::vector<float> out (static_cast<std::size_t> (n));
    timeTransform (state, out.data(), [&] { fft->forward (out.data(), frame.data()); });
}

void genericInverse (benchmark::State& state)
{
    const GenericFft fft (state);
    if (! fft)
        return;
    const int n = static_cast<int> (state.range (0));
    std::vector<float> spectrum (static_cast<std::size_t> (n)), out (static_cast<std::size_t> (n));
    // A forward transform supplies the spectrum, so the inverse gets its input in the layout this
    // same object writes.
    fft->forward (spectrum.data(), randomFrame (n).data());
    timeTransform (state, out.data(), [&] { fft->inverse (out.data(), spectrum.data()); });
}

void fftwForward (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    float* in = fftwf_alloc_real (static_cast<std::size_t> (n));
    fftwf_complex* out = fftwf_alloc_complex (static_cast<std::size_t> (n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_MEASURE);
    const auto frame = randomFrame (n);
    // Filled after planning, since FFTW_MEASURE overwrites the arrays it plans with.
    std::copy (frame.begin(), frame.end(), in);
    timeTransform (state, out, [&] { fftwf_execute (plan); });
    fftwf_destroy_plan (plan);
    fftwf_free (in);
    fftwf_free (out);
}

void fftwInverse (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    fftwf_complex* in = fftwf_alloc_complex (static_cast<std::size_t> (n / 2 + 1));
    float* out = fftwf_alloc_real (static_cast<std::size_t> (n));
    fftwf_plan plan = fftwf_plan_dft_c2r_1d (n, in, out, FFTW_MEASURE);
    // n + 2 floats make up the n / 2 + 1 complex bins: 258 floats for 129 bins at n = 256. Copying
    // them is part of the timed work.
    std::vector<float> spectrum (static_cast<std::size_t> (n + 2), 0.5f);
    // FFTW's complex-to-real transform overwrites its input: it is restored before each run.
    timeTransform (state, out, [&] {
        std::copy (spectrum.begin(), spectrum.end(), reinterpret_cast<float*> (in));
        fftwf_execute (plan);
    });
    fftwf_destroy_plan (plan);
    fftwf_free (in);
    fftwf_free (out);
}
} // namespace

// Doubles from 256 to 16384 points, seven sizes; the argument here is the size itself.
BENCHMARK (genericForward)->RangeMultiplier (2)->Range (256, 16384);
BENCHMARK (fftwForward)->RangeMultiplier (2)->Range (256, 16384);
BENCHMARK (genericInverse)->RangeMultiplier (2)->Range (256, 16384);
BENCHMARK (fftwInverse)->RangeMultiplier (2)->Range (256, 16384);

BENCHMARK_MAIN();
