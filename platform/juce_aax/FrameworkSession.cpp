#include "platform/juce_aax/FrameworkSession.h"
#include "platform/juce_aax/MessageDelivery.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
struct SessionState
{
    std::mutex lock;
    int count = 0;
    bool ownsLoop = false;
    std::atomic<bool> stopRequested { false };
    std::thread thread;

    std::atomic<bool> processExiting { false };

    ~SessionState()
    {
        if (thread.joinable())
            thread.detach(); // never abort the process over it (stopLoopAtExit has run)
    }
};

SessionState& state()
{
    static SessionState s;
    return s;
}

/// A host that exits while plug-in objects are still alive (never releasing them): the loop
/// stops before the framework's own statics go, and the framework is not torn down, since
/// parts of it are already gone; the process is ending anyway.
void stopLoopAtExit()
{
    auto& s = state();
    if (! s.thread.joinable())
        return;
    s.processExiting.store (true);
    s.stopRequested.store (true);
    s.thread.join();
}

void runMessageLoop (std::mutex& readyLock, std::condition_variable& readyCondition, bool& ready)
{
    juce::initialiseJuce_GUI();
    {
        // Notified under the lock: the waiter owns the condition and may destroy it as soon
        // as it sees `ready`.
        const std::lock_guard<std::mutex> guard (readyLock);
        ready = true;
        readyCondition.notify_one();
    }
    // The loop ends on our own flag rather than on the framework's quit message, which could
    // be posted from outside while the framework is being torn down.
    auto* mm = juce::MessageManager::getInstance();
    while (! state().stopRequested.load())
        mm->runDispatchLoopUntil (20);
    if (! state().processExiting.load())
        juce::shutdownJuce_GUI();
}
} // namespace

ScopedFrameworkSession::ScopedFrameworkSession()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    if (s.count++ > 0)
        return;
    s.ownsLoop = juce::MessageManager::getInstanceWithoutCreating() == nullptr;
    if (! s.ownsLoop)
        return;

    s.stopRequested.store (false);
    std::mutex readyLock;
    std::condition_variable readyCondition;
    bool ready = false;
    s.thread = std::thread (runMessageLoop, std::ref (readyLock), std::ref (readyCondition), std::ref (ready));
    std::unique_lock<std::mutex> wait (readyLock);
    readyCondition.wait (wait, [&ready] { return ready; });
    // Registered after the framework's start-up, so it runs before the statics made there go.
    static const bool stopRegistered = std::atexit (stopLoopAtExit) == 0;
    (void) stopRegistered;
}

ScopedFrameworkSession::~ScopedFrameworkSession()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    if (--s.count > 0 || ! s.ownsLoop)
        return;
    s.stopRequested.store (true);
    s.thread.join();
    s.stopRequested.store (false);
    s.ownsLoop = false;
}

int ScopedFrameworkSession::activeSessions()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.count;
}

void ScopedFrameworkSession::runOnMessageThread (const std::function<void()>& fn)
{
    auto* mm = juce::MessageManager::getInstance();
    if (mm->isThisTheMessageThread())
    {
        fn();
        return;
    }
    mm->callFunctionOnMessageThread (
        [] (void* context) -> void* {
            (*static_cast<const std::function<void()>*> (context))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&fn));
}

void ScopedFrameworkSession::settle()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Delivers what is queued and the updates that delivered ones post in turn.
        deliverQueuedMessages (10);
        return;
    }
    // Messages are delivered in order: a round trip behind the queued ones waits for them.
    // Two round trips cover updates that queued ones post in turn.
    runOnMessageThread ([] {});
    runOnMessageThread ([] {});
}
