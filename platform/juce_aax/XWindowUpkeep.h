#pragma once
// What the framework's X window code leaves undone, done for the plug-in's windows. Kept apart
// from the rest: the implementation needs Xlib, whose macros clash with the framework's names.

#include "platform/juce_aax/FrameworkSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands the framework the X events that Xlib has already read from the connection. The
    framework's loop waits for the connection to become readable, but every call that waits for
    a reply of the X server (the framework's own, after destroying a window, waits for the server
    to catch up) reads whatever events came before the reply into Xlib's queue, where they sit
    until the next event arrives: after a window closes, the expose events of the windows below
    it wait there, and the screen keeps showing the closed window. Runs on the message thread
    while it lives. */
class XQueuedEventsDispatcher : private juce::Timer
{
public:
    /** Looks after every turn of the library's own message loop; under a loop of the process's
        own, whose turns it cannot see, every intervalMs. */
    XQueuedEventsDispatcher()
        : turnEndCheck (ScopedFrameworkSession::addTurnEndCheck ([] { dispatchQueuedEvents(); }))
    {
        if (turnEndCheck == 0)
            startTimer (intervalMs);
    }
    ~XQueuedEventsDispatcher() override
    {
        stopTimer();
        ScopedFrameworkSession::removeTurnEndCheck (turnEndCheck);
    }

    /** Delivers what Xlib holds queued; false when it held nothing. */
    static bool dispatchQueuedEvents();

private:
    /** Far below what the eye notices, and the check costs no call to the server. */
    static constexpr int intervalMs = 15;
    void timerCallback() override { dispatchQueuedEvents(); }
    const int turnEndCheck;
};

/** Paints the windows at the end of every turn of the library's own message loop, and slows
    the framework's display-refresh timer to a sweep. The framework paints a window only from a
    timer at the display's refresh rate (100 Hz where the X server reports none, as a virtual
    one), which runs from the window's creation to its end and keeps an untouched window waking
    the processor 100 times a second. Every repaint is asked for during a turn (an event, a
    message, a timer), so painting what is pending when the turn ends shows it at once, without
    waiting for the next refresh tick. Under a loop of the process's own, whose turns it cannot
    see, it does nothing. Create it before the window, whose refresh timer is set up with it;
    runs on the message thread while it lives. */
class TurnEndPainter
{
public:
    TurnEndPainter();
    ~TurnEndPainter();
    TurnEndPainter (const TurnEndPainter&) = delete;
    TurnEndPainter& operator= (const TurnEndPainter&) = delete;

    /** Whether it paints at turn ends (the loop is the library's own). */
    bool isActive() const { return turnEndCheck != 0; }

    /** The refresh rate the framework's windows are given while it is active: their timer
        still sweeps what a turn's end could not paint (a paint the server has not yet taken). */
    static constexpr double sweepRateHz = 2.0;

private:
    static void paintPendingAreas();
    static void slowDisplayRefresh();
    const int turnEndCheck;
};

/** Sets the window's size hints so that a window manager keeps it at its present size: minimum
    and maximum both the size. The framework writes hints without them on every move or resize
    of a window, which lets a window manager resize even a window that is not resizable. */
void holdWindowSize (juce::ComponentPeer& peer);

/** Readies the framework's X display for the plug-in's window `peer`: the process survives
    the loss of the connection to the server (see isDisplayLost), and `onDestroyedByOthers` is
    called on the message thread if another program destroys the window. */
void watchWindow (juce::ComponentPeer& peer, std::function<void()> onDestroyedByOthers);

/** Stops watching the window of `peer` (its owner is about to destroy it). */
void unwatchWindow (juce::ComponentPeer& peer);

/** Whether the framework's window system (its X connection, and with it its desktop) is up. The
    framework starts it with its desktop, and probes the desktop's theme then by running a
    settings program: a library that only renders leaves it down. */
bool frameworkWindowSystemIsUp();
