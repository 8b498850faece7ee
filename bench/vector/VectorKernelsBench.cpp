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

// The working arrays of one benchmark, as plain pointers without ownership: runKernel allocates
// and frees them. Most kernels update d in place and read a and b as operands, while sinCos reads
// d and writes the other two.
struct Arrays {
  float* d;
  float* a;
  float* b;
};

using Run = std::function<void(const Arrays&, int)>;

// One implementation of a kernel. The std::function adds an indirect call per run, not per
// element, so it weighs most at 64 floats.
struct Contender {
  std::string name;
  Run run;
};

// The name is more than a label: registration compares it with "exp", "ln" and "sinCos" to choose
// the sizes and the way the input is prepared, so renaming one of these changes its measurement.
struct Kernel {
  std::string name;
  std::vector<Contender> contenders;
};

// In bytes per array these are 256, 4 KiB, 64 KiB and 4 MiB, which moves the work from the
// innermost cache outwards.
constexpr int kSizes[] = {64, 1024, 16384, 1048576};

// Values that stay ordinary under repeated in-place application: d in [0.5, 2), a = +-1,
// b = 0.25 (no denormals, no overflow within a run).
void fill(const Arrays& x, int n) {
  for (int i = 0; i < n; ++i) {
    x.d[i] = 0.5f + static_cast<float>((i * 7919) % 1500) / 1000.0f;
    // Dividing or multiplying by plus or minus one changes only the sign of d, so its magnitude
    // survives any number of runs.
    x.a[i] = (i % 3 == 0) ? -1.0f : 1.0f;
    x.b[i] = 0.25f;
  }
}

// A kernel's entries for the builds that call it alike: the call written once, made in each
// build's namespace.
#define AVX_AND_SSE42(call) \
  {"avx", [](const Arrays& x, int n) { avx::call; }}, {"sse42", [](const Arrays& x, int n) { s42::call; }}
// The argument is a function name with its argument list, pasted behind each namespace: zero(x.d,
// n) becomes avx::zero, s42::zero and s3::zero, each in a table entry of its own. The text relies
// on the aliases declared in kernels() and on the lambda parameters x and n, so it works only
// there.
#define EVERY_VECTOR_BUILD(call) AVX_AND_SSE42(call), {"sse3", [](const Arrays& x, int n) { s3::call; }}

// Builds the table of kernels and their contenders. Argument order differs between the families:
// the vector builds take addInPlace(x.a, x.d, n), the generic one addInPlace(x.d, x.a, n). Units
// differ as well: copyBytes takes bytes, hence 4 * n, and for multiplyPacked the vector builds get
// n where the generic operation gets n / 2. Check both when adding an entry, since swapped float
// pointers still compile.
std::vector<Kernel> kernels() {
  namespace avx = simd::avx;
  namespace s42 = simd::sse42;
  namespace s3 = simd::sse3;
  namespace gen = GenericVectorOps;
  // The constants keep repeated runs in range. Multiplying by -1 only flips signs, and each
  // threshold replaces values by the level itself, so later runs find nothing left to replace. The
  // maxWithIndex entries are written out because they need a local for the index, which
  // DoNotOptimize then keeps alive. The floor of 1e-30 in the generic ln lies far below the
  // inputs, which start at 0.5.
  return {
      {"zero",
       {EVERY_VECTOR_BUILD(zero(x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::zero(x.d, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::zero(x.d, n); }},
        {"memset", [](const Arrays& x, int n) { std::memset(x.d, 0, 4u * static_cast<unsigned>(n)); }}}},
      {"copy",
       {{"avx", [](const Arrays& x, int n) { avx::copyBytes(x.a, x.d, 4 * n); }},
        {"avxLarge", [](const Arrays& x, int n) { avx::copyBytesLarge(x.a, x.d, 4 * n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::copy(x.a, x.d, n); }},
        {"memcpy", [](const Arrays& x, int n) { std::memcpy(x.d, x.a, 4u * static_cast<unsigned>(n)); }}}},
      {"addConst",
       {AVX_AND_SSE42(addConstInPlace(1.5f, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::addConstInPlace(x.d, 1.5f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::addConst(x.d, 1.5f, n); }}}},
      {"multiplyConst",
       {EVERY_VECTOR_BUILD(multiplyConstInPlace(-1.0f, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::multiplyConstInPlace(x.d, -1.0f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::multiplyConst(x.d, -1.0f, n); }}}},
      {"add",
       {AVX_AND_SSE42(addInPlace(x.a, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::addInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::add(x.d, x.a, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::add(x.d, x.a, n); }}}},
      {"subtract",
       {AVX_AND_SSE42(subtractInPlace(x.a, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::subtractInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::subtract(x.d, x.a, n); }}}},
      {"multiply",
       {AVX_AND_SSE42(multiplyInPlace(x.a, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::multiplyInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::multiply(x.d, x.a, n); }}}},
      {"addProduct",
       {AVX_AND_SSE42(addProduct(x.a, x.b, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::addProduct(x.d, x.a, x.b, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::addProduct(x.d, x.a, x.b, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::addProduct(x.d, x.a, x.b, n); }}}},
      {"divide",
       {EVERY_VECTOR_BUILD(divideInPlace(x.a, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::divideInPlace(x.d, x.a, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::divide(x.d, x.a, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::divide(x.d, x.a, n); }}}},
      {"sqrt",
       {EVERY_VECTOR_BUILD(sqrtInPlace(x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::sqrtInPlace(x.d, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::sqrt(x.d, n); }},
        {"plainO3", [](const Arrays& x, int n) { plainloop_vectorised::sqrt(x.d, n); }}}},
      {"abs",
       {EVERY_VECTOR_BUILD(absInPlace(x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::absInPlace(x.d, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::abs(x.d, n); }}}},
      {"thresholdLess",
       {EVERY_VECTOR_BUILD(thresholdLessThanValue(x.d, n, 1.0f, 1.0f)),
        {"generic", [](const Arrays& x, int n) { gen::thresholdLessThanValue(x.d, 1.0f, 1.0f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::thresholdLess(x.d, 1.0f, 1.0f, n); }}}},
      {"thresholdGreater",
       {EVERY_VECTOR_BUILD(thresholdGreaterThanValue(x.d, n, 1.5f, 1.5f)),
        {"generic", [](const Arrays& x, int n) { gen::thresholdGreaterThanValue(x.d, 1.5f, 1.5f, n); }},
        {"plain", [](const Arrays& x, int n) { plainloop::thresholdGreater(x.d, 1.5f, 1.5f, n); }}}},
      {"dotProduct",
       {EVERY_VECTOR_BUILD(dotProduct(x.a, x.b, n, x.d)),
        {"generic", [](const Arrays& x, int n) { gen::dotProduct(x.a, x.b, x.d, n); }}}},
      {"normL2",
       {EVERY_VECTOR_BUILD(normL2(x.a, n, x.d)),
        {"generic", [](const Arrays& x, int n) { gen::rms(x.a, x.d, n); }}}},
      {"multiplyPacked",
       {EVERY_VECTOR_BUILD(multiplyPackedInPlace(x.a, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::multiplyPackedInPlace(x.d, x.a, n / 2); }}}},
      {"magnitude",
       {EVERY_VECTOR_BUILD(magnitude(x.a, x.d, n / 2)),
        {"generic", [](const Arrays& x, int n) { gen::magnitude(x.d, x.a, n / 2); }}}},
      {"phase",
       {EVERY_VECTOR_BUILD(phase(x.a, x.d, n / 2)),
        {"generic", [](const Arrays& x, int n) { gen::phase(x.d, x.a, n / 2); }}}},
      {"maxWithIndex",
       {{"avx", [](const Arrays& x, int n) { int at; avx::maxWithIndex(x.a, n, x.d, &at); benchmark::DoNotOptimize(at); }},
        {"sse42", [](const Arrays& x, int n) { int at; s42::maxWithIndex(x.a, n, x.d, &at); benchmark::DoNotOptimize(at); }},
        {"sse3", [](const Arrays& x, int n) { int at; s3::maxWithIndex(x.a, n, x.d, &at); benchmark::DoNotOptimize(at); }},
        {"generic", [](const Arrays& x, int n) { int at; gen::maxWithIndex(x.a, x.d, &at, n); benchmark::DoNotOptimize(at); }}}},
      {"maxEvery",
       {EVERY_VECTOR_BUILD(maxEveryInPlace(x.a, x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::maxEveryInPlace(x.d, x.a, n); }}}},
      {"mean",
       {EVERY_VECTOR_BUILD(mean(x.a, n, x.d, 1)),
        {"generic", [](const Arrays& x, int n) { gen::mean(x.a, x.d, n); }}}},
      {"stdDev",
       {EVERY_VECTOR_BUILD(stdDev(x.a, n, x.d, 1)),
        {"generic", [](const Arrays& x, int n) { gen::stdDev(x.a, x.d, n); }}}},
      {"exp",
       {EVERY_VECTOR_BUILD(expInPlace(x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::expInPlace(x.d, n); }},
        {"libmvecAvx", [](const Arrays& x, int n) { peers::mvecExpAvx(x.d, n); }},
        {"libmvecSse", [](const Arrays& x, int n) { peers::mvecExpSse(x.d, n); }},
        {"sleefAvx", [](const Arrays& x, int n) { peers::sleefExpAvx(x.d, n); }},
        {"sleefSse4", [](const Arrays& x, int n) { peers::sleefExpSse(x.d, n); }}}},
      {"ln",
       {EVERY_VECTOR_BUILD(lnInPlace(x.d, n)),
        {"generic", [](const Arrays& x, int n) { gen::lnWithFloor(x.d, 1e-30f, 1e-30f, n); }},
        {"libmvecAvx", [](const Arrays& x, int n) { peers::mvecLnAvx(x.d, n); }},
        {"libmvecSse", [](const Arrays& x, int n) { peers::mvecLnSse(x.d, n); }},
        {"sleefAvx", [](const Arrays& x, int n) { peers::sleefLnAvx(x.d, n); }},
        {"sleefSse4", [](const Arrays& x, int n) { peers::sleefLnSse(x.d, n); }}}},
      // Sine of d into a, cosine into b; d spans [-10000, 10000] (the fast range).
      {"sinCos",
       {EVERY_VECTOR_BUILD(sinCos(x.d, x.a, x.b, n)),
        {"generic", [](const Arrays& x, int n) { gen::sinCos(x.a, x.b, x.d, n); }},
        {"libmvecAvx", [](const Arrays& x, int n) { peers::mvecSinCosAvx(x.d, x.a, x.b, n); }},
        {"libmvecSse", [](const Arrays& x, int n) { peers::mvecSinCosSse(x.d, x.a, x.b, n); }},
        {"sleefAvx", [](const Arrays& x, int n) { peers::sleefSinCosAvx(x.d, x.a, x.b, n); }},
        {"sleefSse4", [](const Arrays& x, int n) { peers::sleefSinCosSse(x.d, x.a, x.b, n); }}}},
  };
}
#undef EVERY_VECTOR_BUILD
#undef AVX_AND_SSE42

// Times one contender at one size and alignment. The first benchmark argument is the element count
// and the second the shift of the arrays. With restore set, d is refilled before every run; with
// wide set, it gets the large range used for sinCos. Allocation and filling happen before the
// timed loop.
void runKernel(benchmark::State& state, const Run& run, bool restore, bool wide) {
  const int n = static_cast<int>(state.range(0));
  const int offset = static_cast<int>(state.range(1));  // floats past a 32-byte boundary
  // The eight spare floats leave room for the shift: 1024 elements moved by one float occupy 1025
  // of the 1032 allocated.
  const int bytes = 4 * (n + 8);
  Arrays x{static_cast<float*>(simd::alignedMalloc(bytes)), static_cast<float*>(simd::alignedMalloc(bytes)),
           static_cast<float*>(simd::alignedMalloc(bytes))};
  // All three pointers move together, so with an offset of 1 the operands are off their boundary
  // as well as the destination.
  x.d += offset, x.a += offset, x.b += offset;
  fill(x, n);
  // Replaces the values from fill with steps of 20000 / 4096, about 4.88, in scattered order:
  // element 0 is -10000 and element 1 about 8667. No refill is needed between runs, because sinCos
  // gets d as its input and writes to a and b.
  if (wide) for (int i = 0; i < n; ++i) x.d[i] = -10000.0f + 20000.0f * static_cast<float>((i * 7919) % 4096) / 4096.0f;
  // The snapshot has to follow all filling of d, since it is what restore copies back.
  std::vector<float> input(x.d, x.d + n);
  for (auto _ : state) {
    // exp and ln would leave their range when applied over and over: every contender
    // starts each run from a fresh copy, whose cost (a memcpy) is in all their figures.
    if (restore) std::memcpy(x.d, input.data(), 4u * static_cast<unsigned>(n));
    run(x, n);
    // Handing over the pointer makes the array visible to the outside, and the clobber that
    // follows makes the compiler assume its contents are read. Together they keep the stores of a
    // run from being dropped as unused.
    benchmark::DoNotOptimize(x.d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  // Counts four bytes per element of a single array, whatever the number of operands, so byte
  // rates of different kernels do not show their full memory traffic.
  state.SetBytesProcessed(state.iterations() * n * 4);
  // The shift is taken back first, because the free function must get the pointer that the
  // allocation returned.
  simd::alignedFree(x.d - offset);
  simd::alignedFree(x.a - offset);
  simd::alignedFree(x.b - offset);
}

// The initialiser of this constant registers all benchmarks before main starts, which is needed
// because the generated main only runs what is registered by then. The value itself is not read.
const bool registered = [] {
  for (const Kernel& k : kernels())
    for (const Contender& c : k.contenders) {
      // The lambda copies the function and the flags. The table from kernels() is a temporary that
      // is gone once the loop ends, long before the benchmarks run, so a captured reference would
      // dangle.
      auto* b = benchmark::RegisterBenchmark((k.name + "/" + c.name).c_str(),
                                             [run = c.run, restore = k.name == "exp" || k.name == "ln", wide = k.name == "sinCos"](benchmark::State& s) { runKernel(s, run, restore, wide); });
      // The mathematical functions get two sizes of their own, both unshifted, and the continue
      // skips the general sizes and the misaligned case.
      if (k.name == "exp" || k.name == "ln" || k.name == "sinCos") {
        b->Args({1024, 0});
        b->Args({65536, 0});
        continue;
      }
      for (int n : kSizes) b->Args({n, 0});
      // Each remaining contender thus has five cases. A name such as add/avx/1024/1 carries the
      // size and then the shift.
      b->Args({1024, 1});  // destination off its 32-byte boundary by one float
    }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
