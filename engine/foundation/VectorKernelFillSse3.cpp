#include "engine/foundation/GenericVectorOps.h"
#include "engine/foundation/VectorKernelFillers.h"
#include "engine/foundation/VectorKernelTable.h"

// The SSE3 level: the SSE3 build's kernels (the SSE4.2 build's for add, subtract,
// multiply, addConst and addProduct), CtvkfFFTSSE3.
// Until those kernels are connected the generic entries stay; only the allocator's
// alignment already follows the level.
void fillSse3Entries (VectorKernelTable& t)
{
    t.allocFloats = GenericVectorOps::allocFloatsAligned16;
}
