// Scratch work areas for transforms called without a work buffer; shared by the builds.
#include "simd/fft_avx/RealFft.h"
#include "simd/vector/AlignedMemory.h"

namespace simd
{
void* allocFftScratch (int bytes) { return bytes <= 0 ? nullptr : alignedMalloc (bytes); }

void freeFftScratch (void* p) { alignedFree (p); }
} // namespace simd
