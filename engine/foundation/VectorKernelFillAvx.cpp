#include "engine/foundation/CtvkfFFTKernels.h"
#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

// The AVX level: the AVX build's kernels, CtvkfFFTAVX.
// Until those kernels are connected the generic entries stay; only the allocator's
// alignment already follows the level.
void fillAvxEntries (VectorKernelTable& t)
{
    t.allocFloats = GenericVectorOps::allocFloatsAligned32;
    t.createFFT = createFFTAVX;
    t.destroyFFT = destroyFFTAVX;
}
