#pragma once
// Delivers the framework's queued messages on the (test's) message thread.

#include <juce_events/juce_events.h>

#include <functional>

namespace plv_test
{

/// Runs the message loop until `done` holds or `timeoutMs` has passed; returns `done()`.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

/// Delivers what is queued now and what those deliveries queue in turn.
inline void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

} // namespace plv_test
