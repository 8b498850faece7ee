#include "engine/stretch/filters/CResample.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
// The Bessel series stops once a term adds less than this share of the sum (beyond double
// precision), or after so many terms (the window's beta of 9 needs under thirty).
constexpr double besselTolerance = 1e-21;
constexpr int besselTerms = 500;
// Table entries per zero crossing of the sinc: the table's resolution in frames.
constexpr int entriesPerCrossing = 256;
// The filter walks the table in 1/128 of an entry (7 bits: the shifts and masks of the taps);
// a position's fraction is read to 15 bits, and the 16-bit variant's gain too.
constexpr int entryFractions = 128;
constexpr double positionFractions = 32768.0;
// The 16-bit table and gain scale (full scale of a signed 16-bit sample).
constexpr double int16Scale = 32767.0;
// The scratch buffer's samples.
constexpr int scratchSamples = 512;
// The rate may fall by up to this many times: the history holds the filter stretched that far.
constexpr int downRatioLimit = 1000;
// The pass band ends at 0.9 of the lower Nyquist frequency, widening by 0.025 over 32 more zero
// crossings (a longer filter falls off more steeply).
constexpr float baseRolloff = 0.9f;
constexpr float rolloffWidening = 0.025f;
constexpr float wideningCrossings = 32.0f;
// Just under unity, so a full-scale input's overshoot does not saturate the 16-bit variant.
constexpr double filterGainAtUnity = 0.99;
// Outputs are counted in hundredths of a frame.
constexpr double hundredths = 100.0;
constexpr long long hundredthsPerFrame = 100;
// The zero crossings per side a filter may have.
constexpr int greatestQuality = 120;

// Modified Bessel function of the first kind, order 0, summed as its power series.
double besselI0 (double y)
{
    double sum = 1.0, term = 1.0;
    const double half = y / 2.0;
    for (int k = 1; k < besselTerms; ++k)
    {
        const double t = half / k;
        term *= t * t;
        sum += term;
        if (term < besselTolerance * sum)
            break;
    }
    return sum;
}

// The one-sided windowed-sinc filter in double precision: entry i lies i / 256 frames from
// the centre.
void windowedSinc (double* table, int length, double rolloff, double beta)
{
    const double pi = 3.14159265358979323846;
    const double norm = besselI0 (beta);
    table[0] = rolloff;
    for (int i = 1; i < length; ++i)
    {
        const double x = i / static_cast<double> (entriesPerCrossing);
        const double r = static_cast<double> (i) / (length - 1);
        const double kaiser = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
        table[i] = kaiser * std::sin (pi * x * rolloff) / (pi * x);
    }
}

bool usableRate (float r) { return std::isfinite (r) && r > 0.0f; }

int16_t saturate16 (long long v)
{
    return static_cast<int16_t> (std::min<long long> (32767, std::max<long long> (-32768, v)));
}

// Everything but the sample type and the arithmetic of one output frame.
template <typename Sample>
class CResampleSinc : public CResampleBase
{
public:
    CResampleSinc (int q, int maxF, int ch) : CResampleBase (q, maxF, ch) {}
    ~CResampleSinc() override { release(); }

    int init() override
    {
        const long long samples = static_cast<long long> (headroom) + bufferLength;
        history = static_cast<Sample*> (engineAllocateArray (samples, sizeof (Sample), 32));
        std::memset (history, 0, sizeof (Sample) * static_cast<size_t> (samples));
        table = static_cast<Sample*> (engineAllocateArray (tableLength, sizeof (Sample), 32));
        difference = static_cast<Sample*> (engineAllocateArray (tableLength, sizeof (Sample), 32));
        scratch = static_cast<Sample*> (engineAllocateArray (scratchSamples, sizeof (Sample), 32));
        std::memset (scratch, 0, sizeof (Sample) * scratchSamples);
        buildFilter (tableLength);
        reset();
        return 0;
    }

    void release() override
    {
        engineFree (history);
        engineFree (table);
        engineFree (difference);
        engineFree (scratch);
        history = table = difference = scratch = nullptr;
    }

    void reset() override
    {
        std::memset (history, 0, sizeof (Sample) * (static_cast<size_t> (headroom) + bufferLength));
        historyOffset = readIndex = processIndex = 2 * halfWidth;
        time = 2 * halfWidth;
        pending = 0;
        pointerShift = 0;
        firstCall = true;
    }

    int setInput (const void* in, int ch, int frames) override
    {
        if (ch != channels || frames < 0 || frames > maxFrames || (in == nullptr && frames > 0))
            return -1;
        std::memcpy (buffer(), in, sizeof (Sample) * static_cast<size_t> (frames) * channels);
        readIndex = frames;
        return channels * frames;
    }

    int process (const void* in, void* out, float rateIn, float rateOut, int ch, int frames) override
    {
        if (ch != channels || frames < 0 || frames > maxFrames || ! usableRate (rateIn) || ! usableRate (rateOut)
            || (frames > 0 && in == nullptr))
            return -1;
        const double F = static_cast<double> (rateOut) / rateIn;
        const int wanted = historyFor (F);
        if (wanted > headroom / channels)
            return -1;

        // 1. More history in front of the position when the filter got longer.
        if (wanted > historyOffset)
        {
            const int d = wanted - historyOffset;
            historyOffset = wanted;
            readIndex += d;
            processIndex += d;
            time += d;
            pointerShift += d;
        }
        const int end = readIndex + pending;
        if (end + frames > framesAfterPointer())
            return -1;

        // 2. Append the input.
        Sample* buf = buffer();
        if (frames > 0)
            std::memcpy (buf + static_cast<size_t> (end) * channels, in,
                         sizeof (Sample) * static_cast<size_t> (frames) * channels);

        // 3. Frames to convert.
        int nx = frames + pending;
        if (firstCall)
        {
            nx -= historyOffset;
            firstCall = false;
        }
        const int dataEnd = frames + pending + readIndex;

        // 4. Interpolate each channel over the same positions.
        const int k = countOutputs (nx, F);
        const int step = filterStep (F);
        const double g = filterGain (F);
        const double advance = 1.0 / F;
        double t = time;
        auto* dst = static_cast<Sample*> (out);
        for (int c = 0; c < channels; ++c)
        {
            t = time;
            for (int j = 0; j < k; ++j)
            {
                dst[static_cast<size_t> (j) * channels + c] = interpolate (buf + c, t, step, g);
                t += advance;
            }
        }
        time = t;

        // 5. Bookkeeping of the consumed frames.
        processIndex += nx;
        pending = dataEnd - nx - 2 * historyOffset;
        time -= nx;
        const int carry = static_cast<int> (time - historyOffset);
        if (carry != 0)
        {
            processIndex += carry;
            time -= carry;
        }

        // 6. Keep only the history still needed.
        const int keepFrom = std::max (0, processIndex - historyOffset);
        if (dataEnd > keepFrom && keepFrom > 0)
            std::memmove (buf, buf + static_cast<size_t> (keepFrom) * channels,
                          sizeof (Sample) * static_cast<size_t> (dataEnd - keepFrom) * channels);
        readIndex = 3 * historyOffset + nx - processIndex;
        processIndex = historyOffset;
        return k;
    }

    void buildFilter (int length) override;

protected:
    Sample* buffer() const { return history + headroom - static_cast<size_t> (pointerShift) * channels; }
    int framesAfterPointer() const { return (headroom + bufferLength) / channels - (headroom / channels - pointerShift); }

    Sample interpolate (const Sample* x, double t, int step, double g) const;
    /// Walks both wings of the filter around position t (in frames of x, channels apart):
    /// tap(sum, sample, entry, fraction) once per tap, the left wing into `left` (newest
    /// frame first), the right wing, which starts one frame later at the complementary
    /// phase, into `right`. `fraction` is in 1/128 of a table entry.
    template <class Sum, class Tap>
    void sumWings (const Sample* x, double t, int step, Sum& left, Sum& right, Tap tap) const;

    Sample* history = nullptr;
    Sample* table = nullptr;
    Sample* difference = nullptr;
    Sample* scratch = nullptr;
};

template <>
void CResampleSinc<float>::buildFilter (int length)
{
    std::vector<double> d (static_cast<size_t> (length));
    windowedSinc (d.data(), length, rolloff, kaiserBeta);
    for (int i = 0; i < length; ++i)
        table[i] = static_cast<float> (d[i]);
    for (int i = 0; i + 1 < length; ++i)
        difference[i] = table[i + 1] - table[i];
    difference[length - 1] = 0.0f;
}

template <>
void CResampleSinc<int16_t>::buildFilter (int length)
{
    std::vector<double> d (static_cast<size_t> (length));
    windowedSinc (d.data(), length, rolloff, kaiserBeta);
    table[0] = static_cast<int16_t> (static_cast<int> (rolloff * static_cast<float> (int16Scale)));
    for (int i = 1; i < length; ++i)
        table[i] = static_cast<int16_t> (std::lround (d[i] * int16Scale));
    for (int i = 0; i + 1 < length; ++i)
        difference[i] = static_cast<int16_t> (table[i + 1] - table[i]);
    difference[length - 1] = 0;
}

template <class Sample>
template <class Sum, class Tap>
void CResampleSinc<Sample>::sumWings (const Sample* x, double t, int step, Sum& left, Sum& right, Tap tap) const
{
    const double whole = std::floor (t);
    const long long i = static_cast<long long> (whole);
    const long long f = static_cast<long long> ((t - whole) * positionFractions);
    const long long fractionOne = static_cast<long long> (positionFractions);
    const long long s = step;
    const long long leftEnd = static_cast<long long> (tableLength) * entryFractions;
    const long long rightEnd = leftEnd - entryFractions;
    const long long stride = channels;
    long long j = 0;
    for (long long p = (s * f) / fractionOne; p < leftEnd; p += s, ++j)
        tap (left, x[(i - j) * stride], p >> 7, p & 127);
    // At a whole position the right wing starts exactly one step in, which keeps the filter
    // symmetric.
    j = 0;
    for (long long q = (s * (fractionOne - f)) / fractionOne; q < rightEnd; q += s, ++j)
        tap (right, x[(i + 1 + j) * stride], q >> 7, q & 127);
}

template <>
float CResampleSinc<float>::interpolate (const float* x, double t, int step, double g) const
{
    float left = 0.0f, right = 0.0f;
    sumWings (x, t, step, left, right, [this] (float& sum, float sample, long long e, long long fraction) {
        sum += sample * (table[e] + static_cast<float> (fraction) * (1.0f / 128.0f) * difference[e]);
    });
    return static_cast<float> ((left + right) * g);
}

template <>
int16_t CResampleSinc<int16_t>::interpolate (const int16_t* x, double t, int step, double g) const
{
    long long left = 0, right = 0;
    sumWings (x, t, step, left, right, [this] (long long& sum, int16_t sample, long long e, long long fraction) {
        const long long h = table[e] + ((difference[e] * fraction) >> 7);
        sum += (h * sample) >> 8;
    });
    const long long scale = static_cast<long long> (g * positionFractions);
    return saturate16 ((scale * ((left + right) >> 7)) >> 15);
}
} // namespace

class CResampleFloat final : public CResampleSinc<float>
{
public:
    using CResampleSinc<float>::CResampleSinc;
};

class CResampleInt final : public CResampleSinc<int16_t>
{
public:
    using CResampleSinc<int16_t>::CResampleSinc;
};

CResampleBase::CResampleBase (int q, int maxF, int ch)
    : quality (q), maxFrames (maxF), tableLength (q * entriesPerCrossing), halfWidth (q + 1),
      headroom (ch * ((q + 1) * downRatioLimit + 1)), bufferLength (ch * (maxF + q * (downRatioLimit + 2) + downRatioLimit + 3)), channels (ch),
      rolloff (baseRolloff + static_cast<float> (q) * rolloffWidening / wideningCrossings)
{
}

int CResampleBase::filterStep (double factor)
{
    constexpr double entries = entriesPerCrossing;
    return static_cast<int> (std::min (entries, entries * factor) * entryFractions + 0.5);
}

double CResampleBase::filterGain (double factor)
{
    return factor < 1.0 ? filterGainAtUnity * factor : filterGainAtUnity;
}

int CResampleBase::historyFor (double factor) const
{
    return std::max (historyOffset, static_cast<int> (std::max (1.0, 1.0 / factor) * halfWidth + 1.0));
}

int CResampleBase::countOutputs (int inputFrames, double factor)
{
    if (inputFrames <= 0)
        return 0;
    if (factor >= 1.0)
    {
        const long long counted = std::llround (inputFrames * factor * hundredths);
        return static_cast<int> ((counted + hundredthsPerFrame - 1) / hundredthsPerFrame);
    }
    const long long target = static_cast<long long> (inputFrames) * hundredthsPerFrame;
    long long k = std::max (0LL, static_cast<long long> (inputFrames * factor) - 2);
    while (std::llround (k / factor * hundredths) < target)
        ++k;
    return static_cast<int> (k);
}

int CResampleBase::getOutputFrames (int frames, float rateIn, float rateOut) const
{
    if (! usableRate (rateIn) || ! usableRate (rateOut))
        return 0;
    const double F = static_cast<double> (rateOut) / rateIn;
    int n = frames + pending;
    if (firstCall)
        n -= historyFor (F);
    return countOutputs (n, F);
}

int CResampleBase::getOutputFramesFor (int outputFrames, float rateIn, float rateOut) const
{
    if (! usableRate (rateIn) || ! usableRate (rateOut))
        return 0;
    const double r = static_cast<double> (rateIn) / rateOut;
    const double n = outputFrames;
    double need = firstCall ? n * r + historyFor (1.0 / r) : n * r - pending;
    return static_cast<int> (std::max (0.0, std::ceil (need)));
}

EngineStatus createResampleImpl (CResampleBase** out, int type, int quality, int maxFrames, int channels)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    initVectorLibrary (-1);
    if ((type != 0 && type != 1) || maxFrames < 1 || channels < 1 || quality < 1 || quality > greatestQuality)
        return EngineStatus::InvalidArgument;
    if (static_cast<long long> (maxFrames) + quality * (downRatioLimit + 2LL) + downRatioLimit + 3 > std::numeric_limits<int>::max() / channels)
        return EngineStatus::InvalidArgument;
    CResampleBase* r = nullptr;
    try
    {
        if (type == 0)
            r = new CResampleFloat (quality, maxFrames, channels);
        else
            r = new CResampleInt (quality, maxFrames, channels);
        if (r->init() != 0)
        {
            delete r;
            return EngineStatus::OutOfMemory;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete r;
        return EngineStatus::OutOfMemory;
    }
    *out = r;
    return EngineStatus::Ok;
}

EngineStatus createResampler (CResampleBase** out, int quality, int maxFrames, int channels, int type)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (quality < 1 || quality > greatestQuality)
        return EngineStatus::InvalidArgument;
    return createResampleImpl (out, type, quality, maxFrames, channels);
}

void destroyResampler (CResampleBase** p)
{
    deleteThroughAddress (p);
}
