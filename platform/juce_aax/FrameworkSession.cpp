#include "platform/juce_aax/FrameworkSession.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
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
};

SessionState& state()
{
    static SessionState s;
    return s;
}

void runMessageLoop (std::mutex& readyLock, std::condition_variable& readyCondition, bool& ready)
{
    juce::ScopedJuceInitialiser_GUI framework;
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
    auto* mm = juce::MessageManager::getInstance();
    if (mm->isThisTheMessageThread())
    {
        // Deliver what is queued; an update posted by a delivered one follows in the same turn.
        mm->runDispatchLoopUntil (10);
        return;
    }
    // Messages are delivered in order: a round trip behind the queued ones waits for them.
    // Two round trips cover updates that queued ones post in turn.
    runOnMessageThread ([] {});
    runOnMessageThread ([] {});
}
