#include "engine/stretch/CSpectralEnvelopeV3.h"
#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/VectorKernelTable.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <emmintrin.h>

namespace
{
// One round's lifter step, in one pass: cepstrum = (cepstrum - smoothed) x lifter + smoothed,
// which then becomes the smoothed cepstrum.
void smoothTowards (float* cepstrum, float* smoothed, const float* lifter, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 before = _mm_loadu_ps (smoothed + i);
        const __m128 c = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (cepstrum + i), before), _mm_loadu_ps (lifter + i)), before);
        _mm_storeu_ps (cepstrum + i, c);
        _mm_storeu_ps (smoothed + i, c);
    }
    for (; i < count; ++i)
    {
        cepstrum[i] = (cepstrum[i] - smoothed[i]) * lifter[i] + smoothed[i];
        smoothed[i] = cepstrum[i];
    }
}

// One round's rise, in one pass over the spectrum instead of five: scales the inverse
// transform's sum to the envelope, raises the log magnitudes `x` to it and returns how far they
// then stand above it at most.
float raiseToEnvelope (float* x, float* envelope, float scale, int n)
{
    const __m128 s = _mm_set1_ps (scale);
    __m128 most = _mm_set1_ps (-HUGE_VALF);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 e = _mm_mul_ps (_mm_loadu_ps (envelope + i), s);
        // As the vector maximum of every element: the envelope where it is above x, else x.
        const __m128 raised = _mm_max_ps (e, _mm_loadu_ps (x + i));
        _mm_storeu_ps (envelope + i, e);
        _mm_storeu_ps (x + i, raised);
        most = _mm_max_ps (most, _mm_sub_ps (raised, e));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, most);
    float result = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    for (; i < n; ++i)
    {
        envelope[i] *= scale;
        x[i] = envelope[i] > x[i] ? envelope[i] : x[i];
        result = std::max (result, x[i] - envelope[i]);
    }
    return result;
}
} // namespace

CSpectralEnvelopeV3::CSpectralEnvelopeV3 (int fftSize) : size (fftSize), order (fftSize / 8)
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

    vk.lnWithFloor (x, 1e-24f, 1e-24f, half);
    for (int k = 1; k < half; ++k)
        x[n - k] = x[k];
    x[half] = x[half - 1];

    // Past the lifter's last entry the smoothed cepstrum starts at zero and is multiplied by
    // zero every round, so it stays zero: only the first lifterLength values take part.
    const int live = std::max (0, std::min (n, lifterLength));
    vk.zero (smoothedCepstrum, n);
    float difference = 1e24f;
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
    for (int k = half - 1; k > 0; --k)
    {
        envelope[2 * k + 1] = envelope[k];
        envelope[2 * k] = envelope[k];
    }
    envelope[1] = envelope[0];
    return rounds;
}

EngineStatus createSpectralEnvelope (CSpectralEnvelopeV3** out, int fftSize)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (fftSize < 4 || (fftSize & (fftSize - 1)) != 0)
        return EngineStatus::InvalidArgument;
    return constructAndInit<CSpectralEnvelopeV3> (out, fftSize);
}
