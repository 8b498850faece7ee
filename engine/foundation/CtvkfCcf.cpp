/*
 * Correlates two real signals by multiplying spectra instead of summing products lag by lag.
 * createCcf sizes and allocates an FFT object and two work buffers, which compute then reuses for
 * its inputs, spectra and result. Calls on one object therefore must not overlap in time.
 */
#include "engine/foundation/CtvkfCcf_If.h"

#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineFactories.h"
#include "engine/foundation/GenericRealFft.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int kMaxCorrelationLength = 1 << 28;
}

CtvkfCcf_If::CtvkfCcf_If (int n, int size, bool norm) noexcept
    : fftSize (size), normalise (norm), maxLength (n)
{
}

CtvkfCcf_If::~CtvkfCcf_If()
{
    // A half-built object also ends here when createCcf fails, so each part may be missing. The
    // FFT object goes back to the table that made it.
    if (table != nullptr)
    {
        if (fft != nullptr)
            table->destroyFFT (&fft);
        table->freeAndNull (reinterpret_cast<void**> (&bufA));
        table->freeAndNull (reinterpret_cast<void**> (&bufB));
    }
}

EngineStatus createCcf (CtvkfCcf_If** out, int n, bool normalise)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    if (n < 1 || n > kMaxCorrelationLength)
        return EngineStatus::InvalidArgument;

    // A result has at most 2n - 1 lags, so this size keeps positive and negative lags from
    // overlapping in the circular result: n = 3 gives size 8 for 5 lags.
    const int size = nextPowerOfTwo (2 * n) < 4 ? 4 : nextPowerOfTwo (2 * n);
    auto* ccf = new CtvkfCcf_If (n, size, normalise);
    try
    {
        ccf->table = &VectorKernelTable::get();
        const EngineStatus st = ccf->table->createFFT (&ccf->fft, size, 1, 0);
        if (st != EngineStatus::Ok)
        {
            delete ccf;
            return st;
        }
        ccf->bufA = ccf->table->allocFloats (size);
        ccf->bufB = ccf->table->allocFloats (size);
    }
    catch (...)
    {
        delete ccf;
        throw;
    }
    *out = ccf;
    return EngineStatus::Ok;
}

EngineStatus destroyCcf (CtvkfCcf_If** ccf)
{
    return deleteThroughAddress (ccf);
}

bool CtvkfCcf_If::compute (float* dst, const float* a, const float* b, const int lengths[2])
{
    if (lengths == nullptr || a == nullptr || b == nullptr)
        return false;
    const int lenA = lengths[0], lenB = lengths[1];
    if (lenA < 1 || lenB < 1 || lenA > maxLength || lenB > maxLength)
        return false;

    const VectorKernelTable& vk = *table;
    const int n = fftSize;
    // The buffers still hold the previous call's data; zeroing them whole also supplies the
    // padding behind shorter signals.
    vk.zero (bufA, n);
    vk.zero (bufB, n);
    std::memcpy (bufA, a, sizeof (float) * static_cast<std::size_t> (lenA));
    std::memcpy (bufB, b, sizeof (float) * static_cast<std::size_t> (lenB));

    float sA = 0.0f, sB = 0.0f;
    if (normalise)
    {
        // Must precede the transforms, which overwrite the samples in place.
        vk.stdDev (bufA, &sA, lenA);
        vk.stdDev (bufB, &sB, lenB);
    }

    fft->forward (bufA, bufA);
    fft->forward (bufB, bufB);
    vk.conjugatePacked (bufB, n);
    vk.multiplyPackedInPlace (bufA, bufB, n / 2);
    // Cancels the n-fold gain of the unscaled forward and inverse pair.
    vk.multiplyConstInPlace (bufA, 1.0f / static_cast<float> (n), n);
    if (normalise)
    {
        // A constant signal has zero deviation and yields all zeros instead of a division by zero.
        // Scaling the spectrum equals scaling the result, since the inverse is linear.
        const float denominator = static_cast<float> (lenA < lenB ? lenA : lenB) * sA * sB;
        if (denominator != 0.0f && std::isfinite (denominator))
            vk.multiplyConstInPlace (bufA, 1.0f / denominator, n);
        else
            vk.zero (bufA, n);
    }
    fft->inverse (bufA, bufA);

    if (dst != nullptr)
    {
        // Negative lags wrap to the end of the circular result.
        const int negative = lenB - 1;
        // With n = 8, lenA = 3 and lenB = 2, dst[0] comes from bufA[7] (lag -1) and dst[1..3] from
        // bufA[0..2].
        std::memcpy (dst, bufA + n - negative, sizeof (float) * static_cast<std::size_t> (negative));
        std::memcpy (dst + negative, bufA, sizeof (float) * static_cast<std::size_t> (lenA));
    }
    return true;
}
