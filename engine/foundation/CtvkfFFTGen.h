/*
 * Declares an FFT object bound at construction to one size, frame length and window. It counts its
 * tables as ready from the start, since initTables does nothing but report success, and it holds
 * raw buffer pointers, which is why copying is disabled.
 */
#pragma once

#include "engine/foundation/CtvkfFFT_If.h"

/// The FFT object of the generic level, over the portable real FFT.
class CtvkfFFTGen final : public CtvkfFFT_If
{
public:
    CtvkfFFTGen (int fftSize, int frameLength, int windowType) noexcept;
    ~CtvkfFFTGen() override;
    CtvkfFFTGen (const CtvkfFFTGen&) = delete;
    CtvkfFFTGen& operator= (const CtvkfFFTGen&) = delete;

    void forward (float* dst, const float* src) override;
    void inverse (float* dst, const float* src) override;
    int initTables() override { return 0; } ///< the tables are built by the first transform
    void freeTables() override {}
    int init() override;

    int getFftSize() const override { return fftSize; }
    int getFrameLength() const override { return frameLength; }
    int getWindowType() const override { return windowType; }
    const float* getWindow() const { return window; }

private:
    int fftSize;
    int frameLength;
    float* window = nullptr;
    int status = 0;
    // realFFT keeps the float counts of the two table parts in the first two ints, 6 and 4 for n =
    // 8, and refills cosSinTable when they do not fit n.
    int* bitReversal = nullptr;
    float* cosSinTable = nullptr;
    float* work = nullptr;
    int windowType;
};

EngineStatus createFFTGen (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType);
EngineStatus destroyFFTGen (CtvkfFFT_If** fft);
