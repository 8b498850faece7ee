#include "engine/foundation/VectorKernelTable.h"

#include "engine/foundation/CpuFeatures.h"
#include "engine/foundation/VectorKernelFillers.h"

#include <atomic>
#include <mutex>

namespace
{
// One table per level, each filled once and never written again, so that a caller holding
// a table (or a thread that reads it while another lowers the level) never sees a
// half-written record. The level is published only after its table is complete.
constexpr int kLevelSlots = 7;
VectorKernelTable g_tables[kLevelSlots];
std::once_flag g_filled[kLevelSlots];
std::atomic<int> g_level { -1 };
std::mutex g_selectionMutex;

void fillLevel (int level)
{
    VectorKernelTable& t = g_tables[level];
    fillGenericEntries (t);
    switch (static_cast<VectorLibraryLevel> (level))
    {
        case VectorLibraryLevel::SSE2: fillSse2Entries (t); break;
        case VectorLibraryLevel::SSE3: fillSse3Entries (t); break;
        case VectorLibraryLevel::SSE42: fillSse42Entries (t); break;
        case VectorLibraryLevel::AVX: fillAvxEntries (t); break;
        default: break;
    }
}

bool isSatisfied (int current, int maxLevel)
{
    return current >= 0 && (maxLevel < 0 || current <= maxLevel);
}
} // namespace

void initVectorLibrary (int maxLevel)
{
    if (isSatisfied (g_level.load (std::memory_order_acquire), maxLevel))
        return;

    std::lock_guard<std::mutex> lock (g_selectionMutex);
    if (isSatisfied (g_level.load (std::memory_order_acquire), maxLevel))
        return;

    int level = selectVectorLibraryLevel (readProcessorFeatures(), maxLevel);
    if (level > kHighestConnectedVectorLevel)
        level = kHighestConnectedVectorLevel;
    std::call_once (g_filled[level], fillLevel, level);
    g_level.store (level, std::memory_order_release);
}

int getVectorLibraryLevel() noexcept { return g_level.load (std::memory_order_acquire); }

const VectorKernelTable& VectorKernelTable::get() noexcept
{
    int level = g_level.load (std::memory_order_acquire);
    if (level < 0)
    {
        initVectorLibrary (-1);
        level = g_level.load (std::memory_order_acquire);
    }
    return g_tables[level];
}
