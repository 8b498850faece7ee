/*
 * Hands out 32-byte aligned blocks cut from larger run-time blocks, storing the run-time block's
 * address just before the aligned pointer so that release can find it without any other record.
 */
#include "simd/vector/AlignedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace simd {

MemoryFunctions memoryFunctions = {std::malloc, std::calloc, std::realloc, std::free};

namespace {
// Room for the run-time block's address before the handed-out pointer plus the alignment slack.
constexpr std::size_t kOverhead = 40;
constexpr std::uintptr_t kAlignment = 32;
}  // namespace

void* alignedMalloc(int bytes) {
  if (bytes <= 0) return nullptr;
  const std::size_t request = static_cast<std::size_t>(bytes);
  if (request > std::numeric_limits<std::size_t>::max() - kOverhead) return nullptr;
  void* raw = memoryFunctions.malloc(request + kOverhead);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  // start = 0x1008 gives 0x102F, rounded down to 0x1020. The result lies 8 to 39 bytes past start,
  // so the 40 extra bytes cover both the stored address and the shift.
  const std::uintptr_t aligned = (start + 39) & ~(kAlignment - 1);  // first multiple of 32 >= start + 8
  void* result = reinterpret_cast<void*>(aligned);
  std::memcpy(static_cast<char*>(result) - sizeof(void*), &raw, sizeof(void*));
  return result;
}

void alignedFree(void* block) {
  if (block == nullptr) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  memoryFunctions.free(raw);
}

}  // namespace simd
