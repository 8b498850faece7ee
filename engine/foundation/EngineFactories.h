#pragma once
// The shapes every engine factory and destroyer share, written once: a factory checks its
// own arguments, then builds its object here; a destroyer releases through the pointer's
// address and nulls it.

#include "engine/foundation/EngineStatus.h"

#include <new>
#include <utility>

/// Constructs a T from `args`, runs its init() and stores it in *out. OutOfMemory, with
/// nothing kept and *out untouched, when the construction or init() runs out of memory.
template <class T, class Base, class... Args>
EngineStatus constructAndInit (Base** out, Args&&... args)
{
    T* object = nullptr;
    try
    {
        object = new T (std::forward<Args> (args)...);
        object->init();
    }
    catch (const std::bad_alloc&)
    {
        delete object;
        return EngineStatus::OutOfMemory;
    }
    *out = object;
    return EngineStatus::Ok;
}

/// Deletes *p and nulls it; InvalidArgument when p or *p is null.
template <class T>
EngineStatus deleteThroughAddress (T** p)
{
    if (p == nullptr || *p == nullptr)
        return EngineStatus::InvalidArgument;
    delete *p;
    *p = nullptr;
    return EngineStatus::Ok;
}

/// Releases an owned part (null accepted) and nulls the owner's pointer.
template <class T>
void deleteAndNull (T*& p) noexcept
{
    delete p;
    p = nullptr;
}
