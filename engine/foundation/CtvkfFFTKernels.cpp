/*
 * Runs frames through SIMD real-FFT kernels chosen by a record of function pointers. A create
 * function passes its level's class to createFftObject, whose constructor call only stores numbers
 * and binds the record; init then allocates the window and scratch, and initTables sizes and
 * prepares the kernel's memory. The transforms need a successful init first, and they share the
 * scratch and work buffers, so calls on one object must not overlap.
 */
#include "engine/foundation/CtvkfFFTKernels.h"

#include "engine/foundation/FftObjectFactory.h"
#include "engine/foundation/GenericRealFft.h"
#include "engine/foundation/VectorKernelTable.h"

#include <cstring>

namespace
{
// Objects hold a reference to one of these records, so the records need static storage. The last
// value is the alignment passed to allocateBlock.
const RealFftKernelBuild avxBuild { simd::avx::realFftGetSize, simd::avx::realFftInit, simd::avx::realFftForward,
                                    simd::avx::realFftInverse, 32 };
const RealFftKernelBuild sse42Build { simd::sse42::realFftGetSize, simd::sse42::realFftInit, simd::sse42::realFftForward,
                                      simd::sse42::realFftInverse, 16 };
const RealFftKernelBuild sse3Build { simd::sse3::realFftGetSize, simd::sse3::realFftInit, simd::sse3::realFftForward,
                                     simd::sse3::realFftInverse, 16 };

// A size of zero gives null, where engineAllocate would return a small valid block. Releasing it
// still works because engineFree ignores null.
std::uint8_t* allocateBlock (int bytes, std::size_t alignment)
{
    return bytes > 0 ? static_cast<std::uint8_t*> (engineAllocate (std::size_t (bytes), alignment)) : nullptr;
}

constexpr const RealFftKernelBuild& buildOf (VectorLibraryLevel level)
{
    // Every level other than AVX and SSE42 ends at the SSE3 record, which is how SSE2 gets its
    // kernels.
    return level == VectorLibraryLevel::AVX ? avxBuild : level == VectorLibraryLevel::SSE42 ? sse42Build : sse3Build;
}
} // namespace

CtvkfFFTKernelBased::CtvkfFFTKernelBased (int n, int length, int type, const RealFftKernelBuild& b) noexcept
    : fftSize (n), frameLength (length), windowType (type), build (b)
{
}

CtvkfFFTKernelBased::~CtvkfFFTKernelBased()
{
    // If init threw midway, the pointers it had not reached are still null, so a partly built
    // object can be deleted as well.
    freeTables();
    engineFree (window);
    engineFree (scratch);
}

int CtvkfFFTKernelBased::init()
{
    const VectorKernelTable& vk = VectorKernelTable::get();
    window = vk.allocFloats (frameLength);
    scratch = vk.allocFloats (fftSize);
    makeWindow (window, frameLength, windowType);
    std::memset (scratch, 0, sizeof (float) * static_cast<std::size_t> (fftSize));
    // A non-zero kernel status stays in the result, and createFftObject then deletes the object
    // and returns InvalidArgument.
    status |= initTables();
    return status;
}

int CtvkfFFTKernelBased::initTables()
{
    // checkFftArguments admits only powers of two, so the order is exact: 1024 gives 10.
    const int order = log2Ceil (fftSize);
    int specBytes = 0, initBytes = 0, workBytes = 0;
    const simd::Status sizeStatus = build.getSize (order, simd::fftScaleNone, 1, &specBytes, &initBytes, &workBytes);
    // Returning before the allocations leaves all three block pointers null.
    if (sizeStatus != simd::statusOk)
        return sizeStatus;
    specMemory = allocateBlock (specBytes, build.alignment);
    initBuffer = allocateBlock (initBytes, build.alignment);
    workBuffer = allocateBlock (workBytes, build.alignment);
    // A refused init leaves spec null; the status reaches the factory, which then refuses the
    // object instead of handing out one whose transforms would silently do nothing.
    return build.init (&spec, order, simd::fftScaleNone, 1, specMemory, initBuffer);
}

void CtvkfFFTKernelBased::freeTables()
{
    engineFree (specMemory);
    engineFree (initBuffer);
    engineFree (workBuffer);
    specMemory = initBuffer = workBuffer = nullptr;
    // The kernel was given specMemory for its record, so spec is cleared here and not freed
    // separately.
    spec = nullptr;
}

// The kernels transform in place and at any alignment with the same bits, so a frame that
// needs neither window nor padding goes straight in, and an unpadded result straight out.
void CtvkfFFTKernelBased::forward (float* dst, const float* src)
{
    if (frameLength == fftSize && windowType == static_cast<int> (FftWindowType::Rectangular))
    {
        build.forward (src, dst, spec, workBuffer);
        return;
    }
    std::memmove (scratch, src, sizeof (float) * static_cast<std::size_t> (frameLength));
    // The tail must be cleared on each call because inverse can leave its own samples there. With
    // a frame of 256 and N = 1024, 768 floats are zeroed.
    std::memset (scratch + frameLength, 0, sizeof (float) * static_cast<std::size_t> (fftSize - frameLength));
    if (windowType != static_cast<int> (FftWindowType::Rectangular))
        VectorKernelTable::get().multiplyInPlace (scratch, window, frameLength);
    build.forward (scratch, dst, spec, workBuffer);
}

void CtvkfFFTKernelBased::inverse (float* dst, const float* src)
{
    // Only the lengths matter here: the window applied by forward is not divided out.
    if (frameLength == fftSize)
    {
        build.inverse (src, dst, spec, workBuffer);
        return;
    }
    // The kernel writes N floats but the caller's dst need only hold frameLength, so the full
    // result goes to the scratch first.
    build.inverse (src, scratch, spec, workBuffer);
    std::memmove (dst, scratch, sizeof (float) * static_cast<std::size_t> (frameLength));
}

template <VectorLibraryLevel Level>
CtvkfFFTOfLevel<Level>::CtvkfFFTOfLevel (int n, int length, int type) noexcept
    : CtvkfFFTKernelBased (n, length, type, buildOf (Level))
{
}

// Failure can also arrive as an exception: when init runs out of memory, createFftObject deletes
// the object and rethrows, with *out already null.
EngineStatus createFFTAVX (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType)
{
    return createFftObject<CtvkfFFTAVX> (out, frameLength, zeroPadFactor, windowType);
}

EngineStatus destroyFFTAVX (CtvkfFFT_If** fft) { return destroyFftObject<CtvkfFFTAVX> (fft); }

EngineStatus createFFTSSE4 (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType)
{
    return createFftObject<CtvkfFFTSSE4> (out, frameLength, zeroPadFactor, windowType);
}

EngineStatus destroyFFTSSE4 (CtvkfFFT_If** fft) { return destroyFftObject<CtvkfFFTSSE4> (fft); }

EngineStatus createFFTSSE3 (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType)
{
    return createFftObject<CtvkfFFTSSE3> (out, frameLength, zeroPadFactor, windowType);
}

EngineStatus destroyFFTSSE3 (CtvkfFFT_If** fft) { return destroyFftObject<CtvkfFFTSSE3> (fft); }

EngineStatus createFFTSSE2 (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType)
{
    return createFftObject<CtvkfFFTSSE2> (out, frameLength, zeroPadFactor, windowType);
}

// SSE2 and SSE3 objects run the same kernels but differ in typeid, so passing one to the other's
// destroyer returns InvalidArgument and leaves it alive.
EngineStatus destroyFFTSSE2 (CtvkfFFT_If** fft) { return destroyFftObject<CtvkfFFTSSE2> (fft); }
