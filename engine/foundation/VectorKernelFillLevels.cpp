#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelAdapters.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"
#include "engine/foundation/VectorisedPhaseOps.h"
#include "simd/vector/SimdVector.h"

// The SIMD levels' fillers. This unit is built for the baseline instruction set: the
// adapters only call the kernels, each of which runs in a unit built for its own level.
namespace
{
// What sets one level apart besides its kernel builds: alignment, phase width, FFT classes.
struct LevelDescription
{
    float* (*allocFloats) (int count);
    void (*wrapPhase) (float* dst, const float* src, int n);
    EngineStatus (*createFFT) (CtvkfFFT_If** out, int frameLength, int zeroPadFactor, int windowType);
    EngineStatus (*destroyFFT) (CtvkfFFT_If** fft);
};

namespace avxKernels
{
namespace own = simd::avx;
namespace borrowed = simd::avx;
#include "engine/foundation/VectorKernelLevelEntries.inl"
} // namespace avxKernels

namespace sse42Kernels
{
namespace own = simd::sse42;
namespace borrowed = simd::sse42;
#include "engine/foundation/VectorKernelLevelEntries.inl"
} // namespace sse42Kernels

// The SSE3 build's kernels, and the SSE4.2 build's for add, subtract, multiply, addConst
// and addProduct (which use nothing beyond SSE2). They serve the SSE2 level too: none of
// them executes an SSE3 instruction.
namespace sse3Kernels
{
namespace own = simd::sse3;
namespace borrowed = simd::sse42;
#include "engine/foundation/VectorKernelLevelEntries.inl"
} // namespace sse3Kernels

using GenericVectorOps::allocFloatsAligned16;
using GenericVectorOps::allocFloatsAligned32;
using VectorisedPhaseOps::wrapPhase4Wide;
using VectorisedPhaseOps::wrapPhase8Wide;
constexpr LevelDescription avxLevel { allocFloatsAligned32, wrapPhase8Wide, createFFTAVX, destroyFFTAVX };
constexpr LevelDescription sse42Level { allocFloatsAligned16, wrapPhase4Wide, createFFTSSE4, destroyFFTSSE4 };
constexpr LevelDescription sse3Level { allocFloatsAligned16, wrapPhase4Wide, createFFTSSE3, destroyFFTSSE3 };
constexpr LevelDescription sse2Level { allocFloatsAligned16, wrapPhase4Wide, createFFTSSE2, destroyFFTSSE2 };
} // namespace

void fillAvxEntries (VectorKernelTable& t) { avxKernels::fillLevelEntries (t, avxLevel); }
void fillSse42Entries (VectorKernelTable& t) { sse42Kernels::fillLevelEntries (t, sse42Level); }
void fillSse3Entries (VectorKernelTable& t) { sse3Kernels::fillLevelEntries (t, sse3Level); }
void fillSse2Entries (VectorKernelTable& t) { sse3Kernels::fillLevelEntries (t, sse2Level); }
