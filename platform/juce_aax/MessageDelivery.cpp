#include "platform/juce_aax/MessageDelivery.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>

void deliverQueuedMessages (int limitMs)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
        return;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);
    for (;;)
    {
        // The queue is first in, first out: once a marker posted now has run, so has every
        // message ahead of it. Shared, since a marker left behind at the deadline runs later.
        auto delivered = std::make_shared<bool> (false);
        if (! juce::MessageManager::callAsync ([delivered] { *delivered = true; }))
            return;

        int dispatches = 0;
        while (! *delivered)
        {
            if (Clock::now() >= deadline)
                return;
            // A loop of no length makes exactly one dispatch (one message, or on Linux the
            // whole queue, including what the delivered messages queue meanwhile).
            if (! messages->runDispatchLoopUntil (0))
                return;
            ++dispatches;
        }

        // Run by the first dispatch: nothing was ahead of the marker that could have queued
        // more. Otherwise what ran ahead of it may have queued messages behind it: another round.
        if (dispatches == 1)
            return;
    }
}
