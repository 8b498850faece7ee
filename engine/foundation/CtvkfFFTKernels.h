#pragma once

#include "engine/foundation/CtvkfFFT_If.h"
#include "engine/foundation/VectorKernelTable.h"
#include "simd/fft_avx/RealFft.h"

#include <cstdint>

/// The four entry operations of one real-FFT kernel build and the alignment its object uses
/// for the record, init and work blocks.
struct RealFftKernelBuild
{
    simd::Status (*getSize) (int order, int flag, int hint, int* specBytes, int* initBytes, int* workBytes);
    simd::Status (*init) (simd::RealFftSpec** spec, int order, int flag, int hint, std::uint8_t* specMemory,
                          std::uint8_t* initBuffer);
    simd::Status (*forward) (const float* src, float* dst, const simd::RealFftSpec* spec, std::uint8_t* work);
    simd::Status (*inverse) (const float* src, float* dst, const simd::RealFftSpec* spec, std::uint8_t* work);
    std::size_t alignment;
};

/// FFT objects over a real-FFT kernel build: the frame is copied into an N-float scratch,
/// zero-padded and windowed there, and transformed unscaled (flag 8) into dst. The inverse
/// goes through the scratch and copies the frame length out. Each level's class derives from
/// this one so that a level's destroyer recognises only its own objects.
class CtvkfFFTKernelBased : public CtvkfFFT_If
{
public:
    ~CtvkfFFTKernelBased() override;
    CtvkfFFTKernelBased (const CtvkfFFTKernelBased&) = delete;
    CtvkfFFTKernelBased& operator= (const CtvkfFFTKernelBased&) = delete;

    void forward (float* dst, const float* src) override;
    void inverse (float* dst, const float* src) override;
    /// The size query and init of the build; returns init's status (0 on success).
    int initTables() override;
    void freeTables() override;
    int init() override;

    int getFftSize() const override { return fftSize; }
    int getFrameLength() const override { return frameLength; }
    int getWindowType() const override { return windowType; }
    const float* getWindow() const { return window; }
    const simd::RealFftSpec* getSpec() const { return spec; }

protected:
    CtvkfFFTKernelBased (int fftSize, int frameLength, int windowType, const RealFftKernelBuild& build) noexcept;

private:
    int fftSize;
    int frameLength;
    float* window = nullptr;
    int status = 0;
    simd::RealFftSpec* spec = nullptr;
    std::uint8_t* workBuffer = nullptr;
    std::uint8_t* initBuffer = nullptr;
    std::uint8_t* specMemory = nullptr;
    float* scratch = nullptr;
    int windowType;
    const RealFftKernelBuild& build;
};

/// The FFT object of one SIMD level, over the kernel build the level runs. Each level has a
/// class of its own, so that each level's destroyer recognises only its own objects: the SSE2
/// level runs the SSE3 build (which uses nothing beyond SSE2) under its own class.
template <VectorLibraryLevel Level>
class CtvkfFFTOfLevel final : public CtvkfFFTKernelBased
{
public:
    CtvkfFFTOfLevel (int fftSize, int frameLength, int windowType) noexcept;
};

using CtvkfFFTAVX = CtvkfFFTOfLevel<VectorLibraryLevel::AVX>;
using CtvkfFFTSSE4 = CtvkfFFTOfLevel<VectorLibraryLevel::SSE42>;
using CtvkfFFTSSE3 = CtvkfFFTOfLevel<VectorLibraryLevel::SSE3>;
using CtvkfFFTSSE2 = CtvkfFFTOfLevel<VectorLibraryLevel::SSE2>;

EngineStatus createFFTAVX (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType);
EngineStatus destroyFFTAVX (CtvkfFFT_If** fft);
EngineStatus createFFTSSE4 (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType);
EngineStatus destroyFFTSSE4 (CtvkfFFT_If** fft);
EngineStatus createFFTSSE3 (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType);
EngineStatus destroyFFTSSE3 (CtvkfFFT_If** fft);
EngineStatus createFFTSSE2 (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType);
EngineStatus destroyFFTSSE2 (CtvkfFFT_If** fft);
