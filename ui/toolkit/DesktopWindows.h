#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
/** True when the desktop blends a window's translucent pixels with what lies below it: a
    compositing manager runs on the screen and a 32-bit visual is there for such windows. Without
    one the X server shows an ARGB window's pixels as they are, translucent black as black. */
bool desktopBlendsTranslucentWindows();

/** Stacks the desktop window of `lower` directly below the desktop window of `upper` (both must
    be on the desktop). */
void stackDesktopWindowBelow (juce::Component& lower, juce::Component& upper);
} // namespace tevrak
