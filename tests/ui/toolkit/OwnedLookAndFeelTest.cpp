#include "ui/toolkit/OwnedLookAndFeel.h"
#include <gtest/gtest.h>

using namespace tevrak;

namespace
{
int deletions = 0;

struct CountedLookAndFeel : juce::LookAndFeel_V4
{
    ~CountedLookAndFeel() override { ++deletions; }
};

/** Paints with its look-and-feel while it is destroyed, as a dying widget might. */
struct PaintingChild : juce::Component
{
    ~PaintingChild() override
    {
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        getLookAndFeel().drawButtonBackground (g, button, juce::Colours::red, false, false);
    }
    juce::TextButton button;
};

struct Parent : juce::Component
{
    Parent() { addAndMakeVisible (child); }
    PaintingChild child;
};

void dispatchPending() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
} // namespace

TEST (OwnedLookAndFeel, DeletedOneMessageTurnAfterItsComponent)
{
    deletions = 0;
    auto component = std::make_unique<Parent>();
    auto* laf = new CountedLookAndFeel();
    setOwnedLookAndFeel (*component, std::unique_ptr<juce::LookAndFeel> (laf));
    EXPECT_EQ (&component->getLookAndFeel(), laf);
    EXPECT_EQ (&component->child.getLookAndFeel(), laf);

    bool aliveBefore = false, deletedAfter = false;
    juce::MessageManager::callAsync ([&] { aliveBefore = deletions == 0; });
    component.reset();
    EXPECT_EQ (deletions, 0);  // still alive right after the component
    juce::MessageManager::callAsync ([&] { deletedAfter = deletions == 1; });
    dispatchPending();
    EXPECT_TRUE (aliveBefore);   // messages posted before the component died see it alive
    EXPECT_TRUE (deletedAfter);  // the next ones see it gone
    EXPECT_EQ (deletions, 1);
}

TEST (OwnedLookAndFeel, EveryOwnedLookAndFeelLivesUntilTheComponentDies)
{
    deletions = 0;
    auto component = std::make_unique<juce::Component>();
    setOwnedLookAndFeel (*component, std::make_unique<CountedLookAndFeel>());
    auto* second = new CountedLookAndFeel();
    setOwnedLookAndFeel (*component, std::unique_ptr<juce::LookAndFeel> (second));
    EXPECT_EQ (&component->getLookAndFeel(), second);
    dispatchPending();
    EXPECT_EQ (deletions, 0);
    component.reset();
    dispatchPending();
    EXPECT_EQ (deletions, 2);
}

TEST (OwnedLookAndFeel, AForeignLookAndFeelIsDetachedButNotDeleted)
{
    deletions = 0;
    CountedLookAndFeel foreign;
    {
        juce::Component component;
        setOwnedLookAndFeel (component, std::make_unique<CountedLookAndFeel>());
        component.setLookAndFeel (&foreign);  // replaced by other code
    }
    dispatchPending();
    EXPECT_EQ (deletions, 1);  // only the owned one; `foreign` has no component left using it
}
