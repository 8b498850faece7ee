#pragma once

#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/EngineFactories.h"

#include <typeinfo>

/// The factory and destroyer shared by every FFT class; each level's createFFT / destroyFFT
/// entries instantiate them for their class. A class is constructed from
/// (fftSize, frameLength, windowType) and does its allocation in init().
template <class FftClass>
EngineStatus createFftObject (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType)
{
    if (out == nullptr)
        return EngineStatus::InvalidArgument;
    *out = nullptr;
    int fftSize = 0;
    const EngineStatus st = checkFftArguments (frameLength, zeroPadFactor, windowType, &fftSize);
    if (st != EngineStatus::Ok)
        return st;

    auto* fft = new FftClass (fftSize, frameLength, windowType);
    try
    {
        if (fft->init() != 0)
        {
            delete fft;
            return EngineStatus::InvalidArgument;
        }
    }
    catch (...)
    {
        delete fft;
        throw;
    }
    *out = fft;
    return EngineStatus::Ok;
}

/// Destroys *fft when it is exactly of FftClass (a derived or sibling class is refused, so
/// each level only releases its own objects).
template <class FftClass>
EngineStatus destroyFftObject (CtvkfFFT_If** fft)
{
    if (fft != nullptr && *fft != nullptr && typeid (**fft) != typeid (FftClass))
        return EngineStatus::InvalidArgument;
    return deleteThroughAddress (fft);
}
