// Each kernel of each build at 64, 1024, 16384 and 1048576 floats, beside the foundation's
// generic operation and a plain loop compiled with -O2 -mavx; zero and copy beside glibc.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PlainLoops.h"
#include "engine/foundation/GenericVectorOps.h"
#include "simd/vector/SimdKernels.h"

namespace {

struct Arrays {
  float* d;
  float* a;
  float* b;
};

using Run = std::function<void(const Arrays&, int)>;

struct Contender {
  std::string name;
  Run run;
};

struct Kernel {
  std::string name;
  std::vector<Contender> contenders;
};

constexpr int kSizes[] = {64, 1024, 16384, 1048576};

// Values that stay ordinary under repeated in-place application: d in [0.5, 2), a = +-1,
// b = 0.25 (no denormals, no overflow within a run).
void fill(const Arrays& x, int n) {
  for (int i = 0; i < n; ++i) {
    x.d[i] = 0.5f + static_cast<float>((i * 7919) % 1500) / 1000.0f;
    x.a[i] = (i % 3 == 0) ? -1.0f : 1.0f;
    x.b[i] = 0.25f;
  }
}

std::vector<Kernel> kernels() {
  namespace avx = simd::avx;
  namespace s42 = simd::sse42;
  namespace s3 = simd::sse3;
  namespace gen = GenericVectorOps;
  return {
      {"zero",
       {{"avx", [](const Arrays& x, int n) { avx::zero(x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::zero(x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::zero(x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::zero(x.d, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::zero(x.d, n); }},
        {"memset", [](const Arrays& x, int n) { std::memset(x.d, 0, 4u * static_cast<unsigned>(n)); }}}},
      {"copy",
       {{"avx", [](const Arrays& x, int n) { avx::copyBytes(x.a, x.d, 4 * n); }},
        {"avxLarge", [](const Arrays& x, int n) { avx::copyBytesLarge(x.a, x.d, 4 * n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::copy(x.a, x.d, n); }},
        {"memcpy", [](const Arrays& x, int n) { std::memcpy(x.d, x.a, 4u * static_cast<unsigned>(n)); }}}},
      {"addConst",
       {{"avx", [](const Arrays& x, int n) { avx::addConstInPlace(1.5f, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::addConstInPlace(1.5f, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::addConstInPlace(x.d, 1.5f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::addConst(x.d, 1.5f, n); }}}},
      {"multiplyConst",
       {{"avx", [](const Arrays& x, int n) { avx::multiplyConstInPlace(-1.0f, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::multiplyConstInPlace(-1.0f, x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::multiplyConstInPlace(-1.0f, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::multiplyConstInPlace(x.d, -1.0f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::multiplyConst(x.d, -1.0f, n); }}}},
      {"add",
       {{"avx", [](const Arrays& x, int n) { avx::addInPlace(x.a, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::addInPlace(x.a, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::addInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::add(x.d, x.a, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::add(x.d, x.a, n); }}}},
      {"subtract",
       {{"avx", [](const Arrays& x, int n) { avx::subtractInPlace(x.a, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::subtractInPlace(x.a, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::subtractInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::subtract(x.d, x.a, n); }}}},
      {"multiply",
       {{"avx", [](const Arrays& x, int n) { avx::multiplyInPlace(x.a, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::multiplyInPlace(x.a, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::multiplyInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::multiply(x.d, x.a, n); }}}},
      {"addProduct",
       {{"avx", [](const Arrays& x, int n) { avx::addProduct(x.a, x.b, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::addProduct(x.a, x.b, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::addProduct(x.d, x.a, x.b, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::addProduct(x.d, x.a, x.b, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::addProduct(x.d, x.a, x.b, n); }}}},
      {"divide",
       {{"avx", [](const Arrays& x, int n) { avx::divideInPlace(x.a, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::divideInPlace(x.a, x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::divideInPlace(x.a, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::divideInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::divide(x.d, x.a, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::divide(x.d, x.a, n); }}}},
      {"sqrt",
       {{"avx", [](const Arrays& x, int n) { avx::sqrtInPlace(x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::sqrtInPlace(x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::sqrtInPlace(x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::sqrtInPlace(x.d, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::sqrt(x.d, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::sqrt(x.d, n); }}}},
      {"abs",
       {{"avx", [](const Arrays& x, int n) { avx::absInPlace(x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::absInPlace(x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::absInPlace(x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::absInPlace(x.d, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::abs(x.d, n); }}}},
      {"thresholdLess",
       {{"avx", [](const Arrays& x, int n) { avx::thresholdLessThanValue(x.d, n, 1.0f, 1.0f); }},
        {"sse42", [](const Arrays& x, int n) { s42::thresholdLessThanValue(x.d, n, 1.0f, 1.0f); }},
        {"sse3", [](const Arrays& x, int n) { s3::thresholdLessThanValue(x.d, n, 1.0f, 1.0f); }},
        {"generic", [](const Arrays& x, int n) { gen::thresholdLessThanValue(x.d, 1.0f, 1.0f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::thresholdLess(x.d, 1.0f, 1.0f, n); }}}},
      {"thresholdGreater",
       {{"avx", [](const Arrays& x, int n) { avx::thresholdGreaterThanValue(x.d, n, 1.5f, 1.5f); }},
        {"sse42", [](const Arrays& x, int n) { s42::thresholdGreaterThanValue(x.d, n, 1.5f, 1.5f); }},
        {"sse3", [](const Arrays& x, int n) { s3::thresholdGreaterThanValue(x.d, n, 1.5f, 1.5f); }},
        {"generic", [](const Arrays& x, int n) { gen::thresholdGreaterThanValue(x.d, 1.5f, 1.5f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::thresholdGreater(x.d, 1.5f, 1.5f, n); }}}},
      {"dotProduct",
       {{"avx", [](const Arrays& x, int n) { avx::dotProduct(x.a, x.b, n, x.d); }},
        {"sse42", [](const Arrays& x, int n) { s42::dotProduct(x.a, x.b, n, x.d); }},
        {"sse3", [](const Arrays& x, int n) { s3::dotProduct(x.a, x.b, n, x.d); }},
        {"generic", [](const Arrays& x, int n) { gen::dotProduct(x.a, x.b, x.d, n); }}}},
      {"normL2",
       {{"avx", [](const Arrays& x, int n) { avx::normL2(x.a, n, x.d); }},
        {"sse42", [](const Arrays& x, int n) { s42::normL2(x.a, n, x.d); }},
        {"sse3", [](const Arrays& x, int n) { s3::normL2(x.a, n, x.d); }},
        {"generic", [](const Arrays& x, int n) { gen::rms(x.a, x.d, n); }}}},
      {"multiplyPacked",
       {{"avx", [](const Arrays& x, int n) { avx::multiplyPackedInPlace(x.a, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::multiplyPackedInPlace(x.a, x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::multiplyPackedInPlace(x.a, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::multiplyPackedInPlace(x.d, x.a, n / 2); }}}},
      {"magnitude",
       {{"avx", [](const Arrays& x, int n) { avx::magnitude(x.a, x.d, n / 2); }},
        {"sse42", [](const Arrays& x, int n) { s42::magnitude(x.a, x.d, n / 2); }},
        {"sse3", [](const Arrays& x, int n) { s3::magnitude(x.a, x.d, n / 2); }},
        {"generic", [](const Arrays& x, int n) { gen::magnitude(x.d, x.a, n / 2); }}}},
      {"phase",
       {{"avx", [](const Arrays& x, int n) { avx::phase(x.a, x.d, n / 2); }},
        {"sse42", [](const Arrays& x, int n) { s42::phase(x.a, x.d, n / 2); }},
        {"sse3", [](const Arrays& x, int n) { s3::phase(x.a, x.d, n / 2); }},
        {"generic", [](const Arrays& x, int n) { gen::phase(x.d, x.a, n / 2); }}}},
      {"maxWithIndex",
       {{"avx", [](const Arrays& x, int n) { int at; avx::maxWithIndex(x.a, n, x.d, &at); benchmark::DoNotOptimize(at); }},
        {"sse42", [](const Arrays& x, int n) { int at; s42::maxWithIndex(x.a, n, x.d, &at); benchmark::DoNotOptimize(at); }},
        {"sse3", [](const Arrays& x, int n) { int at; s3::maxWithIndex(x.a, n, x.d, &at); benchmark::DoNotOptimize(at); }},
        {"generic", [](const Arrays& x, int n) { int at; gen::maxWithIndex(x.a, x.d, &at, n); benchmark::DoNotOptimize(at); }}}},
      {"maxEvery",
       {{"avx", [](const Arrays& x, int n) { avx::maxEveryInPlace(x.a, x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::maxEveryInPlace(x.a, x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::maxEveryInPlace(x.a, x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::maxEveryInPlace(x.d, x.a, n); }}}},
      {"mean",
       {{"avx", [](const Arrays& x, int n) { avx::mean(x.a, n, x.d, 1); }},
        {"sse42", [](const Arrays& x, int n) { s42::mean(x.a, n, x.d, 1); }},
        {"sse3", [](const Arrays& x, int n) { s3::mean(x.a, n, x.d, 1); }},
        {"generic", [](const Arrays& x, int n) { gen::mean(x.a, x.d, n); }}}},
      {"stdDev",
       {{"avx", [](const Arrays& x, int n) { avx::stdDev(x.a, n, x.d, 1); }},
        {"sse42", [](const Arrays& x, int n) { s42::stdDev(x.a, n, x.d, 1); }},
        {"sse3", [](const Arrays& x, int n) { s3::stdDev(x.a, n, x.d, 1); }},
        {"generic", [](const Arrays& x, int n) { gen::stdDev(x.a, x.d, n); }}}},
      {"exp",
       {{"avx", [](const Arrays& x, int n) { avx::expInPlace(x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::expInPlace(x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::expInPlace(x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::expInPlace(x.d, n); }},
        {"libmvecAvx", [](const Arrays& x, int n) { peers::mvecExpAvx(x.d, n); }},
        {"libmvecSse", [](const Arrays& x, int n) { peers::mvecExpSse(x.d, n); }},
        {"sleefAvx", [](const Arrays& x, int n) { peers::sleefExpAvx(x.d, n); }},
        {"sleefSse4", [](const Arrays& x, int n) { peers::sleefExpSse(x.d, n); }}}},
      {"ln",
       {{"avx", [](const Arrays& x, int n) { avx::lnInPlace(x.d, n); }},
        {"sse42", [](const Arrays& x, int n) { s42::lnInPlace(x.d, n); }},
        {"sse3", [](const Arrays& x, int n) { s3::lnInPlace(x.d, n); }},
        {"generic", [](const Arrays& x, int n) { gen::lnWithFloor(x.d, 1e-30f, 1e-30f, n); }},
        {"libmvecAvx", [](const Arrays& x, int n) { peers::mvecLnAvx(x.d, n); }},
        {"libmvecSse", [](const Arrays& x, int n) { peers::mvecLnSse(x.d, n); }},
        {"sleefAvx", [](const Arrays& x, int n) { peers::sleefLnAvx(x.d, n); }},
        {"sleefSse4", [](const Arrays& x, int n) { peers::sleefLnSse(x.d, n); }}}},
  };
}

void runKernel(benchmark::State& state, const Run& run, bool restore) {
  const int n = static_cast<int>(state.range(0));
  const int offset = static_cast<int>(state.range(1));  // floats past a 32-byte boundary
  const int bytes = 4 * (n + 8);
  Arrays x{static_cast<float*>(simd::alignedMalloc(bytes)), static_cast<float*>(simd::alignedMalloc(bytes)),
           static_cast<float*>(simd::alignedMalloc(bytes))};
  x.d += offset, x.a += offset, x.b += offset;
  fill(x, n);
  std::vector<float> input(x.d, x.d + n);
  for (auto _ : state) {
    // exp and ln would leave their range when applied over and over: every contender
    // starts each run from a fresh copy, whose cost (a memcpy) is in all their figures.
    if (restore) std::memcpy(x.d, input.data(), 4u * static_cast<unsigned>(n));
    run(x, n);
    benchmark::DoNotOptimize(x.d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * 4);
  simd::alignedFree(x.d - offset);
  simd::alignedFree(x.a - offset);
  simd::alignedFree(x.b - offset);
}

const bool registered = [] {
  for (const Kernel& k : kernels())
    for (const Contender& c : k.contenders) {
      auto* b = benchmark::RegisterBenchmark((k.name + "/" + c.name).c_str(),
                                             [run = c.run, restore = k.name == "exp" || k.name == "ln"](benchmark::State& s) { runKernel(s, run, restore); });
      if (k.name == "exp" || k.name == "ln") {
        b->Args({1024, 0});
        b->Args({65536, 0});
        continue;
      }
      for (int n : kSizes) b->Args({n, 0});
      b->Args({1024, 1});  // destination off its 32-byte boundary by one float
    }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
