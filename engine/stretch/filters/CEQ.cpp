/*
 * Filters multichannel audio through one second-order recursive section, with coefficients derived
 * from a frequency, a gain in decibels and a quality. New parameters wait as pending values until
 * the next processing call or coefficient query puts them in force, so a block is filtered with
 * one set of coefficients throughout. Each channel keeps its last two inputs and outputs between
 * blocks, while the coefficients and the bypass flag are shared by all channels. The state arrays
 * exist only after init, which must therefore run before any processing.
 */
#include "engine/stretch/filters/CEQ.h"
#include "engine/foundation/EngineFactories.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tKANTREL
{
namespace
{
// Decibels to a power of ten of amplitude.
constexpr double decadesPerDb = 0.05;
// The equaliser's range: a low-pass above 0.45 of the rate, or a high-pass below 0.01 of it, is
// passed by (the pitch tracker's 30 Hz high-pass at 11025 Hz is such a one).
constexpr double lowPassBypassAbove = 0.45;
constexpr double highPassBypassBelow = 0.01;
// Added to every interleaved output sample, so the recursion's decay never reaches denormals.
constexpr float denormalOffset = 1e-24f;

struct Biquad
{
    double b0, b1, b2, a1, a2;  // y = b.x - a.y
};

// The inverse of a minimum-phase section: a cut of g dB mirrors the boost of -g dB.
Biquad inverted (const Biquad& f)
{
    // Swapping numerator and denominator leaves b0 as the leading feedback term; dividing by it
    // brings that term back to 1, so b0 must not be zero.
    return { 1.0 / f.b0, f.a1 / f.b0, f.a2 / f.b0, f.b1 / f.b0, f.b2 / f.b0 };
}

float* allocateState (int channels)
{
    auto* p = static_cast<float*> (engineAllocateArray (channels, sizeof (float), 16));
    std::memset (p, 0, sizeof (float) * static_cast<size_t> (channels));
    return p;
}
} // namespace

CEQ::CEQ (float rate, int ch, int t) : channels (ch), type (t), sampleRate (rate) {}

CEQ::~CEQ()
{
    engineFree (x1);
    engineFree (x2);
    engineFree (y1);
    engineFree (y2);
}

// The coefficients start at zero, so the output is practically silent until the first
// setParameters. Parameters set before this call would not be applied, because recompute is
// cleared here.
void CEQ::init()
{
    x1 = allocateState (channels);
    x2 = allocateState (channels);
    y1 = allocateState (channels);
    y2 = allocateState (channels);
    b0 = b1 = b2 = a1 = a2 = 0.0f;
    recompute = bypass = false;
}

// Forgets the signal's past but keeps coefficients and parameters: the next block starts as if
// after silence.
void CEQ::clear()
{
    for (float* s : { x1, x2, y1, y2 })
        std::memset (s, 0, sizeof (float) * static_cast<size_t> (channels));
}

// Keeps the frequency as a fraction of the sample rate: 1000 Hz at 48000 Hz becomes about 0.0208.
int CEQ::setParameters (float frequencyHz, float g, float q)
{
    pendingFrequency = frequencyHz / sampleRate;
    pendingGainDb = g;
    pendingQuality = q;
    recompute = true;
    return 0;
}

// Parameters still pending do not show here until a processing call or getCoefficients has put
// them in force.
int CEQ::getParameters (float* frequencyHz, float* g, float* q)
{
    if (frequencyHz != nullptr)
    {
        *frequencyHz = frequency * sampleRate;
        if (bypass && type == LowPass)
            *frequencyHz = sampleRate / 2.0f;
        else if (bypass && type == HighPass)
            *frequencyHz = 0.0f;
    }
    if (g != nullptr)
        *g = gainDb;
    if (q != nullptr)
        *q = quality;
    return 0;
}

void CEQ::getCoefficients (double* out5)
{
    if (recompute)
        computeCoefficients();
    out5[0] = b0;
    out5[1] = b1;
    out5[2] = b2;
    out5[3] = -a1;
    out5[4] = -a2;
}

void CEQ::computeCoefficients()
{
    const double f = pendingFrequency, g = pendingGainDb, q = pendingQuality;
    const double pi = 3.14159265358979323846;
    // The bilinear transform's prewarped frequency: K is 1 at a quarter of the rate and grows
    // without bound towards half of it.
    const double K = std::tan (pi * f);
    const double K2 = K * K;
    // Only the size of the gain counts here, so V is at least 1: +6 and -6 dB both give about
    // 1.995. The shelves and peaks handle a negative gain by inverting the finished boost.
    const double V = std::exp (std::fabs (g) * decadesPerDb * std::log (10.0));
    const double r2 = std::sqrt (2.0);
    // The Butterworth denominator shared by the low-pass, the high-pass and both shelves; the
    // peaks and the one-pole form their own.
    const double D = 1.0 + r2 * K + K2;
    const double A1 = 2.0 * (K2 - 1.0) / D;
    const double A2 = (1.0 - r2 * K + K2) / D;
    Biquad c {};

    switch (type)
    {
        case LowPass:
            c = { K2 / D, 2.0 * K2 / D, K2 / D, A1, A2 };
            bypass = f > lowPassBypassAbove;
            break;
        case HighPass:
            c = { 1.0 / D, -2.0 / D, 1.0 / D, A1, A2 };
            bypass = f < highPassBypassBelow;
            break;
        case LowShelf:
        {
            // Before any inversion, this shelf has gain V at 0 Hz and 1 at half the rate; the high
            // shelf below has them the other way round.
            const double s = std::sqrt (2.0 * V) * K;
            c = { (1.0 + s + V * K2) / D, 2.0 * (V * K2 - 1.0) / D, (1.0 - s + V * K2) / D, A1, A2 };
            if (g < 0.0)
                c = inverted (c);
            break;
        }
        case HighShelf:
        {
            const double s = std::sqrt (2.0 * V) * K;
            c = { (V + s + K2) / D, 2.0 * (K2 - V) / D, (V - s + K2) / D, A1, A2 };
            if (g < 0.0)
                c = inverted (c);
            break;
        }
        case Peak:
        case PeakWithoutDirect:
        {
            // The quality divides here, so it must not be zero for a peak; the other types ignore
            // it.
            const double E = 1.0 + K / q + K2;
            c = { (1.0 + V * K / q + K2) / E, 2.0 * (K2 - 1.0) / E, (1.0 - V * K / q + K2) / E, 2.0 * (K2 - 1.0) / E,
                  (1.0 - K / q + K2) / E };
            if (g < 0.0)
                c = inverted (c);
            // Cleared only after the inversion, which divides by b0.
            if (type == PeakWithoutDirect)
                c.b0 = 0.0;
            bypass = false;
            break;
        }
        case OnePoleLowPass:
        default:
        {
            const double cw = std::cos (2.0 * pi * f);
            // Puts the half-power point at f with unity gain at 0 Hz. For f = 0.25, cw is 0 and b
            // is sqrt(3) - 1, about 0.732, leaving 0.268 of the previous output to feed back.
            const double b = cw - 1.0 + std::sqrt ((2.0 - cw) * (2.0 - cw) - 1.0);
            c = { b, 0.0, 0.0, b - 1.0, 0.0 };
            break;
        }
    }

    b0 = static_cast<float> (c.b0);
    b1 = static_cast<float> (c.b1);
    b2 = static_cast<float> (c.b2);
    // Negated so that filterChannel can simply add all five products.
    a1 = static_cast<float> (-c.a1);
    a2 = static_cast<float> (-c.a2);
    frequency = pendingFrequency;
    gainDb = pendingGainDb;
    quality = pendingQuality;
    recompute = false;
}

template <bool Interleaved>
void CEQ::filterChannel (int c, const float* x, float* y, int frames)
{
    // Interleaved frames lie `channels` apart and get the offset against denormals.
    const size_t stride = Interleaved ? static_cast<size_t> (channels) : 1;
    float s1 = x1[c], s2 = x2[c], t1 = y1[c], t2 = y2[c];
    for (int n = 0; n < frames; ++n)
    {
        const size_t i = static_cast<size_t> (n) * stride;
        // Read before y[i] is written, which is what lets x and y be the same array.
        const float v = x[i];
        float r = b0 * v + b1 * s1 + b2 * s2 + a1 * t1 + a2 * t2;
        if (Interleaved)
            r += denormalOffset;
        // The older value moves first; in the other order both delays would end up holding the
        // newest sample.
        s2 = s1;
        s1 = v;
        t2 = t1;
        t1 = r;
        y[i] = r;
    }
    x1[c] = s1;
    x2[c] = s2;
    y1[c] = t1;
    y2[c] = t2;
}

void CEQ::process (float** in, float** out, int frames)
{
    if (recompute)
        computeCoefficients();
    for (int c = 0; c < channels; ++c)
    {
        const float* x = in[c];
        float* y = out[c];
        if (bypass)
        {
            // A negative count is raised to 0 first, since the cast to size_t would turn it into
            // an enormous length.
            if (x != y)
                std::memmove (y, x, sizeof (float) * static_cast<size_t> (std::max (frames, 0)));
            continue;
        }
        filterChannel<false> (c, x, y, frames);
    }
}

void CEQ::processInterleaved (const float* src, float* dst, int frames)
{
    if (recompute)
        computeCoefficients();
    if (frames <= 0)
        return;
    if (bypass)
    {
        if (src != dst)
            std::memmove (dst, src, sizeof (float) * static_cast<size_t> (frames) * static_cast<size_t> (channels));
        return;
    }
    for (int c = 0; c < channels; ++c)
        filterChannel<true> (c, src + c, dst + c, frames);
}

} // namespace tKANTREL

EngineStatus createEQ (tKANTREL::CEQ** out, int sampleRate, int channels, int type)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    // The types run without gaps from 0, so the last enumerator bounds them. The rate must be
    // above 0 because setParameters divides by it.
    if (type < 0 || type > tKANTREL::OnePoleLowPass || channels < 1 || sampleRate <= 0)
        return EngineStatus::InvalidArgument;
    return constructAndInit<tKANTREL::CEQ> (out, static_cast<float> (sampleRate), channels, type);
}

void destroyEQ (tKANTREL::CEQ** p)
{
    deleteThroughAddress (p);
}
