/*
 * Turns one frame of samples into pitch, voicing and level, carrying a short pitch history from
 * frame to frame. The stages of analyseFrame run in a fixed order because they communicate through
 * member buffers: the magnitude spectrum is blended with its autocorrelation, and that blend feeds
 * three candidate searches. The lag search also clears the blend's low bins, so it has to precede
 * the other two. createPTAnalysis checks the sizes that the later arithmetic relies on, and init
 * must allocate the buffers before a frame is analysed.
 */
#include "engine/stretch/psola/CPTAnalysisNew.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace
{
// Floors denominators that are 0 on silent or constant frames.
constexpr float tiny = 1e-30f;

bool powerOfTwo (int n) { return n > 0 && (n & (n - 1)) == 0; }

// Index of the first largest value of v[from, to); -1 when the range is empty or, with
// positiveOnly, when no value is above 0.
int firstMaximum (const float* v, int from, int to, bool positiveOnly)
{
    int best = -1;
    // The very low start lets a negative value win, which harmonicSum needs since its penalties
    // can push sums below 0. The strict comparison keeps the first of equal values and passes over
    // NaN.
    float bestValue = positiveOnly ? 0.0f : -1e38f;
    for (int k = from; k < to; ++k)
        if (v[k] > bestValue)
        {
            bestValue = v[k];
            best = k;
        }
    return best;
}
} // namespace

// The bin limits scale with the FFT size: n = 2048 gives lowestBin 11 and harmonicStart 7. Integer
// division makes harmonicStart 0 for n = 256 or less, hence the clamps to 1 in harmonicSum.
CPTAnalysisNew::CPTAnalysisNew (int rate, int n, int w)
    : sampleRate (rate), fftSize (n), window (w), lowestBin (n * 44 / 8192), harmonicStart (n * 28 / 8192)
{
}

CPTAnalysisNew::~CPTAnalysisNew()
{
    const auto& vk = VectorKernelTable::get();
    for (float** p : { &hann, &spectrum, &sum, &work, &product, &blend })
        vk.freeAndNull (reinterpret_cast<void**> (p));
    if (fft != nullptr)
        fftTable->destroyFFT (&fft);
    if (fftInverse != nullptr)
        fftTable->destroyFFT (&fftInverse);
}

void CPTAnalysisNew::init()
{
    const auto& vk = VectorKernelTable::get();
    hann = vk.allocFloats (window);
    for (int i = 0; i < window; ++i)
        hann[i] = static_cast<float> ((1.0 - std::cos (2.0 * 3.14159265358979323846 * i / (window - 1))) / 2.0);
    for (float** p : { &spectrum, &sum, &work, &blend })
        *p = vk.allocZeroed (fftSize);
    product = vk.allocZeroed (fftSize / 2);
    // Set before the FFT objects are created, so that the destructor can release the first one if
    // creating the second fails.
    fftTable = &vk;
    if (vk.createFFT (&fft, fftSize, 1, 0) != EngineStatus::Ok || vk.createFFT (&fftInverse, fftSize, 1, 0) != EngineStatus::Ok)
        throw std::bad_alloc();
}

void CPTAnalysisNew::reset()
{
    const auto& vk = VectorKernelTable::get();
    for (float* p : { spectrum, sum, work, blend })
        vk.zero (p, fftSize);
    vk.zero (product, fftSize / 2);
    std::fill (std::begin (candidates), std::end (candidates), 0);
    std::fill (std::begin (previousCandidates), std::end (previousCandidates), 0);
    std::fill (std::begin (history), std::end (history), 0.0f);
    latest = previousReported = 0.0f;
    ratio = 1.0f;
    uncertainty = level = previousLevel = levelChange = 0.0f;
    octaveFlag = false;
}

void CPTAnalysisNew::computeSpectrum (const float* frame)
{
    double energy = 0.0;
    for (int i = 0; i < window; ++i)
        energy += std::max (frame[i] * frame[i], 1e-24f);
    level = static_cast<float> (std::sqrt (energy / window));
    // The level is at least about 1e-12 thanks to the floor on each sample. A doubled level gives
    // 0.5, a halved one -1, and the first frame after reset gives 1.
    levelChange = (level - previousLevel) / (level + 1e-32f);
    previousLevel = level;

    const auto& vk = VectorKernelTable::get();
    for (int i = 0; i < window; ++i)
        work[i] = frame[i] * hann[i];
    vk.zero (work + window, fftSize - window);
    fft->forward (work, work);
    vk.magnitude (spectrum, work, fftSize / 2);
}

// B: a quarter of the normalised spectrum plus the normalised autocorrelation, across
// frequency, of its peak-picked copy.
void CPTAnalysisNew::blendWithAutocorrelation()
{
    const auto& vk = VectorKernelTable::get();
    const int half = fftSize / 2;
    // For fftSize 2048, g is 6 and h is 37: between them only local peaks and their four
    // neighbours each side survive, and from bin 33 up everything is copied. The minimum of 6
    // keeps k - 4 inside the buffer.
    const int g = std::max (6, fftSize * 25 / 11025);
    const int h = fftSize * 200 / 11025;

    float* picked = work;
    vk.zero (picked, fftSize);
    for (int k = 0; k < g; ++k)
        picked[k] = 1e-25f;
    for (int k = g; k < h && k + 1 < half; ++k)
        if (spectrum[k] > spectrum[k - 1] && spectrum[k] >= spectrum[k + 1])
            for (int j = k - 4; j <= std::min (half - 1, k + 4); ++j)
                picked[j] = spectrum[j];
    for (int k = std::max (0, h - 4); k < half; ++k)
        picked[k] = spectrum[k];

    // Autocorrelation by way of the power spectrum: transform, square the magnitudes, transform
    // back. Only the lower half of the buffer holds data, and the zeros above it keep lags below
    // fftSize / 2 from wrapping round.
    fftInverse->forward (picked, picked);
    // Bins 0 to N/2 - 1 only: the Nyquist slot is left out (it moves A by about 1e-5 of A[0]).
    picked[0] *= picked[0];
    picked[1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        const float re = picked[2 * k], im = picked[2 * k + 1];
        picked[2 * k] = re * re + im * im;
        picked[2 * k + 1] = 0.0f;
    }
    fftInverse->inverse (picked, picked);

    // Both maxima skip index 0, because lag 0 of an autocorrelation is its total energy and would
    // dwarf the other lags.
    float peak = 0.0f, peakA = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        peak = std::max (peak, spectrum[k]);
        peakA = std::max (peakA, picked[k]);
    }
    vk.multiplyConstInPlace (spectrum, 1.0f / std::max (peak, tiny), half);
    const float scaleA = 1.0f / std::max (peakA, tiny);
    for (int k = 0; k < half; ++k)
        blend[k] = 0.25f * spectrum[k] + picked[k] * scaleA;
    // harmonicSum reads multiples up to fftSize - 1, so harmonics past the half spectrum must
    // count as 0.
    vk.zero (blend + half, fftSize - half);
}

int CPTAnalysisNew::autocorrelationLag()
{
    // The first local minimum marks the end of the lobe around lag 0; without one, only the fixed
    // lower limit applies.
    int minimum = 0;
    for (int k = 2; k < fftSize / 8; ++k)
        if (blend[k] < blend[k - 1] && blend[k] <= blend[k + 1])
        {
            minimum = k;
            break;
        }
    const int lowest = std::max (fftSize * 25 / 11025, minimum);
    // This clearing outlasts the search: harmonicProduct and harmonicSum then see no energy in
    // these bins.
    std::fill (blend, blend + lowest, 0.0f);
    return std::max (0, firstMaximum (blend, lowest, fftSize / 4, true));
}

int CPTAnalysisNew::harmonicProduct()
{
    const int half = fftSize / 2;
    // The 0.15 offset keeps one missing harmonic from cancelling a candidate. With the blend at 1
    // on q, 2q and 3q the product is about 0.44; with only q present it is still 0.0075.
    auto factor = [&] (int q, int i) {
        const long long index = static_cast<long long> (i) * q;
        return index > half ? 0.15f / static_cast<float> (i) : (blend[index] + 0.15f) / static_cast<float> (i);
    };
    for (int q = 0; q < half; ++q)
        product[q] = 2.0f * blend[q] * factor (q, 2) * factor (q, 3);
    return std::max (0, firstMaximum (product, 0, half, false));
}

int CPTAnalysisNew::harmonicSum()
{
    const int end = fftSize * 4000 / 11025;
    std::fill (sum, sum + fftSize, 0.0f);
    for (int c = std::max (1, harmonicStart); c < end; ++c)
    {
        // For fftSize 2048, bin 7 averages nine harmonics but bin 742 only two, so the sum is
        // divided by n to keep them comparable.
        const int n = std::min (9, (fftSize - 1) / c);
        if (n < 1)
            break;
        float s = 0.0f;
        for (int k = 1; k <= n; ++k)
            s += blend[k * c] * 31.0f / (30.0f + k);
        // Energy at one half, two thirds or one third of c suggests that c is a multiple of the
        // real fundamental. For c = 100 the penalised bins are 50, 66 and 33.
        s -= 0.25f * blend[static_cast<int> (0.5 * c)] + 0.1f * blend[static_cast<int> (0.6666 * c)]
             + 0.1f * blend[static_cast<int> (0.3333 * c)];
        sum[c] = s / static_cast<float> (n);
    }
    return std::max (0, firstMaximum (sum, std::max (1, harmonicStart), end, false));
}

float CPTAnalysisNew::uncertaintyAt (const float* harmonicProduct, int a, int fftSize)
{
    const int half = fftSize / 2;
    const int span = fftSize * 25 / 11025;
    if (a <= 0 || a >= half)
        return 2.0f;
    // The width is measured where the product falls below a quarter of the peak. With fftSize
    // 2048, a = 80 and edges at 78 and 82, it is 4 / 10 = 0.4.
    const float floorValue = 0.25f * harmonicProduct[a];
    int lower = a, upper = a;
    while (lower > 0 && harmonicProduct[lower] >= floorValue)
        --lower;
    while (upper < half - 1 && harmonicProduct[upper] >= floorValue)
        ++upper;
    const float width = static_cast<float> (upper - lower) / static_cast<float> (std::max (a / 8, span));

    // Peak against the geometric mean of its neighbourhood, weighted by its height: a sharp,
    // strong peak is sure, a sharp but weak one is not.
    const int from = std::max (1, a - span), to = std::min (half, a + span);
    double logSum = 0.0;
    for (int k = from; k < to; ++k)
        logSum += std::log (std::max (static_cast<double> (harmonicProduct[k]), 1e-30));
    const double geometricMean = std::exp (logSum / std::max (1, to - from));
    // Squaring the peak brings in its height: 0.44 over a mean of 0.05 gives 3.9, capped at 2, so
    // only the width remains; 0.0075 over 0.001 gives 0.06 and leaves almost the full 2.
    const double r = static_cast<double> (harmonicProduct[a]) * harmonicProduct[a] / std::max (geometricMean, 1e-30);
    return width + 2.0f - static_cast<float> (std::min (2.0, r));
}

float CPTAnalysisNew::harmonicRatio (int a, float previousF0) const
{
    const float f = binToHz (a);
    // An uncertain candidate far from the previous pitch gets the neutral ratio 1, or 0 dB. For f
    // = 200 Hz, a previous pitch from 150 to 266 Hz counts as near.
    if (a <= 0 || (uncertainty > 1.0f && previousF0 > 0.0f && (previousF0 < 0.75f * f || previousF0 > 1.33f * f)))
        return 1.0f;
    if (level * level <= 1e-7f)
        return 1.0f;
    const int half = fftSize / 2;
    double mean = 0.0;
    for (int k = a; k < half; ++k)
        mean += spectrum[k];
    mean /= std::max (1, half - a);
    double h = 0.0;
    int count = 0;
    // With fftSize 2048 and a = 40 this averages the 12 bins 40 to 480. A candidate at or above
    // fftSize / 4 has none, and the final floor then keeps the caller's log10 finite at -300 dB.
    for (int k = a; k < fftSize / 4; k += a, ++count)
        h += spectrum[k];
    const double r = h / (std::max (mean, 1e-30) * std::max (count, 1));
    return static_cast<float> (std::max (r, 1e-30));
}

float CPTAnalysisNew::refineAt (const float* magnitude, int a, int fftSize)
{
    if (a < 1 || a + 1 >= fftSize / 2)
        return 1.0f;
    const double y0 = magnitude[a - 1], y1 = magnitude[a], y2 = magnitude[a + 1];
    // Walk up the parabola from bin a - 1 (which always counts, even where the spectrum is 0)
    // and stop at its top.
    double previous = -1.0;
    for (int x = 0; x <= 60; ++x)
    {
        // Lagrange form through the three bins, with x in thirtieths: it equals y0 at 0, y1 at 30
        // and y2 at 60. Values 0, 1, 1 peak at x = 45, so 1.5 is returned.
        const double v = y0 * (x - 30) * (x - 60) / 1800.0 - y1 * x * (x - 60) / 900.0 + y2 * x * (x - 30) / 1800.0;
        if (x > 0 && ! (v > previous))
            return (x - 1) / 30.0f;
        previous = v;
    }
    // Still rising at the last bin: the peak lies at (or past) that end.
    return 2.0f;
}

void CPTAnalysisNew::pushHistory (float previousF0)
{
    // Shifts from the old end so that no entry is overwritten before it is copied. A pitch waits
    // in latest for one push before it enters history.
    for (int i = historyLength - 1; i > 0; --i)
        history[i] = history[i - 1];
    history[0] = latest;
    latest = previousF0;
}

void CPTAnalysisNew::analyseFrame (float* frame, PitchTrackResult& result)
{
    const float previousF0 = result.f0;
    computeSpectrum (frame);
    blendWithAutocorrelation();
    const int lag = autocorrelationLag();
    int a = harmonicProduct();
    const int d = harmonicSum();

    // An upward jump of about an octave against the recent history falls back to the
    // harmonic sum's candidate when that sits near half the product's.
    const float b = previousReported, c = history[0];
    // c + b is twice the average of two earlier pitches: with both at 100 Hz, anything above 180
    // Hz is suspect. The flag repeats the check on the frame after a correction, even without a
    // new jump.
    if (b > 0.0f && c > 0.0f && (binToHz (a) > 0.9f * (c + b) || octaveFlag))
    {
        octaveFlag = false;
        // Accepts d from 0.35 to 0.65 of a; for a = 40 that is bins 14 to 26.
        if (d > lowestBin && std::abs (a - 2 * d) <= 0.3f * a)
        {
            octaveFlag = true;
            a = d;
        }
    }

    // Stored before harmonicRatio runs, since that reads the member, and measured at the bin left
    // after the octave check.
    uncertainty = uncertaintyAt (product, a, fftSize);
    ratio = harmonicRatio (a, previousF0);
    float voicing = 10.0f * std::log10 (ratio);
    const float f = binToHz (a);
    const bool unvoiced = (voicing < 3.5f && f < 160.0f) || (voicing < voicingThresholdHigh && f >= 160.0f);
    float f0 = 0.0f;
    if (unvoiced)
    {
        // When the candidate is over 20 % away from the previous pitch, an older pitch from the
        // history is used instead. At 11025 Hz and fftSize 2048, 110 Hz becomes bin 20; an empty
        // entry gives bin 0 and a pitch of 0.
        if (std::fabs (previousF0 - f) > 0.2f * f)
            a = static_cast<int> (fftSize * history[5] / static_cast<float> (sampleRate) + 0.5f);
        f0 = a > 0 ? binToHz (a - 1 + refineAt (spectrum, a, fftSize)) : 0.0f;
        voicing = 0.0f;
    }
    else
    {
        // Only voiced frames enter the history. Bin 0 cannot get here: its ratio of 1 gives 0 dB
        // at 0 Hz, which is unvoiced.
        pushHistory (previousF0);
        f0 = binToHz (a - 1 + refineAt (spectrum, a, fftSize));
    }

    std::copy (std::begin (candidates), std::end (candidates), std::begin (previousCandidates));
    // Holds the bin finally used, which may come from the harmonic sum or the history rather than
    // the product.
    candidates[0] = a;
    candidates[1] = lag;
    candidates[2] = d;
    previousReported = f0;
    result = { f0, voicing, level, levelChange, uncertainty };
}

EngineStatus createPTAnalysis (CPTAnalysisNew** out, int sampleRate, int fftSize, int window)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    // A window of at least 4 keeps the Hann divisor window - 1 above 0, and one no longer than the
    // FFT keeps the zero padding length from going negative.
    if (sampleRate < 1 || ! powerOfTwo (fftSize) || fftSize < 64 || window < 4 || window > fftSize)
        return EngineStatus::InvalidArgument;
    initVectorLibrary (-1);
    return constructAndInit<CPTAnalysisNew> (out, sampleRate, fftSize, window);
}
