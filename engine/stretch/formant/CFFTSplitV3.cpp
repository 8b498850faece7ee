// The formant stage (CFFTSplitV3.h): the frames of the short-time transform, the correction
// applied to each, the split into the full band and the upper band, and the quiet lead of a
// frame in which a sound starts. Which peaks are partials: CFFTSplitV3Partials.cpp; the
// envelope's estimate and its warp: CFFTSplitV3Envelope.cpp.
#include "engine/stretch/formant/CFFTSplitV3.h"
#include "engine/stretch/formant/CPartialPeaks.h"
#include "engine/stretch/formant/CSpectralEnvelopeV3.h"
#include "engine/stretch/cores/SampleGuard.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace
{
// The envelope settles within 0.2 of the natural log (1.7 dB) of every peak, so a formant's
// strongest partial rests on it (the estimator's own e, 8.7 dB, leaves it standing clear);
// starting from the peaks, the tighter threshold costs about one more round.
constexpr float peakThreshold = 0.2f;
// Input samples 40 dB or more under a frame's loudest are quiet, as the vocoder reads a rise out
// of quiet: a faint floor under the silence before a note (54 dB under it) is quiet too, or the
// correction's echo spreads the note over it and the vocoder renders that echo ahead of it.
constexpr float quietShare = 1e-2f;
// A sound that still sounds over the last 1/16 of a frame (1.5 ms at 44.1 kHz, several cycles
// of any note's partials above 700 Hz and a good part of a low one's) goes on past the frame.
constexpr int soundingTailShare = 16;
// Input room in frames when the caller names none: a block of several frames at once.
constexpr int defaultCapacityFrames = 32;
// The window's autocorrelation falls to 0 at a lag of a whole frame; held above this, a lag's
// reading stays finite when divided by it.
constexpr double leastWindowLag = 1e-6;
// 128 cepstral coefficients at 44.1 kHz resolve the spectrum's shape down to about 345 Hz
// (formants, not a voice's partials); other rates keep that resolution in hertz.
constexpr float referenceRate = 44100.0f;
constexpr double defaultOrderAtReference = 128.0;
// The order's share of the frame at most: the lifter (two floats per coefficient in the packed
// layout) then covers no more than half the cepstrum.
constexpr int greatestOrderShare = 4;
// Fewer coefficients (detail coarser than 2.8 kHz at 44.1 kHz) hold no formant.
constexpr int leastLifterLength = 16;
// The upper band's edge rises over half this many bins below the split (at most 1/64 of the
// frame): a ramp, not a wall, so the edge does not ring along the frame.
constexpr int splitRampBins = 16;
constexpr int splitRampShareOfFrame = 64;
// The lowest sample rate the engine takes, and the shortest frame the transform takes.
constexpr int leastSampleRate = 8000;
constexpr int leastFrameLength = 8;
} // namespace

CFFTSplitV3::CFFTSplitV3 (int rate, int ch, float splitHz, int n, int cap)
    : sampleRate (rate), channels (ch), capacity (cap > 0 ? cap : defaultCapacityFrames * n), frameLength (n), hop (n / 2)
{
    initVectorLibrary (-1);
    // The cut-off never passes the Nyquist bin, so the low-band removal stays in the frame.
    cutoffBin = std::min (std::floor (static_cast<float> (n) * splitHz / static_cast<float> (rate)), static_cast<float> (n / 2));
    cutoffBin = std::max (cutoffBin, 0.0f);
}

CFFTSplitV3::~CFFTSplitV3()
{
    const auto& vk = VectorKernelTable::get();
    for (int c = 0; c < channels; ++c)
    {
        vk.freeAndNull (reinterpret_cast<void**> (&input[c]));
        vk.freeAndNull (reinterpret_cast<void**> (&fullBandOla[c]));
        vk.freeAndNull (reinterpret_cast<void**> (&upperBandOla[c]));
    }
    vk.freeAndNull (reinterpret_cast<void**> (&spectrum));
    vk.freeAndNull (reinterpret_cast<void**> (&scratch));
    vk.freeAndNull (reinterpret_cast<void**> (&envelope));
    vk.freeAndNull (reinterpret_cast<void**> (&valleys));
    vk.freeAndNull (reinterpret_cast<void**> (&plainMagnitudes));
    vk.freeAndNull (reinterpret_cast<void**> (&window));
    vk.freeAndNull (reinterpret_cast<void**> (&windowLag));
    if (fft != nullptr)
        fftTable->destroyFFT (&fft);
    delete envelopeEstimator;
    delete partialPeaks;
}

void CFFTSplitV3::init()
{
    const auto& vk = VectorKernelTable::get();
    const int n = frameLength;
    for (int c = 0; c < channels; ++c)
    {
        input[c] = vk.allocZeroed (capacity);
        fullBandOla[c] = vk.allocZeroed (n);
        upperBandOla[c] = vk.allocZeroed (n);
    }
    spectrum = vk.allocZeroed (n);
    scratch = vk.allocZeroed (n);
    envelope = vk.allocZeroed (n);
    valleys = vk.allocZeroed (n);
    plainMagnitudes = vk.allocZeroed (n / 2);
    window = vk.allocFloats (n);
    const double pi = 3.14159265358979323846;
    const double scale = std::sqrt (1.0 / n);
    for (int j = 0; j < n; ++j)
        window[j] = static_cast<float> (scale * std::sin (pi * j / n));
    // The window's autocorrelation relative to lag 0 (what a periodic frame's own reads at a
    // multiple of its period): the sum over j of sin(pi j / n) sin(pi (j + q) / n), in closed form.
    windowLag = vk.allocFloats (n / 2);
    for (int q = 0; q < n / 2; ++q)
    {
        const double lag = ((n - q) * std::cos (pi * q / n) + std::sin (pi * q / n) / std::tan (pi / n)) / n;
        windowLag[q] = static_cast<float> (std::max (lag, leastWindowLag));
    }

    fftTable = &vk;
    const EngineStatus s = vk.createFFT (&fft, n, 1, 0);
    if (s == EngineStatus::OutOfMemory)
        throw std::bad_alloc();
    if (createSpectralEnvelope (&envelopeEstimator, n) == EngineStatus::OutOfMemory)
        throw std::bad_alloc();
    envelopeEstimator->setThreshold (peakThreshold);
    partialPeaks = new CPartialPeaks (n / 2);
    partialPeaks->init();
    partialBins.allocate (1, n / 2, true);
    prominentBins.allocate (1, n / 2, true);
    // The window leaning towards the frame's end, and one turn of the transform's phase, for
    // reading a partial's step; the lean is how much a step in the frame's middle reads.
    stepTables.allocate (3, n, true);
    stepLean = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const double t = static_cast<double> (j) / n;
        stepTables[0][j] = static_cast<float> (window[j] * t);
        stepTables[1][j] = static_cast<float> (std::cos (2.0 * pi * t));
        stepTables[2][j] = static_cast<float> (std::sin (2.0 * pi * t));
        if (j >= n / 2)
            stepLean += static_cast<float> (window[j] * (2.0 * t - 1.0));
    }
    applyOrder (static_cast<int> (static_cast<double> (sampleRate) / static_cast<double> (referenceRate) * defaultOrderAtReference));
    reset();
}

void CFFTSplitV3::applyOrder (int order)
{
    order = std::max (1, std::min (order, frameLength / greatestOrderShare));
    voicingOrder = order;
    envelopeEstimator->setOrder (order);
    unwarpedBins = std::max (0, frameLength / order);
}

int CFFTSplitV3::getOrderInUse() const
{
    return envelopeEstimator->getOrder();
}

void CFFTSplitV3::setLifterLength (int length)
{
    applyOrder (static_cast<int> (static_cast<float> (std::max (length, leastLifterLength)) * static_cast<float> (sampleRate) / referenceRate));
}

void CFFTSplitV3::setWarpFactor (float warp)
{
    if (std::isfinite (warp) && warp > 0.0f)
        warpFactor = warp;
}

void CFFTSplitV3::reset()
{
    const auto& vk = VectorKernelTable::get();
    for (int c = 0; c < channels; ++c)
    {
        vk.zero (input[c], frameLength / 2);
        vk.zero (fullBandOla[c], frameLength);
        vk.zero (upperBandOla[c], frameLength);
    }
    vk.zero (spectrum, frameLength);
    inputFill = frameLength / 2;
    overlapFill = frameLength / 2;
    warpFactor = 1.0f;
    std::fill (lastStep, lastStep + maxChannels, 0.0f);
}

void CFFTSplitV3::removeLowBand()
{
    const int b = static_cast<int> (cutoffBin);
    const int g = std::min (splitRampBins, frameLength / splitRampShareOfFrame);
    const int zeroEnd = std::max (0, std::min (2 * b - g, frameLength));
    std::fill_n (spectrum, zeroEnd, 0.0f);
    for (int m = 0; m < g / 2; ++m)
    {
        const int bin = b - g / 2 + m;
        if (bin < 0 || 2 * bin + 1 >= frameLength)
            continue;
        const float f = 2.0f * m / g;
        spectrum[2 * bin] *= f;
        spectrum[2 * bin + 1] *= f;
    }
}

void CFFTSplitV3::processFrame (int c)
{
    const auto& vk = VectorKernelTable::get();
    const int n = frameLength;

    std::copy_n (input[c], n, spectrum);
    vk.multiplyInPlace (spectrum, window, n);
    fft->forward (spectrum, spectrum);

    bool corrected = false;
    if (warpFactor != 1.0f)
    {
        frameInput = input[c];
        frameChannel = c;
        const PartialSpan span = estimateEnvelope();
        corrected = warpEnvelope (span, scratch);
        if (corrected)
        {
            vk.divideInPlace (spectrum, envelope, n);
            vk.multiplyInPlace (spectrum, scratch, n);
            fft->inverse (scratch, spectrum);
        }
    }
    const int quiet = corrected ? quietLead (input[c]) : 0;
    if (! corrected)
        windowedInput (input[c], scratch, n);
    else if (quiet > 0)
        keepQuietLead (input[c], scratch, quiet);
    vk.multiplyInPlace (scratch, window, n);
    vk.addInPlace (fullBandOla[c], scratch, n);

    removeLowBand();
    fft->inverse (spectrum, spectrum);
    if (quiet > 0)
        keepQuietLead (nullptr, spectrum, quiet);
    vk.multiplyInPlace (spectrum, window, n);
    vk.addInPlace (upperBandOla[c], spectrum, n);
}

// The input of a frame windowed, at the scale of the inverse transform's output.
void CFFTSplitV3::windowedInput (const float* frame, float* out, int count) const
{
    std::copy_n (frame, count, out);
    VectorKernelTable::get().multiplyConstInPlace (out, static_cast<float> (frameLength), count);
    VectorKernelTable::get().multiplyInPlace (out, window, count);
}

// The frames at the start of `frame` in which the input is quiet against the frame's loudest
// sample, where a sound starts within the frame: 0 when the frame starts with sound.
int CFFTSplitV3::quietLead (const float* frame) const
{
    // Four samples at a time: a magnitude is the sample without its sign bit.
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 most = _mm_setzero_ps();
    int j = 0;
    for (; j + 4 <= frameLength; j += 4)
        most = _mm_max_ps (most, _mm_and_ps (_mm_loadu_ps (frame + j), magnitudeBits));
    float lanes[4];
    _mm_storeu_ps (lanes, most);
    float loudest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    for (; j < frameLength; ++j)
        loudest = std::max (loudest, std::fabs (frame[j]));
    const float quiet = quietShare * loudest;
    int lead = 0;
    while (lead < frameLength && std::fabs (frame[lead]) <= quiet)
        ++lead;
    // A sound that also stops within the frame (a click, a burst) is left whole: cut before it,
    // the vocoder would spread the click over about twice its length. A note lasts into the
    // frame's last samples.
    float end = 0.0f;
    for (int k = frameLength - frameLength / soundingTailShare; k < frameLength; ++k)
        end = std::max (end, std::fabs (frame[k]));
    return lead < frameLength && end > quiet ? lead : 0;
}

// The correction is a filter whose response reaches both ways from each sample, so a sound that
// starts within a frame would also come out before its start, the further the more the correction
// varies along the spectrum. The vocoder takes the first rise out of quiet for a note's start
// and lifts what follows it to the note's level, so even a faint echo would become an early
// start. The quiet lead of the frame therefore goes on as the input was, and the corrected frame
// starts where the sound does. `frame`: the input, or null for a band of which the quiet lead keeps nothing (the
// input there lies 60 dB or more under the frame's loudest); `out`: the corrected frame, unwindowed.
void CFFTSplitV3::keepQuietLead (const float* frame, float* out, int lead) const
{
    if (frame == nullptr)
        std::fill_n (out, lead, 0.0f);
    else
        windowedInput (frame, out, lead);
}

int CFFTSplitV3::process (float** in, float** fullOut, float** upperOut, int frames)
{
    const auto& vk = VectorKernelTable::get();
    const int appended = in != nullptr ? frames : hop;
    if (appended < 0 || appended > capacity - inputFill)
        return 0;
    for (int c = 0; c < channels; ++c)
    {
        if (in != nullptr)
            SampleGuard::copyGuardedSamples (input[c] + inputFill, in[c], appended);
        else
            vk.zero (input[c] + inputFill, appended);
    }
    inputFill += appended;

    const int n = frameLength;
    int written = 0;
    while (inputFill >= n)
    {
        for (int c = 0; c < channels; ++c)
            processFrame (c);

        inputFill -= hop;
        for (int c = 0; c < channels; ++c)
        {
            std::memmove (input[c], input[c] + hop, sizeof (float) * static_cast<size_t> (inputFill));
            vk.zero (input[c] + inputFill, hop);

            std::copy_n (fullBandOla[c], hop, fullOut[c] + written);
            std::copy_n (upperBandOla[c], hop, upperOut[c] + written);
            std::memmove (fullBandOla[c], fullBandOla[c] + hop, sizeof (float) * static_cast<size_t> (n - hop));
            std::memmove (upperBandOla[c], upperBandOla[c] + hop, sizeof (float) * static_cast<size_t> (n - hop));
            vk.zero (fullBandOla[c] + n - hop, hop);
            vk.zero (upperBandOla[c] + n - hop, hop);
        }
        written += hop;
    }
    return written;
}

EngineStatus createFFTSplit (CFFTSplitV3** out, int sampleRate, int channels, float splitHz, int frameLength, int capacity)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (sampleRate < leastSampleRate)
        return EngineStatus::SampleRateOutOfRange;
    if (channels <= 0 || channels > CFFTSplitV3::maxChannels)
        return EngineStatus::ChannelCountOutOfRange;
    if (frameLength < leastFrameLength || (frameLength & (frameLength - 1)) != 0 || ! (splitHz >= 0.0f) || capacity < 0
        || (capacity > 0 && capacity < frameLength))
        return EngineStatus::InvalidArgument;
    return constructAndInit<CFFTSplitV3> (out, sampleRate, channels, splitHz, frameLength, capacity);
}
