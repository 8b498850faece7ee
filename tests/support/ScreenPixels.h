#pragma once
// What a user of an X display sees and does: the screen's pixels read back from the X server,
// and mouse clicks made through the XTest extension, which the server delivers to whatever
// window is at that point, exactly as it delivers those of a real mouse.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace plv_test
{
/** The pixels the X server shows in `area` of the screen (read from the root window), as RGB. An
    invalid image when no X display can be opened. */
juce::Image captureScreen (juce::Rectangle<int> area);

/** Moves the pointer to `screenPosition` and clicks the left button there through the XTest
    extension. False when no X display or no XTest extension can be had. */
bool clickOnScreen (juce::Point<int> screenPosition);

/** Moves the pointer one pixel aside and back, as a hand on a mouse always does. The framework
    waits for its X connection to become readable, but events that arrived while it was waiting
    for a reply of its own sit in Xlib's queue unnoticed until the next event comes in: the
    nudge's events are that next event. */
void nudgePointer();

/** The smallest and largest size a window manager is told to give the window (the minimum and
    maximum of its WM_NORMAL_HINTS, read back from the X server); a size of 0 x 0 where the hints
    name none. */
struct WindowSizeLimits
{
    juce::Point<int> minimum, maximum;
};
WindowSizeLimits readWindowSizeLimits (const juce::ComponentPeer& peer);

/** Share of the pixels of two equally sized images whose red, green or blue differ by more than
    `tolerance` (1 when the sizes differ). */
double differingShare (const juce::Image& a, const juce::Image& b, int tolerance = 16);

/** Calls `act` (a click, say), then runs the message loop while a thread of its own, on an X
    connection of its own, watches `area` of the screen until it shows `expected` (at most `share`
    of the pixels differing) or `ms` have passed. Returns the milliseconds from the end of `act`
    until the screen showed it, or -1. The watching takes no time from the message loop, so the
    figure is what a user would see. */
double msUntilScreenShows (const juce::Image& expected, juce::Rectangle<int> area, const std::function<void()>& act,
                           double share = 0.01, int ms = 5000);

/** Runs the message loop until the screen shows the component's own drawing of `area` (in its
    coordinates) where the component stands, at most `share` of the pixels differing, or until
    `ms` have passed; returns the last share measured. Painting reaches the screen a turn or two
    of the message loop after it is asked for, and the drawing itself may change meanwhile (a
    button under the pointer lights up), so both are taken again on every try. */
double waitUntilScreenShows (juce::Component& component, juce::Rectangle<int> area, double share = 0.01, int ms = 3000);

/** While it lives, the selection a compositing manager owns on screen 0 is held, so that programs
    take the desktop for one that blends translucent windows (the X server itself still shows
    their pixels unblended). */
class CompositingManagerStandIn
{
public:
    CompositingManagerStandIn();
    ~CompositingManagerStandIn();
    bool holdsSelection() const noexcept { return window != 0; }

private:
    unsigned long window = 0;
};

/** Saves an image as a PNG file, for a person looking into a failure. */
void savePng (const juce::Image& image, const juce::File& file);
} // namespace plv_test
