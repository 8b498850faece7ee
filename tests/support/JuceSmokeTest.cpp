// Checks the shared JUCE test main: the message thread is this thread and the
// message loop dispatches posted work.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

TEST (JuceTestMain, RunsOnTheMessageThreadAndDispatchesPostedWork)
{
    auto* mm = juce::MessageManager::getInstance();
    EXPECT_TRUE (mm->isThisTheMessageThread());
    bool called = false;
    juce::MessageManager::callAsync ([&called] { called = true; });
    mm->runDispatchLoopUntil (50);
    EXPECT_TRUE (called);
}
