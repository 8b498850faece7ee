/*
 * Implements the FFT interface on the portable realFFT routine, with an optional window and zero
 * padding on the way in. init must succeed before forward or inverse, since it allocates the
 * tables and scratch they pass to realFFT. The inverse neither removes the window nor divides by
 * the FFT size.
 */
#include "engine/foundation/CtvkfFFTGen.h"

#include "engine/foundation/FftObjectFactory.h"
#include "engine/foundation/GenericRealFft.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cstring>

CtvkfFFTGen::CtvkfFFTGen (int n, int length, int type) noexcept
    : fftSize (n), frameLength (length), windowType (type)
{
}

CtvkfFFTGen::~CtvkfFFTGen()
{
    engineFree (window);
    engineFree (bitReversal);
    engineFree (cosSinTable);
    engineFree (work);
}

int CtvkfFFTGen::init()
{
    const VectorKernelTable& vk = VectorKernelTable::get();
    window = vk.allocFloats (frameLength);
    bitReversal = static_cast<int*> (engineAllocateArray (realFftBitReversalInts (fftSize), sizeof (int), 8));
    bitReversal[0] = 0;
    bitReversal[1] = 0;
    cosSinTable = static_cast<float*> (engineAllocateArray (realFftTableFloats (fftSize), sizeof (float), 8));
    work = static_cast<float*> (engineAllocateArray (fftSize, sizeof (float), 8));
    makeWindow (window, frameLength, windowType);
    return status;
}

void CtvkfFFTGen::forward (float* dst, const float* src)
{
    // dst needs room for fftSize floats although src supplies only frameLength. The copy comes
    // before the padding because src may overlap the part of dst that is zeroed next.
    if (dst != src)
        std::memmove (dst, src, sizeof (float) * static_cast<std::size_t> (frameLength));
    std::memset (dst + frameLength, 0, sizeof (float) * static_cast<std::size_t> (fftSize - frameLength));
    if (windowType != static_cast<int> (FftWindowType::Rectangular))
        VectorKernelTable::get().multiplyInPlace (dst, window, frameLength);
    realFFT (fftSize, 1, dst, bitReversal, cosSinTable);
}

void CtvkfFFTGen::inverse (float* dst, const float* src)
{
    // realFFT works in place, so the copy preserves src and lets dst be as short as frameLength.
    std::memcpy (work, src, sizeof (float) * static_cast<std::size_t> (fftSize));
    realFFT (fftSize, -1, work, bitReversal, cosSinTable);
    // The transform yields N/2 times the signal.
    for (int i = 0; i < frameLength; ++i)
        dst[i] = work[i] * 2.0f;
}

EngineStatus createFFTGen (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType)
{
    return createFftObject<CtvkfFFTGen> (out, frameLength, zeroPadFactor, windowType);
}

EngineStatus destroyFFTGen (CtvkfFFT_If** fft) { return destroyFftObject<CtvkfFFTGen> (fft); }
