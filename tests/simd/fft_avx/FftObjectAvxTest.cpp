// The AVX level's FFT object over the AVX real-FFT build: round trips at the engine's sizes,
// agreement with the generic object, and ownership of its own class.
#include "FftTestSupport.h"
#include "engine/foundation/CtvkfFFTGen.h"
#include "engine/foundation/CtvkfFFTKernels.h"

using namespace ffttest;

namespace
{
// Drives the FFT objects of four instruction-set levels through create, forward, inverse and
// destroy, with the generic object's spectrum as the yardstick. The parameterised test takes a
// matching creator and destroyer from Level and hands each object to an Owned, which frees it even
// when a fatal assertion leaves the test early. The remaining tests call the functions directly,
// checking which destroyer accepts which object and one spectrum known in advance.
struct Owned
{
    CtvkfFFT_If* fft = nullptr;
    EngineStatus (*destroy) (CtvkfFFT_If**);
    ~Owned()
    {
        if (fft != nullptr) destroy (&fft);
    }
};

using Factory = EngineStatus (*) (CtvkfFFT_If**, int, int, int);
struct Level
{
    const char* name;
    Factory create;
    EngineStatus (*destroy) (CtvkfFFT_If**);
};

class FftObjectLevels : public ::testing::TestWithParam<Level>
{
};

TEST_P (FftObjectLevels, RoundTripsAndMatchesTheGenericObjectAtTheEngineSizes)
{
    const Level level = GetParam();
    for (int order = 8; order <= 19; ++order)
        for (const int zeroPad : { 1, 2, 4 })
        {
            const int N = 1 << order, frame = N / zeroPad;
            // Orders 9, 12, 15 and 18 run with window 2, the others with 0.
            const int window = order % 3 == 0 ? 2 : 0;
            Owned avx { nullptr, level.destroy }, gen { nullptr, destroyFFTGen };
            ASSERT_EQ (level.create (&avx.fft, frame, zeroPad, window), EngineStatus::Ok);
            ASSERT_EQ (createFFTGen (&gen.fft, frame, zeroPad, window), EngineStatus::Ok);
            // The samples after frame stay zero as the padding, and the 9s in y mark places the
            // inverse must not touch.
            std::vector<float> x (static_cast<std::size_t> (N)), X (x.size()), G (x.size()), y (x.size(), 9.0f);
            fillRandom (x.data(), static_cast<std::size_t> (frame), unsigned (order));
            const std::vector<float> original (x);
            avx.fft->forward (X.data(), x.data());
            gen.fft->forward (G.data(), x.data());
            EXPECT_EQ (x, original) << "src unchanged";
            std::vector<double> g (G.begin(), G.end());
            EXPECT_LE (compare (X.data(), g).relativeRms, 1e-6) << "order " << order;

            if (window != 0) continue; // the round trip returns the windowed frame
            avx.fft->inverse (y.data(), X.data());
            std::vector<double> expect (static_cast<std::size_t> (frame));
            // The gain is the padded size N, not the frame: order 10 with zero pad 4 has a frame
            // of 256 and returns 1024 times the input.
            for (int i = 0; i < frame; ++i) expect[std::size_t (i)] = double (x[std::size_t (i)]) * N;
            EXPECT_LE (compare (y.data(), expect).relativeRms, 1e-6) << "order " << order << " zero pad " << zeroPad;
            if (frame < N)
            {
                EXPECT_EQ (y[static_cast<std::size_t> (frame)], 9.0f) << "only the frame is written";
            }
        }
}

// GoogleTest builds the test names from the last argument, so each Level needs a distinct name of
// letters and digits.
INSTANTIATE_TEST_SUITE_P (Levels, FftObjectLevels,
                          ::testing::Values (Level { "avx", createFFTAVX, destroyFFTAVX }, Level { "sse4", createFFTSSE4, destroyFFTSSE4 },
                                            Level { "sse3", createFFTSSE3, destroyFFTSSE3 }, Level { "sse2", createFFTSSE2, destroyFFTSSE2 }),
                          [] (const ::testing::TestParamInfo<Level>& i) { return std::string (i.param.name); });

TEST (FftObjectAvx, DestroyerTakesOnlyItsOwnClass)
{
    CtvkfFFT_If* gen = nullptr;
    ASSERT_EQ (createFFTGen (&gen, 16, 1, 0), EngineStatus::Ok);
    EXPECT_EQ (destroyFFTAVX (&gen), EngineStatus::InvalidArgument);
    EXPECT_NE (gen, nullptr);
    destroyFFTGen (&gen);
    CtvkfFFT_If* avx = nullptr;
    // A frame of 12 is not a power of two; creation must fail and leave the pointer null, ready
    // for the next create call.
    EXPECT_EQ (createFFTAVX (&avx, 12, 1, 0), EngineStatus::InvalidArgument);
    EXPECT_EQ (avx, nullptr);
    ASSERT_EQ (createFFTAVX (&avx, 8, 1, 0), EngineStatus::Ok);
    // Each refusal must leave the object alive and the pointer set, because the matching destroyer
    // still has to succeed at the end and null it.
    EXPECT_EQ (destroyFFTGen (&avx), EngineStatus::InvalidArgument);
    EXPECT_EQ (destroyFFTSSE4 (&avx), EngineStatus::InvalidArgument);
    EXPECT_EQ (destroyFFTSSE3 (&avx), EngineStatus::InvalidArgument);
    CtvkfFFT_If* sse2 = nullptr;
    ASSERT_EQ (createFFTSSE2 (&sse2, 8, 1, 0), EngineStatus::Ok);
    EXPECT_EQ (destroyFFTSSE3 (&sse2), EngineStatus::InvalidArgument);
    EXPECT_EQ (destroyFFTSSE2 (&sse2), EngineStatus::Ok);
    EXPECT_EQ (destroyFFTAVX (&avx), EngineStatus::Ok);
    EXPECT_EQ (avx, nullptr);
}

TEST (FftObjectAvx, ConstantFrameOfEight)
{
    CtvkfFFT_If* fft = nullptr;
    ASSERT_EQ (createFFTAVX (&fft, 8, 1, 0), EngineStatus::Ok);
    std::vector<float> ones (8, 1.0f), X (8);
    fft->forward (X.data(), ones.data());
    // Eight ones sum to 8 at DC; the other bins cancel, including the Nyquist value in X[1].
    EXPECT_EQ (X[0], 8.0f);
    for (int i = 1; i < 8; ++i) EXPECT_NEAR (X[std::size_t (i)], 0.0f, 1e-6f);
    destroyFFTAVX (&fft);
}
} // namespace
