/*
 * Tests the windowed, zero-padded real FFT objects made and destroyed through the kernel table.
 * createFFT takes a frame length, a padding factor and a window type; forward turns one frame into
 * a packed spectrum of frame length times padding floats, and inverse turns that back into one
 * frame, scaled by the transform size. Results are compared with a double-precision DFT and with
 * window formulas written out here. The library must be initialised before the table is used,
 * which the table() helper sees to.
 */
#include "engine/foundation/CtvkfFFTGen.h"
#include "engine/foundation/VectorKernelTable.h"
#include "support/AllocationProbe.h"
#include "support/RandomFloats.h"
#include "support/ReferenceDft.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace
{
// Initialises on each call, so a test can run alone or in any order.
const VectorKernelTable& table()
{
    initVectorLibrary (VectorLibraryLevel::Best);
    return VectorKernelTable::get();
}

struct FftHolder
{
    CtvkfFFT_If* fft = nullptr;
    // destroyFFT answers a null handle with InvalidArgument, so a holder whose create failed skips
    // the call.
    ~FftHolder()
    {
        if (fft != nullptr)
            table().destroyFFT (&fft);
    }
};

// The window formulas in double precision.
double referenceWindow (int type, int i, int length)
{
    const double L = length;
    switch (type)
    {
        case 0: return 1.0;
        // Counting from i + 1 over L + 1 keeps both ends above zero: at length 4 the first value
        // is sin(pi / 5), about 0.588. Types 3 and 4 count from i over L - 1 instead, so their end
        // points fall on the first and last samples.
        case 1: return std::sin ((i + 1) * M_PI / (L + 1));
        case 2: return 0.5 * (1.0 - std::cos ((i + 1) * 2 * M_PI / (L + 1)));
        case 3: return 0.54 - 0.46 * std::cos (2 * M_PI * i / (L - 1));
        case 4: return 0.42 - 0.5 * std::cos (2 * M_PI * i / (L - 1)) + 0.08 * std::cos (4 * M_PI * i / (L - 1));
        case 5:
        case 6:
        {
            // The second half mirrors the first, and v reduces to j / a. At length 4, a is 1.5 and
            // the window is 0, 2/3, 2/3, 0; type 6 squares that to 0, 4/9, 4/9, 0.
            const int j = i < length / 2 ? i : length - 1 - i;
            const double a = (L - 1) / 2.0;
            const double v = 1.0 - (a - j) / a;
            return type == 5 ? v : v * v;
        }
        // Type 7 ends up here: it is an accepted type whose window is all zeros.
        default: return 0.0;
    }
}

// Another implementation of the interface. It gives the tests a valid pointer that createFFT must
// overwrite and that destroyFFTGen must refuse to take.
class ForeignFft final : public CtvkfFFT_If
{
public:
    void forward (float*, const float*) override {}
    void inverse (float*, const float*) override {}
    int initTables() override { return 0; }
    void freeTables() override {}
    int init() override { return 0; }
    int getFftSize() const override { return 8; }
    int getFrameLength() const override { return 8; }
    int getWindowType() const override { return 0; }
};
} // namespace

TEST (FftObjects, CreateRefusesBadArguments)
{
    struct Case
    {
        int frameLength, zeroPad, window;
    };
    // Frame length 2 is below the smallest working size of 4, 12 and 3 are not powers of two, and
    // window types stop at 7. In the last two cases both factors are powers of two but the product
    // is too large: 2^30 is refused as well, and 2^60 would not fit an int.
    const Case bad[] = { { 2, 1, 0 },   { 12, 1, 0 },        { 512, 3, 0 },      { 0, 1, 0 },
                         { -4, 1, 0 },  { 512, 0, 0 },       { 512, -2, 0 },     { 512, 1, 8 },
                         { 512, 1, -1 }, { 1 << 20, 1 << 10, 0 }, { 1 << 30, 1 << 30, 0 } };
    for (const Case& c : bad)
    {
        ForeignFft placeholder;
        CtvkfFFT_If* fft = &placeholder; // must be reset to null
        EXPECT_EQ (table().createFFT (&fft, c.frameLength, c.zeroPad, c.window), EngineStatus::InvalidArgument)
            << c.frameLength << " x " << c.zeroPad << " window " << c.window;
        EXPECT_EQ (fft, nullptr);
    }
    EXPECT_EQ (table().createFFT (nullptr, 8, 1, 0), EngineStatus::InvalidArgument);
}

TEST (FftObjects, ZeroPaddedHannFrame)
{
    FftHolder h;
    ASSERT_EQ (table().createFFT (&h.fft, 512, 2, 2), EngineStatus::Ok);
    EXPECT_EQ (h.fft->getFftSize(), 1024);
    EXPECT_EQ (h.fft->getFrameLength(), 512);

    // forward reads exactly frameLength samples (ASan guards the end of the frame) and
    // equals the DFT of the windowed, zero-padded frame.
    const auto frame = randomFloats (512, 3);
    std::unique_ptr<float[]> exact (new float[512]);
    std::copy (frame.begin(), frame.end(), exact.get());
    std::vector<float> spectrum (1024);
    h.fft->forward (spectrum.data(), exact.get());
    std::vector<double> windowed (1024, 0.0);
    // The window is rounded to float before the product is taken in double, as the object works
    // with float window values. This leaves mainly the transform's own error to be measured.
    for (int i = 0; i < 512; ++i)
        windowed[i] = frame[i] * static_cast<double> (static_cast<float> (referenceWindow (2, i, 512)));
    const auto expected = reference::packed (reference::fastDft (windowed));
    EXPECT_LT (reference::relativeRmsError (spectrum, expected), 1e-6);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (exact[i], frame[i]) << "src must not change";
}

TEST (FftObjects, ConstantFrameGivesOnlyADcBin)
{
    FftHolder h;
    ASSERT_EQ (table().createFFT (&h.fft, 8, 1, 0), EngineStatus::Ok);
    // The output starts at -1, so the expected zeros must really be written. Sums of ones are
    // exact in float, which allows an exact comparison.
    std::vector<float> ones (8, 1.0f), out (8, -1.0f);
    h.fft->forward (out.data(), ones.data());
    EXPECT_EQ (out, (std::vector<float> { 8, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST (FftObjects, InverseOfForwardGivesNTimesTheFrame)
{
    for (int order = 2; order <= 13; ++order)
        for (int zeroPad : { 1, 4 })
        {
            const int length = 1 << order;
            FftHolder h;
            // Window 0 is all ones. With another window the inverse would return the windowed
            // frame, and the comparison with the plain frame would fail.
            ASSERT_EQ (table().createFFT (&h.fft, length, zeroPad, 0), EngineStatus::Ok);
            // The scale is the padded size, not the frame length: a frame of 4 with padding 4
            // comes back multiplied by 16.
            const int n = length * zeroPad;
            const auto frame = randomFloats (length, static_cast<unsigned> (order));
            std::vector<float> spectrum (static_cast<std::size_t> (n));
            h.fft->forward (spectrum.data(), frame.data());
            const std::vector<float> kept = spectrum;
            std::vector<float> back (static_cast<std::size_t> (length) + 1, 42.0f);
            h.fft->inverse (back.data(), spectrum.data());
            EXPECT_EQ (spectrum, kept) << "src of inverse must not change";
            EXPECT_EQ (back[length], 42.0f) << "inverse writes frameLength samples";
            std::vector<double> scaled (frame.begin(), frame.end());
            for (double& v : scaled)
                v *= n;
            EXPECT_LT (reference::relativeRmsError (back, scaled), 1e-6) << length << " x " << zeroPad;

            // In place, dst == src holding N floats.
            std::vector<float> inPlace (static_cast<std::size_t> (n), 0.0f);
            std::copy (frame.begin(), frame.end(), inPlace.begin());
            h.fft->forward (inPlace.data(), inPlace.data());
            // Working in place must give the same values as the separate-buffer run, not just
            // close ones.
            EXPECT_EQ (inPlace, kept);
            h.fft->inverse (inPlace.data(), inPlace.data());
            EXPECT_LT (reference::relativeRmsError (inPlace, scaled), 1e-6);
        }
}

TEST (FftObjects, WindowsMatchADoublePrecisionReference)
{
    for (int type = 0; type <= 7; ++type)
        for (int length : { 4, 8, 64, 1024, 4096 })
        {
            // -5 lies outside the range of these windows, so an element left unwritten fails the
            // comparison.
            std::vector<float> w (static_cast<std::size_t> (length), -5.0f);
            makeWindow (w.data(), length, type);
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (w[i], referenceWindow (type, i, length), 2e-6)
                    << "type " << type << " length " << length << " i " << i;
            if (type == 5 || type == 6)
            {
                EXPECT_EQ (w[0], 0.0f);
            }
            if (type == 1 || type == 2)
            {
                EXPECT_GT (w[0], 0.0f);
            }
        }
}

TEST (FftObjects, DestroyOnlyTakesItsOwnClass)
{
    CtvkfFFT_If* nothing = nullptr;
    EXPECT_EQ (table().destroyFFT (&nothing), EngineStatus::InvalidArgument);
    EXPECT_EQ (table().destroyFFT (nullptr), EngineStatus::InvalidArgument);

    std::unique_ptr<ForeignFft> foreign (new ForeignFft);
    CtvkfFFT_If* other = foreign.get();
    // destroyFFTGen has to recognise its own class before it deletes anything. The unique_ptr
    // still owns this object, so deleting it here would free it twice, and the refused handle must
    // stay unchanged.
    EXPECT_EQ (destroyFFTGen (&other), EngineStatus::InvalidArgument);
    EXPECT_EQ (other, foreign.get());

    CtvkfFFT_If* fft = nullptr;
    ASSERT_EQ (table().createFFT (&fft, 16, 1, 3), EngineStatus::Ok);
    EXPECT_EQ (table().destroyFFT (&fft), EngineStatus::Ok);
    EXPECT_EQ (fft, nullptr);
}

TEST (FftObjects, EveryFailingAllocationOfCreateLeaksNothing)
{
    // Sets up the library before the first probe exists, so nothing done there is counted or made
    // to fail.
    table();
    for (int k = 1;; ++k)
    {
        AllocationProbe probe (k);
        CtvkfFFT_If* fft = nullptr;
        bool failed = false;
        try
        {
            EXPECT_EQ (table().createFFT (&fft, 64, 2, 4), EngineStatus::Ok);
        }
        catch (const std::bad_alloc&)
        {
            failed = true;
            // A create that throws must leave the caller's pointer null; otherwise the clean-up
            // below would destroy an object that was never finished.
            EXPECT_EQ (fft, nullptr);
        }
        if (fft != nullptr)
            table().destroyFFT (&fft);
        EXPECT_EQ (probe.liveBlocks(), 0) << "failing call " << k;
        if (! failed)
            break;
    }
}
