// Built into a test copy of the plug-in library: every engine it makes is the pass-through
// stand-in, so the whole host path can be checked bit for bit through dlopen.
#include "FakeEngine.h"

namespace
{
struct InstallPassThroughEngine
{
    InstallPassThroughEngine() { plv_test::useFakeEngine ({ 11, 400, 1.0f }); }
} installPassThroughEngine;
} // namespace
