#pragma once

#include <cstddef>

/// The three process-wide functions behind all memory of the engine and the foundation.
/// A failing allocate or reallocate returns null; the engine entry points below turn that
/// into std::bad_alloc. Blocks from one set of hooks must be freed by the same set, so a
/// replacement (tests only, while no other thread allocates) usually wraps the defaults.
struct AllocatorHooks
{
    void* (*allocate) (std::size_t bytes, std::size_t alignment);
    void* (*reallocate) (void* p, std::size_t bytes, std::size_t alignment);
    void (*free) (const void* p);
};

/// Over-allocating aligned allocation with a small header, so that reallocate can copy.
AllocatorHooks defaultAllocatorHooks() noexcept;
AllocatorHooks getAllocatorHooks() noexcept;
/// Installs new hooks and returns the previous ones.
AllocatorHooks setAllocatorHooks (const AllocatorHooks& hooks) noexcept;

/// Largest request the engine accepts; anything above (including a negative int that was
/// converted to size_t) throws std::bad_alloc instead of reaching the hooks.
constexpr std::size_t kMaxEngineAllocationBytes = std::size_t (1) << 46;

/// Uninitialised memory of `bytes` bytes aligned to `alignment` (a power of two; smaller
/// values than 8 act as 8). 0 bytes gives a valid small block. Throws std::bad_alloc.
void* engineAllocate (std::size_t bytes, std::size_t alignment);
/// count x elementSize bytes with an overflow check; a negative count throws std::bad_alloc.
void* engineAllocateArray (long long count, std::size_t elementSize, std::size_t alignment);
/// Resizes a block from engineAllocate, keeping its contents up to the smaller size.
/// Throws std::bad_alloc (the old block then stays valid).
void* engineReallocate (void* p, std::size_t bytes, std::size_t alignment);
/// Releases a block from engineAllocate; null is accepted.
void engineFree (const void* p) noexcept;
/// engineFree for clean-up paths of factories that must not throw.
void engineDeleteNoexcept (const void* p) noexcept;

/// Base of engine objects: their storage comes from the engine's allocation functions.
struct CEngineAllocated
{
    static void* operator new (std::size_t bytes);
    static void operator delete (void* p) noexcept;
};
