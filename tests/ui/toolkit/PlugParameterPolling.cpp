// The polling thread running for real against values set from the message thread: built for the
// ThreadSanitizer run as well as the ordinary one.
#include "ui/toolkit/PlugParameter.h"
#include <gtest/gtest.h>

using namespace tevrak;

namespace
{
struct CountingListener : PlugParameter::Listener
{
    void plugParameterChanged (PlugParameter*) override { ++calls; }
    // A plain int, so the callback has to arrive on the thread that reads it: here, while
    // waitUntil runs the dispatch loop.
    int calls = 0;
};

struct MovingProvider : PlugParameter::ValueProvider
{
    // Atomic because the test writes it while the running poller reads it.
    std::atomic<float> value { 0.0f };
    float getValue() override { return value.load(); }
};

bool waitUntil (const std::function<bool()>& condition)
{
    // Gives up after about 2 s, 200 rounds of 10 ms. The condition is asked once more afterwards,
    // so a change delivered in the last round still counts.
    for (int i = 0; i < 200 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}
} // namespace

TEST (PlugParameterPolling, ThreadReportsChangesOfOwnValuesAndProviders)
{
    MovingProvider provider;
    PlugParameter::Ptr own = new PlugParameter ("own", ScaleDescription ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } }), 0.0f);
    PlugParameter::Ptr provided = new PlugParameter ("provided", ScaleDescription ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } }),
                                                     0.0f, &provider);
    CountingListener ownListener, providedListener;
    own->addListener (&ownListener);
    provided->addListener (&providedListener);

    {
        // The inner scope destroys the poller before the reference count is read below.
        PlugParameterChangeAndNotifyThread poller (2);
        poller.addParameter (own);
        poller.addParameter (provided);
        poller.startThread();

        for (int i = 1; i <= 5; ++i)
        {
            own->setValue (0.1f * (float) i);
            provider.value = 0.05f * (float) i;
            // Nothing is dispatched between the two writes and this reading, so the counts stand
            // still until waitUntil runs. The steps of 0.1 and 0.05 are both larger than the
            // hundredth that a poll needs to see.
            const int ownBefore = ownListener.calls, providedBefore = providedListener.calls;
            EXPECT_TRUE (waitUntil ([&] { return ownListener.calls > ownBefore && providedListener.calls > providedBefore; }))
                << "step " << i;
        }
        poller.stopThread (1000);
        EXPECT_FALSE (own->isPolledByThread());
        EXPECT_FALSE (provided->isPolledByThread());
    }

    EXPECT_EQ (own->getReferenceCount(), 1);  // the thread let its references go
    own->removeListener (&ownListener);
    provided->removeListener (&providedListener);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}
