#include "ui/toolkit/OwnedLookAndFeel.h"

namespace tevrak
{
void ComponentOwnedLookAndFeelDeleteHelper::objectAboutToBeDeleted (juce::Component& component, juce::LookAndFeel&)
{
    // Clears the look-and-feel even when other code replaced the owned one after it was set.
    component.setLookAndFeel (nullptr);
}

void setOwnedLookAndFeel (juce::Component& component, std::unique_ptr<juce::LookAndFeel> lookAndFeel)
{
    if (lookAndFeel == nullptr)
        return;
    if (&component.getLookAndFeel() != lookAndFeel.get())
        component.setLookAndFeel (lookAndFeel.get());
    auto* helper = new ComponentOwnedObjectDeleteHelper<juce::LookAndFeel> (
        std::move (lookAndFeel), std::make_unique<ComponentOwnedLookAndFeelDeleteHelper>());
    component.addComponentListener (helper);
}
} // namespace tevrak
