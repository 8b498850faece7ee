// Forward and inverse real FFTs of orders 2..16: the AVX, SSE4.2 and SSE3 builds beside FFTW (single precision,
// FFTW_MEASURE), kissfft's kiss_fftr and the foundation's generic FFT.
#include "engine/foundation/GenericRealFft.h"
#include "simd/fft_avx/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
// Times six transform implementations in each direction over the same sizes. A small wrapper picks
// a runner; the runner allocates buffers and prepares its tables or plan from the order in
// state.range, and the timed loop holds just the transform, plus the input copy in the generic
// runner. Inputs are filled from randomSignal, whose fixed seed gives the runners the same numbers
// at a given size. setCounters turns iterations into points, so rates can be compared between
// libraries.
std::vector<float> randomSignal (int n)
{
    std::vector<float> x (std::size_t (n), 0.0f);
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (auto& v : x) v = d (rng);
    return x;
}

void setCounters (benchmark::State& state, int n)
{
    // An item is one point: 1000 iterations at n = 1024 count as 1,024,000 items.
    state.SetItemsProcessed (state.iterations() * n);
}

struct OwnFft
{
    using Size = simd::Status (*) (int, int, int, int*, int*, int*);
    using Init = simd::Status (*) (simd::RealFftSpec**, int, int, int, simd::uint8*, simd::uint8*);
    using Transform = simd::Status (*) (const float*, float*, const simd::RealFftSpec*, simd::uint8*);
    // The wrappers fill these by position. forward and inverse share one type, so swapping them
    // would still compile and time the wrong direction.
    Size size;
    Init init;
    Transform forward, inverse;
};

// Works in three steps: size reports the bytes needed, init gets buffers of those sizes and sets
// rec, and the transform takes rec with the work buffer. The vectors own that memory, so they have
// to outlive the loop.
void runOwn (benchmark::State& state, OwnFft f, bool inverse)
{
    const int order = int (state.range (0));
    const int n = 1 << order;
    int s, i, w;
    f.size (order, simd::fftScaleNone, 1, &s, &i, &w);
    // The extra byte keeps the init vector from being empty when i is 0.
    std::vector<simd::uint8> spec (static_cast<std::size_t> (s)), init (static_cast<std::size_t> (i) + 1), work (static_cast<std::size_t> (w));
    simd::RealFftSpec* rec = nullptr;
    f.init (&rec, order, simd::fftScaleNone, 1, spec.data(), init.data());
    std::vector<float> x = randomSignal (n), y (static_cast<std::size_t> (n));
    auto t = inverse ? f.inverse : f.forward;
    for (auto _ : state)
    {
        t (x.data(), y.data(), rec, work.data());
        benchmark::DoNotOptimize (y.data());
    }
    setCounters (state, n);
}

void BM_AvxForward (benchmark::State& s) { runOwn (s, { simd::avx::realFftGetSize, simd::avx::realFftInit, simd::avx::realFftForward, simd::avx::realFftInverse }, false); }
void BM_AvxInverse (benchmark::State& s) { runOwn (s, { simd::avx::realFftGetSize, simd::avx::realFftInit, simd::avx::realFftForward, simd::avx::realFftInverse }, true); }

void BM_Sse42Forward (benchmark::State& s) { runOwn (s, { simd::sse42::realFftGetSize, simd::sse42::realFftInit, simd::sse42::realFftForward, simd::sse42::realFftInverse }, false); }
void BM_Sse42Inverse (benchmark::State& s) { runOwn (s, { simd::sse42::realFftGetSize, simd::sse42::realFftInit, simd::sse42::realFftForward, simd::sse42::realFftInverse }, true); }

void BM_Sse3Forward (benchmark::State& s) { runOwn (s, { simd::sse3::realFftGetSize, simd::sse3::realFftInit, simd::sse3::realFftForward, simd::sse3::realFftInverse }, false); }
void BM_Sse3Inverse (benchmark::State& s) { runOwn (s, { simd::sse3::realFftGetSize, simd::sse3::realFftInit, simd::sse3::realFftForward, simd::sse3::realFftInverse }, true); }

void runFftw (benchmark::State& state, bool inverse)
{
    const int n = 1 << state.range (0);
    float* in = fftwf_alloc_real (std::size_t (n));
    fftwf_complex* spec = fftwf_alloc_complex (std::size_t (n / 2 + 1));
    float* out = fftwf_alloc_real (std::size_t (n));
    // Planning with FFTW_MEASURE overwrites the arrays, so the input is written afterwards. The
    // plan keeps their addresses, so they must stay allocated until the last execute.
    fftwf_plan p = inverse ? fftwf_plan_dft_c2r_1d (n, spec, out, FFTW_MEASURE)
                           : fftwf_plan_dft_r2c_1d (n, in, spec, FFTW_MEASURE);
    const std::vector<float> x = randomSignal (n);
    std::copy (x.begin(), x.end(), in);
    // Fills the n/2 + 1 bins of a half spectrum, reading the signal forwards for real parts and
    // backwards for imaginary ones. With n = 4, k runs 0, 1, 2 and the imaginary parts are x[3],
    // x[2], x[1].
    for (int k = 0; k <= n / 2; ++k) spec[k][0] = x[std::size_t (k)], spec[k][1] = x[std::size_t (n - 1 - k)];
    for (auto _ : state)
    {
        fftwf_execute (p);
        benchmark::DoNotOptimize (out);
        benchmark::DoNotOptimize (spec);
    }
    fftwf_destroy_plan (p);
    fftwf_free (in);
    fftwf_free (spec);
    fftwf_free (out);
    setCounters (state, n);
}
void BM_FftwForward (benchmark::State& s) { runFftw (s, false); }
void BM_FftwInverse (benchmark::State& s) { runFftw (s, true); }

void runKiss (benchmark::State& state, bool inverse)
{
    const int n = 1 << state.range (0);
    // A kissfft configuration serves one direction, so this flag must agree with the call chosen
    // in the loop.
    kiss_fftr_cfg cfg = kiss_fftr_alloc (n, inverse ? 1 : 0, nullptr, nullptr);
    const std::vector<float> x = randomSignal (n);
    std::vector<kiss_fft_cpx> spec (std::size_t (n / 2 + 1));
    // Written as out (std::size_t (n)), this line would declare a function with a parameter n; the
    // static_cast makes it a vector.
    std::vector<float> out (static_cast<std::size_t> (n));
    for (int k = 0; k <= n / 2; ++k) spec[std::size_t (k)] = { x[std::size_t (k)], x[std::size_t (n - 1 - k)] };
    for (auto _ : state)
    {
        if (inverse)
            kiss_fftri (cfg, spec.data(), out.data());
        else
            kiss_fftr (cfg, x.data(), spec.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::DoNotOptimize (spec.data());
    }
    kiss_fftr_free (cfg);
    setCounters (state, n);
}
void BM_KissForward (benchmark::State& s) { runKiss (s, false); }
void BM_KissInverse (benchmark::State& s) { runKiss (s, true); }

/// The generic FFT transforms in place, so each iteration starts from a fresh copy, as the
/// foundation's FFT object does before every transform.
void runGeneric (benchmark::State& state, int sign)
{
    const int n = 1 << state.range (0);
    std::vector<int> bits (std::size_t (realFftBitReversalInts (n)), 0);
    std::vector<float> table (std::size_t (realFftTableFloats (n)));
    const std::vector<float> x = randomSignal (n);
    std::vector<float> a (x);
    // One transform before the loop keeps whatever the call prepares in bits and table on first
    // use out of the timing.
    realFFT (n, sign, a.data(), bits.data(), table.data());
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), a.begin());
        realFFT (n, sign, a.data(), bits.data(), table.data());
        benchmark::DoNotOptimize (a.data());
    }
    setCounters (state, n);
}
void BM_GenericForward (benchmark::State& s) { runGeneric (s, 1); }
void BM_GenericInverse (benchmark::State& s) { runGeneric (s, -1); }

// The argument is the order, not the size: 2 to 16 in steps of one gives 15 runs, from 4 to 65536
// points.
#define PLV_ORDERS DenseRange (2, 16)
BENCHMARK (BM_AvxForward)->PLV_ORDERS;
BENCHMARK (BM_Sse42Forward)->PLV_ORDERS;
BENCHMARK (BM_Sse3Forward)->PLV_ORDERS;
BENCHMARK (BM_FftwForward)->PLV_ORDERS;
BENCHMARK (BM_KissForward)->PLV_ORDERS;
BENCHMARK (BM_GenericForward)->PLV_ORDERS;
BENCHMARK (BM_AvxInverse)->PLV_ORDERS;
BENCHMARK (BM_Sse42Inverse)->PLV_ORDERS;
BENCHMARK (BM_Sse3Inverse)->PLV_ORDERS;
BENCHMARK (BM_FftwInverse)->PLV_ORDERS;
BENCHMARK (BM_KissInverse)->PLV_ORDERS;
BENCHMARK (BM_GenericInverse)->PLV_ORDERS;
} // namespace

BENCHMARK_MAIN();
