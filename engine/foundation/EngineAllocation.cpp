/*
 * Serves engine memory through a replaceable set of three functions. The entry points check size
 * and alignment, call the current hooks and turn a null result into std::bad_alloc. The default
 * hooks take a larger malloc block and store a header just below the address they return, which
 * free and reallocate read back. The hook set is a plain global read without locking, so it must
 * not be swapped while another thread allocates or frees.
 */
#include "engine/foundation/EngineAllocation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
// Every block carries, just before the aligned address, the start of the underlying
// malloc block and the usable size, so that free and reallocate need nothing else.
struct BlockHeader
{
    void* base;
    // This is the requested size without padding or header; reallocate uses it to limit its copy.
    std::size_t bytes;
};

// A large block is faulted in at once. Every buffer of the engine is written through before
// use, so each of its pages would otherwise fault on its own first write; a fault costs
// a trap per page, several times the work of mapping the range in one call.
void mapInLargeBlock (void* base, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::size_t largeBlock = 256 * 1024;
    if (bytes < largeBlock)
        return;
    const auto page = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    // The start rounds up and the end rounds down, so only whole pages inside the block are
    // touched. With 4096-byte pages, a base of 0x1010 starts at 0x2000.
    const auto start = (reinterpret_cast<std::uintptr_t> (base) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t> (base) + bytes) & ~(page - 1);
    // The result is ignored because this only saves time: pages not mapped here fault in on first
    // write.
    if (end > start)
        madvise (reinterpret_cast<void*> (start), end - start, MADV_POPULATE_WRITE);
#else
    (void) base;
    (void) bytes;
#endif
}

bool isPowerOfTwo (std::size_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

std::size_t effectiveAlignment (std::size_t alignment) noexcept
{
    // Raising small values also turns 0, 3 or 5 into a valid power of two and keeps the header
    // below the block aligned.
    return alignment < 8 ? 8 : alignment;
}

void* alignedAllocate (std::size_t bytes, std::size_t alignment)
{
    alignment = effectiveAlignment (alignment);
    // The size limit is tested before the sum below, so that sum cannot wrap with a 64-bit size_t.
    if (! isPowerOfTwo (alignment) || bytes > kMaxEngineAllocationBytes || alignment > 4096)
        return nullptr;

    const std::size_t total = bytes + alignment + sizeof (BlockHeader);
    void* base = std::malloc (total);
    if (base == nullptr)
        return nullptr;
    mapInLargeBlock (base, total);

    // For base 0x1010, a 16-byte header and alignment 64, start is 0x1020, the block begins at
    // 0x1040 and its header sits at 0x1030.
    const auto start = reinterpret_cast<std::uintptr_t> (base) + sizeof (BlockHeader);
    const auto aligned = (start + alignment - 1) & ~(std::uintptr_t (alignment) - 1);
    auto* header = reinterpret_cast<BlockHeader*> (aligned) - 1;
    header->base = base;
    header->bytes = bytes;
    return reinterpret_cast<void*> (aligned);
}

const BlockHeader* headerOf (const void* p) noexcept
{
    return static_cast<const BlockHeader*> (p) - 1;
}

void alignedFree (const void* p)
{
    if (p != nullptr)
        std::free (headerOf (p)->base);
}

void* alignedReallocate (void* p, std::size_t bytes, std::size_t alignment)
{
    if (p == nullptr)
        return alignedAllocate (bytes, alignment);

    // The contents move to a new block even when shrinking, so old pointers go stale on success.
    // The old block is freed last, which keeps it intact if this allocation fails.
    void* fresh = alignedAllocate (bytes, alignment);
    if (fresh == nullptr)
        return nullptr;
    const std::size_t keep = headerOf (p)->bytes < bytes ? headerOf (p)->bytes : bytes;
    if (keep > 0)
        std::memcpy (fresh, p, keep);
    alignedFree (p);
    return fresh;
}

AllocatorHooks g_hooks { alignedAllocate, alignedReallocate, alignedFree };

void checkRequest (std::size_t bytes, std::size_t alignment)
{
    // Checking here means replacement hooks also see only sizes within the limit and power-of-two
    // alignments.
    if (bytes > kMaxEngineAllocationBytes || ! isPowerOfTwo (effectiveAlignment (alignment)))
        throw std::bad_alloc();
}
} // namespace

AllocatorHooks defaultAllocatorHooks() noexcept
{
    return { alignedAllocate, alignedReallocate, alignedFree };
}

AllocatorHooks getAllocatorHooks() noexcept { return g_hooks; }

AllocatorHooks setAllocatorHooks (const AllocatorHooks& hooks) noexcept
{
    const AllocatorHooks previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

void* engineAllocate (std::size_t bytes, std::size_t alignment)
{
    checkRequest (bytes, alignment);
    void* p = g_hooks.allocate (bytes, effectiveAlignment (alignment));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* engineAllocateArray (long long count, std::size_t elementSize, std::size_t alignment)
{
    if (count < 0 || elementSize == 0)
        throw std::bad_alloc();
    const auto n = static_cast<unsigned long long> (count);
    // Dividing the limit avoids a product that could wrap: with 4-byte elements, counts above 2^44
    // are refused. The zero check above protects this division.
    if (n > kMaxEngineAllocationBytes / elementSize)
        throw std::bad_alloc();
    return engineAllocate (static_cast<std::size_t> (n) * elementSize, alignment);
}

void* engineReallocate (void* p, std::size_t bytes, std::size_t alignment)
{
    checkRequest (bytes, alignment);
    void* q = g_hooks.reallocate (p, bytes, effectiveAlignment (alignment));
    if (q == nullptr)
        throw std::bad_alloc();
    return q;
}

void engineFree (const void* p) noexcept
{
    // Null stops here, so a replacement free hook need not handle it.
    if (p != nullptr)
        g_hooks.free (p);
}

void engineDeleteNoexcept (const void* p) noexcept { engineFree (p); }

void* CEngineAllocated::operator new (std::size_t bytes) { return engineAllocate (bytes, 8); }

void CEngineAllocated::operator delete (void* p) noexcept { engineFree (p); }
