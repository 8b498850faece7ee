#pragma once
#include <cstddef>

// 32-byte aligned blocks over the C run-time allocator.
namespace simd {

struct MemoryFunctions {
  void* (*malloc)(std::size_t);
  void* (*calloc)(std::size_t, std::size_t);
  void* (*realloc)(void*, std::size_t);
  void (*free)(void*);
};

// The run-time allocator the aligned blocks come from; never changed.
extern MemoryFunctions memoryFunctions;

// A block of at least bytes bytes on a 32-byte boundary, or null when bytes is not positive
// or no memory is left. Never throws.
void* alignedMalloc(int bytes);
// Releases a block of alignedMalloc; null is ignored.
void alignedFree(void* block);

}  // namespace simd
