#pragma once
// Delivering what is queued on the framework's message thread, and waiting no longer than that:
// a fixed turn of the loop costs its whole length even when nothing is queued.

/** On the message thread: delivers every message queued before the call and those that the
    delivered ones queue in turn, then returns. Gives up after `limitMs` milliseconds, so that
    messages that keep coming (a timer, one that queues itself again) cannot hold the caller.
    Returns at once on any other thread, without a message loop, or once the loop was told to
    quit. */
void deliverQueuedMessages (int limitMs);
