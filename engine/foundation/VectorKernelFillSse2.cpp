#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

// The SSE2 level: the SSE3 build's kernels (no instruction beyond SSE2), CtvkfFFTSSE2.
// Until those kernels are connected the generic entries stay; only the allocator's
// alignment already follows the level.
void fillSse2Entries (VectorKernelTable& t)
{
    t.allocFloats = GenericVectorOps::allocFloatsAligned16;
}
