// The framework's own X declarations (its plug-in wrappers use them the same way).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "PointerQueryCounter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
int count = 0;
// Shared by the whole program, so only one counter may live at a time: a second would save
// counting itself as the original, and the next query would recurse without end.
juce::X11Symbols::XQueryPointer original = nullptr;

juce::X11Symbols& symbols() { return *juce::X11Symbols::getInstance(); }

Bool counting (::Display* display, ::Window window, ::Window* root, ::Window* child, int* rootX, int* rootY, int* x,
               int* y, unsigned int* mask)
{
    ++count;
    return original (display, window, root, child, rootX, rootY, x, y, mask);
}
} // namespace

namespace plv_test
{
PointerQueryCounter::PointerQueryCounter()
{
    count = 0;
    // Saved before the swap, since counting forwards through it and the destructor puts it back.
    original = symbols().xQueryPointer;
    symbols().xQueryPointer = counting;
}

PointerQueryCounter::~PointerQueryCounter() { symbols().xQueryPointer = original; }

int PointerQueryCounter::queries() const { return count; }
} // namespace plv_test
