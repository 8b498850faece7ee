#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
/** What the system information tells about the plug-in format the product runs in. */
struct SystemInfoContext
{
    int wrapperType = 0;
};

/** The root component of a plug-in window's content, marked so that floating panels can find the
    plug-in window the user is pointing at. Its component ID is "BasePeer". */
class BasePeer : public juce::Component
{
public:
    BasePeer();
    ~BasePeer() override;

    /** The context of the system information; none here. */
    virtual const SystemInfoContext* getSystemInfoContext() const;
};

/** The first BasePeer below the component, depth first in child order (the component itself is
    not tested). */
BasePeer* findBasePeerInChildren (const juce::Component& component);

/** The BasePeer of a desktop window under the mouse pointer; the content of a resizable window
    that is a BasePeer is returned whatever the pointer. */
BasePeer* findBasePeerUnderMouse();

/** The on-screen rectangle of a component through its ancestors' positions and transforms. */
juce::Rectangle<int> getScreenRectangleOf (const juce::Component& component);
} // namespace tevrak
