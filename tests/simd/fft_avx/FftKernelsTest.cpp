// Every kernel-table entry against the contract of its kind and size.
#include "FftTestSupport.h"
#include "simd/fft_avx/FftKernels.h"

using namespace ffttest;

namespace
{
struct Entry
{
    int index;
    bool complex;
    int order; // log2 of the samples (real) or points (complex)
    bool scaled;
};

std::vector<Entry> providedEntries (int scaledComplexBase)
{
    std::vector<Entry> e;
    for (int k = 0; k <= 4; ++k)
    {
        e.push_back ({ k, false, k, false });
        e.push_back ({ 6 + k, false, k, true });
    }
    for (int c = 4; c <= 6; ++c)
    {
        e.push_back ({ 12 + c, true, c, false });
        e.push_back ({ scaledComplexBase + c, true, c, true });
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
        double acc = X[0] + ((n & 1) ? -X[1] : X[1]);
        for (int q = 1; q < N / 2; ++q)
        {
            const double a = 2 * M_PI * q * n / N;
            acc += 2 * (X[2 * q] * std::cos (a) - X[2 * q + 1] * std::sin (a));
        }
        x[std::size_t (n)] = acc;
    }
    if (N == 1) x[0] = X[0];
    return x;
}

TEST (FftKernels, EveryProvidedEntryMeetsItsContract)
{
    for (const bool inverse : { false, true })
        for (const Entry& e : providedEntries (19))
        {
            const simd::FftKernelSlot& slot = (inverse ? simd::avx::realFftInverseKernels : simd::avx::realFftForwardKernels)[e.index];
            ASSERT_TRUE (e.scaled ? slot.scaled != nullptr : slot.plain != nullptr) << e.index;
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
                std::memcpy (buf.get(), src.get(), std::size_t (count) * 4);
                call (slot, e.scaled, buf.get(), buf.get(), scale);
                EXPECT_TRUE (bitwiseEqual (buf.get(), dst.get(), static_cast<std::size_t> (count))) << e.index << " offset " << offset;
                EXPECT_TRUE (buf.guardsIntact());
            }
            if (e.scaled)
            {
                const simd::FftKernelSlot& plain = (inverse ? simd::avx::realFftInverseKernels : simd::avx::realFftForwardKernels)[e.index - (e.complex ? 7 : 6)];
                GuardedFloats one (static_cast<std::size_t> (count)), two (static_cast<std::size_t> (count)), base (static_cast<std::size_t> (count));
                plain.plain (src.get(), base.get());
                slot.scaled (src.get(), one.get(), 1.0f);
                slot.scaled (src.get(), two.get(), 2.0f);
                EXPECT_TRUE (bitwiseEqual (one.get(), base.get(), static_cast<std::size_t> (count))) << "scale 1, entry " << e.index;
                for (int i = 0; i < count; ++i) EXPECT_EQ (two[std::size_t (i)], 2.0f * base[std::size_t (i)]) << e.index;
            }
        }
}

TEST (FftKernels, UnselectedEntriesAreNull)
{
    for (const auto* table : { simd::avx::realFftForwardKernels, simd::avx::realFftInverseKernels })
        for (int i : { 5, 11, 12, 13, 14, 15, 19, 20, 21, 22 })
            EXPECT_TRUE (table[i].plain == nullptr && table[i].scaled == nullptr) << i;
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
    for (int k = 1; k <= 4; ++k)
    {
        const int N = 1 << k;
        std::vector<float> x (static_cast<std::size_t> (N)), X (static_cast<std::size_t> (N)), y (static_cast<std::size_t> (N));
        fillRandom (x.data(), x.size(), unsigned (k));
        simd::avx::realFftForwardKernels[k].plain (x.data(), X.data());
        simd::avx::realFftInverseKernels[k].plain (X.data(), y.data());
        for (int i = 0; i < N; ++i) EXPECT_NEAR (y[std::size_t (i)], float (N) * x[std::size_t (i)], 1e-5f * float (N));
    }
}
} // namespace
