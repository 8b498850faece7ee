#pragma once
// libFuzzer ends a run with exit(), never telling the target. A target that keeps plug-in
// objects between inputs would leave the framework running up to that point: the plug-in's
// message thread is then stopped without the framework's shut-down (as for a host that never
// releases its plug-ins), and the framework's singletons outlive their static holders, which
// say so in every fuzzing log. A real host releases its plug-ins before it exits; this makes
// the target do the same.

#include <cstdlib>

/// Releases what the target keeps between inputs (defined by each target that keeps any).
extern "C" void plvFuzzTargetShutdown();

namespace plv_fuzz
{
/// Has plvFuzzTargetShutdown() run at exit. Exit handlers run in the reverse order of their
/// registration, function-local statics' destructors among them: call it once the framework
/// has started and the target has made a plug-in object, so that it runs before everything
/// made until then is destroyed (what the framework first makes in a later input is gone by
/// the time it runs).
inline void shutDownAtExit()
{
    static const bool registered = std::atexit (plvFuzzTargetShutdown) == 0;
    (void) registered;
}
} // namespace plv_fuzz
