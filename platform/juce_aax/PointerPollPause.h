#pragma once
// Keeps the framework's pointer poll stopped while nobody uses the plug-in's windows.

#include "platform/juce_aax/FrameworkSession.h"

/** Every framework text field listens for mouse events anywhere on the desktop, and while any
    such listener exists the framework asks the window system where the pointer is ten times a
    second, to make up mouse moves for a pointer that moves outside its windows. A text field
    only reads the presses, which reach it without that poll, so an untouched window with text
    fields would wake the process and the X server ten times a second for nothing. The poll is
    stopped at the end of every turn of the library's own message loop (the framework starts it
    again at each mouse event), except while a mouse button is held (a drag whose component goes
    away follows the pointer through the poll) or a modal component such as a pop-up menu is
    shown. Under a loop of the process's own, whose turns it cannot see, it does nothing. Runs
    on the message thread while it lives. */
class PointerPollPause
{
public:
    PointerPollPause();
    ~PointerPollPause();
    PointerPollPause (const PointerPollPause&) = delete;
    PointerPollPause& operator= (const PointerPollPause&) = delete;

private:
    static void pauseUnlessInUse();
    const int turnEndCheck;
};
