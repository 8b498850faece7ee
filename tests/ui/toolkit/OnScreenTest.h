#pragma once
// The base of the toolkit tests in real windows: ctest runs them under xvfb-run. Without a
// display they fail, saying so: a skipped test would count as passed, and a tree without a
// display would report windows it never opened as working.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tevrak::testing
{
/** True when a window system can show windows. */
inline bool displayAvailable() { return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty(); }

/** Puts `window` on the desktop at `screenBounds`, borderless and shown, as a plug-in window. */
inline void showOnDesktop (juce::Component& window, juce::Rectangle<int> screenBounds)
{
    window.setBounds (screenBounds);
    window.addToDesktop (0);
    window.setVisible (true);
}

/** A fixture with a window on the desktop, which the derived fixture fills. */
class OnScreenTest : public ::testing::Test
{
protected:
    OnScreenTest (const juce::String& windowName, juce::Rectangle<int> screenBounds)
        : windowName (windowName), screenBounds (screenBounds)
    {
    }

    void SetUp() final
    {
        ASSERT_TRUE (displayAvailable()) << "no display: these tests need a window system (run them under xvfb-run)";
        window = std::make_unique<juce::Component> (windowName);
        showOnDesktop (*window, screenBounds);
        fillWindow();
    }

    /** Puts the fixture's content in the window, which is on the desktop. */
    virtual void fillWindow() = 0;

    /** Runs the message loop for `ms`, delivering what was posted meanwhile. */
    static void dispatch (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Moves the pointer to a point on the screen and lets the window system report the move
        to the window, as a real mouse does. */
    void moveMouseTo (juce::Point<int> screenPosition)
    {
        juce::Desktop::setMousePosition (screenPosition);
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screenPosition.toFloat()),
                                juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f,
                                juce::Time::currentTimeMillis());
        dispatch (30);
    }

    /** Deletes the window, then runs the message loop for `dispatchMs` so that what the
        closing posted is delivered. */
    void closeWindow (int dispatchMs)
    {
        window.reset();
        dispatch (dispatchMs);
    }

    std::unique_ptr<juce::Component> window;

private:
    juce::String windowName;
    juce::Rectangle<int> screenBounds;
};
} // namespace tevrak::testing
