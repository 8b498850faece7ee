#pragma once
// The framework's message loop inside the plug-in library. A host has no framework loop of
// its own, so while any framework object of the library is alive the library runs one on a
// thread of its own (the message thread); the last object to go stops it and shuts the
// framework down. When the process already runs a framework loop (a test program), that
// loop is used instead.

#include <functional>

class ScopedFrameworkSession
{
public:
    ScopedFrameworkSession();
    ~ScopedFrameworkSession();
    ScopedFrameworkSession (const ScopedFrameworkSession&) = delete;
    ScopedFrameworkSession& operator= (const ScopedFrameworkSession&) = delete;

    /// Runs `fn` on the message thread and waits for it (directly when already there).
    static void runOnMessageThread (const std::function<void()>& fn);
    /// Returns once every message posted before the call has been delivered.
    static void settle();
    /// Number of live sessions (for tests).
    static int activeSessions();

    /// Runs `check` on the message thread after every turn of the library's own message loop,
    /// until removeTurnEndCheck(id) with the id returned; returns 0 (and keeps nothing) when the
    /// process runs a framework loop of its own, whose turns this cannot see.
    static int addTurnEndCheck (std::function<void()> check);
    static void removeTurnEndCheck (int id);
};
