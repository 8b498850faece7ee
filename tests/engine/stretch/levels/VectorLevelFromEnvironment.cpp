// Test-only start-up hook: PLV_TEST_VECTOR_LEVEL=<0|3|4|5|6> fixes the vector level of the
// whole test binary before its first test, so the same suites run on each instruction-set
// build. Without the variable the library picks the best level as usual. When the processor
// cannot run the requested level every test of the binary is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/VectorKernelTable.h"

namespace
{
constexpr const char* kVariable = "PLV_TEST_VECTOR_LEVEL";

bool parseLevel (const char* text, int& level)
{
    static const struct { const char* name; int level; } known[] = {
        { "0", 0 }, { "3", 3 }, { "4", 4 }, { "5", 5 }, { "6", 6 },
    };
    for (const auto& k : known)
        if (std::strcmp (text, k.name) == 0)
        {
            level = k.level;
            return true;
        }
    return false;
}

class VectorLevelFromEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* text = std::getenv (kVariable);
        if (text == nullptr || *text == '\0') return;
        int wanted = -1;
        if (! parseLevel (text, wanted))
            FAIL() << kVariable << "=" << text << " is not a vector level (0, 3, 4, 5 or 6)";
        // The first fill picks the best level the processor allows up to the one asked for.
        initVectorLibrary (wanted);
        const int actual = getVectorLibraryLevel();
        if (actual != wanted)
            GTEST_SKIP() << "vector level " << wanted << " unavailable on this processor (got " << actual << ")";
        std::printf ("vector level %d\n", actual);
    }
};

::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment (new VectorLevelFromEnvironment);
} // namespace
