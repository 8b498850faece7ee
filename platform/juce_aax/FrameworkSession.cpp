#include "platform/juce_aax/FrameworkSession.h"
#include "platform/juce_aax/MessageDelivery.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/// The message thread's wait: it sleeps in the system until one of the framework's event
/// sources (its message queue, which timers and other threads post to, the X connection) has
/// something, and hands each ready one to the framework's reader for it. The framework's own
/// loop polls them without waiting and sleeps a millisecond between polls, which keeps an
/// untouched window waking the processor about 500 times a second.
class EventWaiter : private juce::LinuxEventLoopInternal::Listener
{
public:
    /// `wakeSignal`: the reading end of a pipe whose writes end the present wait.
    explicit EventWaiter (int wakeSignal) : wakeFd (wakeSignal)
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }

    ~EventWaiter() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

    /// Waits until something is ready (or the wake pipe is written to) and delivers it.
    void waitAndDispatch()
    {
        if (sourcesChanged.exchange (false))
        {
            sources = juce::LinuxEventLoopInternal::getRegisteredFds();
            hungUp.clear();
        }
        polled.clear();
        polled.push_back ({ wakeFd, POLLIN, 0 });
        for (const int fd : sources)
            if (std::find (hungUp.begin(), hungUp.end(), fd) == hungUp.end())
                polled.push_back ({ fd, POLLIN, 0 });
        if (::poll (polled.data(), static_cast<nfds_t> (polled.size()), -1) <= 0)
            return;
        if (polled.front().revents != 0)
            drainWakeSignal();
        for (std::size_t i = 1; i < polled.size(); ++i)
        {
            if (polled[i].revents == 0)
                continue;
            // A source whose other end is gone (the X server ended) stays readable for ever:
            // its reader is told once, then it is left out until the sources change.
            if ((polled[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                hungUp.push_back (polled[i].fd);
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (polled[i].fd);
        }
    }

private:
    void fdCallbacksChanged() override { sourcesChanged.store (true); }

    void drainWakeSignal()
    {
        char bytes[64];
        while (::read (wakeFd, bytes, sizeof (bytes)) > 0)
        {
        }
    }

    const int wakeFd;
    std::atomic<bool> sourcesChanged { true };
    std::vector<int> sources, hungUp;
    std::vector<pollfd> polled;
};

struct SessionState
{
    std::mutex lock;
    int count = 0;
    bool ownsLoop = false;
    std::atomic<bool> stopRequested { false };
    std::thread thread;

    std::atomic<bool> processExiting { false };
    int wakePipe[2] = { -1, -1 };  ///< written to end the loop's wait; kept for the process's life

    // Turn-end checks: added and removed on the message thread, run there.
    std::vector<std::pair<int, std::function<void()>>> turnEndChecks;
    int lastTurnEndCheckId = 0;

    SessionState()
    {
        if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe[0] = wakePipe[1] = -1;
    }

    void stopLoop()
    {
        stopRequested.store (true);
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
    }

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
    s.stopLoop();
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
    {
        EventWaiter waiter (state().wakePipe[0]);
        while (! state().stopRequested.load())
        {
            waiter.waitAndDispatch();
            // Copied: a check may add or remove checks.
            const auto checks = state().turnEndChecks;
            for (const auto& check : checks)
                check.second();
        }
    }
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
    s.stopLoop();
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

int ScopedFrameworkSession::addTurnEndCheck (std::function<void()> check)
{
    auto& s = state();
    if (! s.ownsLoop || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return 0;
    s.turnEndChecks.emplace_back (++s.lastTurnEndCheckId, std::move (check));
    return s.lastTurnEndCheckId;
}

void ScopedFrameworkSession::removeTurnEndCheck (int id)
{
    auto& checks = state().turnEndChecks;
    checks.erase (std::remove_if (checks.begin(), checks.end(), [id] (const auto& check) { return check.first == id; }),
                  checks.end());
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
