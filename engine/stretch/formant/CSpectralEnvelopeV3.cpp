#include "engine/stretch/formant/CSpectralEnvelopeV3.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/stretch/formant/SpectralEnvelopeRounds.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <emmintrin.h>

namespace
{
// The order until set: an eighth of the frame.
constexpr int defaultOrderShare = 8;
// Magnitudes are floored here (-55 in natural log) before their logarithm: an empty bin then
// pulls the envelope down a finite way.
constexpr float magnitudeFloor = 1e-24f;
// The first round's distance: above any threshold, so at least one round runs.
constexpr float unsettled = 1e24f;
// The smallest transform whose half spectrum has a bin between 0 and Nyquist.
constexpr int leastFftSize = 4;
} // namespace

CSpectralEnvelopeV3::CSpectralEnvelopeV3 (int fftSize) : size (fftSize), order (fftSize / defaultOrderShare)
{
    initVectorLibrary (-1);
}

CSpectralEnvelopeV3::~CSpectralEnvelopeV3()
{
    const auto& vk = VectorKernelTable::get();
    vk.freeAndNull (reinterpret_cast<void**> (&cepstrum));
    vk.freeAndNull (reinterpret_cast<void**> (&smoothedCepstrum));
    vk.freeAndNull (reinterpret_cast<void**> (&lifter));
    if (fft != nullptr)
        fftTable->destroyFFT (&fft);
}

void CSpectralEnvelopeV3::init()
{
    const auto& vk = VectorKernelTable::get();
    cepstrum = vk.allocZeroed (size);
    smoothedCepstrum = vk.allocZeroed (size);
    lifter = vk.allocZeroed (size);
    const bool wide = getVectorLibraryLevel() >= static_cast<int> (VectorLibraryLevel::AVX);
    smoothTowards = wide ? SpectralEnvelopeRounds::smoothTowards8Wide : SpectralEnvelopeRounds::smoothTowards4Wide;
    raiseToEnvelope = wide ? SpectralEnvelopeRounds::raiseToEnvelope8Wide : SpectralEnvelopeRounds::raiseToEnvelope4Wide;
    fftTable = &vk;
    if (vk.createFFT (&fft, size, 1, 0) != EngineStatus::Ok)
        throw std::bad_alloc();
}

void CSpectralEnvelopeV3::setOrder (int newOrder)
{
    order = std::max (0, std::min (newOrder, size / 2));
    VectorKernelTable::get().zero (lifter, size);
    lifterLength = 2 * order;
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < order; ++k)
    {
        const double c = order > 1 ? std::cos (k * pi / (2.0 * order - 1.0)) : 1.0;
        lifter[2 * k] = static_cast<float> (c * c);
    }
}

void CSpectralEnvelopeV3::setThreshold (float naturalLogDistance)
{
    if (naturalLogDistance > 0.0f && std::isfinite (naturalLogDistance))
        threshold = naturalLogDistance;
}

int CSpectralEnvelopeV3::compute (float* x, float* envelope)
{
    const auto& vk = VectorKernelTable::get();
    const int n = size;
    const int half = n / 2;

    vk.lnWithFloor (x, magnitudeFloor, magnitudeFloor, half);
    // The mirror image, four bins at a time: x[n - k] = x[k].
    int k = 1;
    for (; k + 4 <= half; k += 4)
    {
        const __m128 v = _mm_loadu_ps (x + k);
        _mm_storeu_ps (x + n - k - 3, _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)));
    }
    for (; k < half; ++k)
        x[n - k] = x[k];
    x[half] = x[half - 1];

    // Past the lifter's last entry the smoothed cepstrum starts at zero and is multiplied by
    // zero every round, so it stays zero: only the first lifterLength values take part.
    const int live = std::max (0, std::min (n, lifterLength));
    vk.zero (smoothedCepstrum, n);
    float difference = unsettled;
    int rounds = 0;
    while (difference > threshold && rounds < maxRounds)
    {
        ++rounds;
        fft->forward (cepstrum, x);
        smoothTowards (cepstrum, smoothedCepstrum, lifter, live);
        if (live < n)
            vk.zero (cepstrum + live, n - live);

        fft->inverse (envelope, cepstrum);
        difference = raiseToEnvelope (x, envelope, 1.0f / static_cast<float> (n), n);
    }

    // Each bin's value goes to both places of its pair, from the top down so that no value is
    // overwritten before it is read.
    vk.expInPlace (envelope, half);
    int b = half;
    for (; b >= 4; b -= 4)
    {
        const __m128 v = _mm_loadu_ps (envelope + b - 4);
        _mm_storeu_ps (envelope + 2 * b - 8, _mm_unpacklo_ps (v, v));
        _mm_storeu_ps (envelope + 2 * b - 4, _mm_unpackhi_ps (v, v));
    }
    for (; b > 0; --b)
    {
        envelope[2 * b - 1] = envelope[b - 1];
        envelope[2 * b - 2] = envelope[b - 1];
    }
    return rounds;
}

EngineStatus createSpectralEnvelope (CSpectralEnvelopeV3** out, int fftSize)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (fftSize < leastFftSize || (fftSize & (fftSize - 1)) != 0)
        return EngineStatus::InvalidArgument;
    return constructAndInit<CSpectralEnvelopeV3> (out, fftSize);
}
