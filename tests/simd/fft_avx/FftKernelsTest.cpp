// Every kernel-table entry against the contract of its kind and size.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftKernels.h"
#include "simd/fft_sse3/FftSse3.h"
#include "simd/fft_sse42/FftKernelsSse42.h"

using namespace ffttest;

namespace
{
// Runs the small FFT kernels of three builds through function-pointer tables and compares their
// output with double-precision references, with worked examples and with each other. A slot's
// index follows from kind, order and scaling; providedEntries spells out which indices are filled,
// and the contract test walks that list in both directions. For each one, call picks the plain or
// scaled pointer, and the result is measured against the reference for its kind.
struct Entry
{
    int index;
    bool complex;
    int order; // log2 of the samples (real) or points (complex)
    bool scaled;
};

/// One build's pair of tables and where its scaled complex entries start.
struct KernelTables
{
    const char* name;
    const simd::FftKernelSlot* forward;
    const simd::FftKernelSlot* inverse;
    // Added to a complex order to get the scaled entry's index: 19 + 4 = 23 in the AVX table, 18 +
    // 4 = 22 in the SSE ones.
    int scaledComplexBase;
    int lastComplexOrder;
    int entries;
};

const KernelTables allTables[] = {
    { "avx", simd::avx::realFftForwardKernels, simd::avx::realFftInverseKernels, 19, 6, 26 },
    { "sse42", simd::sse42::realFftForwardKernels, simd::sse42::realFftInverseKernels, 18, 5, 24 },
    { "sse3", simd::sse3::realFftForwardKernels, simd::sse3::realFftInverseKernels, 18, 5, 24 },
};

// The forward and inverse tables of a build share this list. Real orders 0 to 5 sit at k and 6 +
// k; complex orders start at 4, which gives 18 entries for AVX and 16 for each SSE build.
std::vector<Entry> providedEntries (const KernelTables& t)
{
    std::vector<Entry> e;
    for (int k = 0; k <= 5; ++k)
    {
        e.push_back ({ k, false, k, false });
        e.push_back ({ 6 + k, false, k, true });
    }
    for (int c = 4; c <= t.lastComplexOrder; ++c)
    {
        e.push_back ({ 12 + c, true, c, false });
        e.push_back ({ t.scaledComplexBase + c, true, c, true });
    }
    return e;
}

void call (const simd::FftKernelSlot& s, bool scaled, const float* src, float* dst, float scale)
{
    if (scaled) s.scaled (src, dst, scale);
    else s.plain (src, dst);
}

std::vector<double> complexReference (const float* z, int n, bool inverse)
{
    std::vector<cd> a (static_cast<std::size_t> (n));
    for (int j = 0; j < n; ++j) a[std::size_t (j)] = cd (z[2 * j], z[2 * j + 1]);
    referenceFft (a, inverse);
    std::vector<double> out (2 * static_cast<std::size_t> (n));
    for (int j = 0; j < n; ++j) out[2 * std::size_t (j)] = a[std::size_t (j)].real(), out[2 * std::size_t (j) + 1] = a[std::size_t (j)].imag();
    return out;
}

/// Unscaled inverse of a packed spectrum by the contract formula, in double.
std::vector<double> realInverseReference (const float* X, int N)
{
    std::vector<double> x (static_cast<std::size_t> (N));
    for (int n = 0; n < N; ++n)
    {
        // The packed layout keeps the DC value in X[0] and the Nyquist value in X[1], both real;
        // the Nyquist term alternates in sign with n.
        double acc = X[0] + ((n & 1) ? -X[1] : X[1]);
        for (int q = 1; q < N / 2; ++q)
        {
            const double a = 2 * M_PI * q * n / N;
            // Bin q and its mirror N - q are conjugates, so together they add twice the real part
            // of bin q times e^(ia).
            acc += 2 * (X[2 * q] * std::cos (a) - X[2 * q + 1] * std::sin (a));
        }
        x[std::size_t (n)] = acc;
    }
    if (N == 1) x[0] = X[0];
    return x;
}

TEST (FftKernels, EveryProvidedEntryMeetsItsContract)
{
    for (const KernelTables& t : allTables)
    for (const bool inverse : { false, true })
        for (const Entry& e : providedEntries (t))
        {
            SCOPED_TRACE (t.name);
            // Running AVX instructions on a processor without them would end the process, so these
            // entries are skipped there.
            if (t.name == std::string ("avx") && ! __builtin_cpu_supports ("avx")) continue;
            const simd::FftKernelSlot& slot = (inverse ? t.inverse : t.forward)[e.index];
            ASSERT_TRUE (e.scaled ? slot.scaled != nullptr : slot.plain != nullptr) << e.index;
            // Floats, not points: complex order 4 gives 2 << 4 = 32, real order 5 gives 1 << 5 =
            // 32.
            const int count = (e.complex ? 2 : 1) << e.order;
            GuardedFloats src (static_cast<std::size_t> (count)), dst (static_cast<std::size_t> (count));
            fillRandom (src.get(), std::size_t (count), unsigned (e.index) * 7u + (inverse ? 1u : 0u));
            const float scale = e.scaled ? 0.375f : 1.0f;
            call (slot, e.scaled, src.get(), dst.get(), scale);
            std::vector<double> ref;
            if (e.complex) ref = complexReference (src.get(), 1 << e.order, inverse);
            else if (inverse) ref = realInverseReference (src.get(), 1 << e.order);
            else ref = referencePacked (src.get(), std::size_t (1) << e.order);
            EXPECT_LE (compare (dst.get(), ref, scale).relativeMax, 1e-6) << "entry " << e.index << (inverse ? " inverse" : " forward");
            EXPECT_TRUE (dst.guardsIntact()) << e.index;

            // in place and at every float misalignment: the same bits
            for (int offset = 0; offset < 32; offset += 4)
            {
                GuardedFloats buf (std::size_t (count), offset);
                // Refilled each round because the in-place call overwrites its input.
                std::memcpy (buf.get(), src.get(), std::size_t (count) * 4);
                call (slot, e.scaled, buf.get(), buf.get(), scale);
                EXPECT_TRUE (bitwiseEqual (buf.get(), dst.get(), static_cast<std::size_t> (count))) << e.index << " offset " << offset;
                EXPECT_TRUE (buf.guardsIntact());
            }
            if (e.scaled)
            {
                // Steps back from a scaled entry to its plain twin: 6 for real kernels,
                // scaledComplexBase - 12 for complex ones, so AVX entry 23 maps to 23 - 7 = 16.
                const simd::FftKernelSlot& plain = (inverse ? t.inverse : t.forward)[e.index - (e.complex ? t.scaledComplexBase - 12 : 6)];
                GuardedFloats one (static_cast<std::size_t> (count)), two (static_cast<std::size_t> (count)), base (static_cast<std::size_t> (count));
                plain.plain (src.get(), base.get());
                slot.scaled (src.get(), one.get(), 1.0f);
                slot.scaled (src.get(), two.get(), 2.0f);
                EXPECT_TRUE (bitwiseEqual (one.get(), base.get(), static_cast<std::size_t> (count))) << "scale 1, entry " << e.index;
                // Doubling a float is exact short of overflow, so equality can be demanded here,
                // where a factor such as 0.375 could round.
                for (int i = 0; i < count; ++i) EXPECT_EQ (two[std::size_t (i)], 2.0f * base[std::size_t (i)]) << e.index;
            }
        }
}

// Complex orders 0 to 3 keep their place in the index scheme, so their slots exist but hold null
// in both members, for example 12 to 15 and 19 to 22 in the AVX tables.
TEST (FftKernels, UnprovidedComplexOrdersAreNull)
{
    for (const KernelTables& t : allTables)
        for (const auto* table : { t.forward, t.inverse })
            for (int c = 0; c <= 3; ++c)
                for (int i : { 12 + c, t.scaledComplexBase + c })
                    EXPECT_TRUE (table[i].plain == nullptr && table[i].scaled == nullptr) << t.name << " " << i;
}

// Compares function addresses, not results: both SSE tables must point to the same functions, and
// their null slots must match too.
TEST (FftKernels, SseTablesHoldTheSameKernelsAtEveryLevel)
{
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ (simd::sse3::realFftForwardKernels[i].plain, simd::sse42::realFftForwardKernels[i].plain) << i;
        EXPECT_EQ (simd::sse3::realFftForwardKernels[i].scaled, simd::sse42::realFftForwardKernels[i].scaled) << i;
        EXPECT_EQ (simd::sse3::realFftInverseKernels[i].plain, simd::sse42::realFftInverseKernels[i].plain) << i;
        EXPECT_EQ (simd::sse3::realFftInverseKernels[i].scaled, simd::sse42::realFftInverseKernels[i].scaled) << i;
    }
    EXPECT_EQ (simd::sse3::realFftForwardKernels[0].plain, &simd::avx::realFftOrder0);
}

/// The examples every SSE table must reproduce exactly.
TEST (FftKernels, SseTableExamples)
{
    for (const KernelTables& t : allTables)
    {
        if (t.entries != 24) continue;
        SCOPED_TRACE (t.name);
        float out[8];
        const float three[1] = { 3 };
        for (const auto* table : { t.forward, t.inverse })
        {
            table[0].plain (three, out);
            EXPECT_EQ (out[0], 3.0f);
            table[6].scaled (three, out, 0.5f);
            EXPECT_EQ (out[0], 1.5f);
            const float pair[2] = { 3, 5 }, back[2] = { 8, -2 };
            // Order 1 is its own inverse up to a factor of 2: {3, 5} gives {3 + 5, 3 - 5} = {8,
            // -2}, and that gives {6, 10}. The same values therefore hold for both directions.
            table[1].plain (pair, out);
            EXPECT_EQ (std::vector<float> (out, out + 2), (std::vector<float> { 8, -2 }));
            table[1].plain (back, out);
            EXPECT_EQ (std::vector<float> (out, out + 2), (std::vector<float> { 6, 10 }));
        }
        // Packed order is DC, Nyquist, then bin 1: 1 + 2 + 3 + 4 = 10, 1 - 2 + 3 - 4 = -2, and (1
        // - 3) - i(2 - 4) = -2 + 2i. The unscaled inverse returns four times the ramp.
        const float ramp[4] = { 1, 2, 3, 4 }, spectrum[4] = { 10, -2, -2, 2 };
        t.forward[2].plain (ramp, out);
        EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 10, -2, -2, 2 }));
        t.inverse[2].plain (spectrum, out);
        EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 4, 8, 12, 16 }));

        // A one at sample 1 turns bin k into e^(-2 pi i k / 8), so the DC value is 1 and the
        // Nyquist value is -1.
        const float impulse8[8] = { 0, 1, 0, 0, 0, 0, 0, 0 };
        t.forward[3].plain (impulse8, out);
        EXPECT_EQ (out[0], 1.0f);
        EXPECT_EQ (out[1], -1.0f);
        for (int k = 1; k <= 3; ++k)
        {
            EXPECT_NEAR (out[2 * k], std::cos (2 * M_PI * k / 8), 1e-7) << k;
            EXPECT_NEAR (out[2 * k + 1], -std::sin (2 * M_PI * k / 8), 1e-7) << k;
        }
        float impulse16[32] = {}, bins[32];
        // Index 2 is the real part of point 1 in the interleaved data. Slot 16 is the plain
        // complex order 4, whose 16 bins are stored unpacked, so the check starts at k = 0; only
        // the sine's sign differs between directions.
        impulse16[2] = 1;
        for (const bool inverse : { false, true })
        {
            (inverse ? t.inverse : t.forward)[16].plain (impulse16, bins);
            for (int k = 0; k < 16; ++k)
            {
                EXPECT_NEAR (bins[2 * k], std::cos (2 * M_PI * k / 16), 1e-7) << k;
                EXPECT_NEAR (bins[2 * k + 1], (inverse ? 1 : -1) * std::sin (2 * M_PI * k / 16), 1e-7) << k;
            }
        }
    }
}

TEST (FftKernels, SmallExamples)
{
    float out[4];
    const float impulse0[4] = { 1, 0, 0, 0 }, impulse1[4] = { 0, 1, 0, 0 };
    simd::avx::realFftForwardOrder2 (impulse0, out);
    EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 1, 1, 1, 0 }));
    simd::avx::realFftForwardOrder2 (impulse1, out);
    EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 1, -1, 0, -1 }));
    const float pair[2] = { 3, 5 };
    simd::avx::realFftOrder1 (pair, out);
    EXPECT_EQ (out[0], 8.0f);
    EXPECT_EQ (out[1], -2.0f);
    simd::avx::realFftOrder0Scaled (pair, out, 0.5f);
    EXPECT_EQ (out[0], 1.5f);
}

TEST (FftKernels, RoundTripGivesSizeTimesInput)
{
    for (int k = 1; k <= 5; ++k)
    {
        const int N = 1 << k;
        std::vector<float> x (static_cast<std::size_t> (N)), X (static_cast<std::size_t> (N)), y (static_cast<std::size_t> (N));
        fillRandom (x.data(), x.size(), unsigned (k));
        simd::avx::realFftForwardKernels[k].plain (x.data(), X.data());
        simd::avx::realFftInverseKernels[k].plain (X.data(), y.data());
        // Neither plain direction normalises, so the result is N times the input, and the
        // tolerance grows with N, to 32e-5 at order 5.
        for (int i = 0; i < N; ++i) EXPECT_NEAR (y[std::size_t (i)], float (N) * x[std::size_t (i)], 1e-5f * float (N));
    }
}
} // namespace
