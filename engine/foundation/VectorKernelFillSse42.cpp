#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

// The SSE4.2 level: the SSE4.2 build's kernels, CtvkfFFTSSE4.
// Until those kernels are connected the generic entries stay; only the allocator's
// alignment already follows the level.
void fillSse42Entries (VectorKernelTable& t)
{
    t.allocFloats = GenericVectorOps::allocFloatsAligned16;
    t.createFFT = createFFTSSE4;
    t.destroyFFT = destroyFFTSSE4;
}
