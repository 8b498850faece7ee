#pragma once
// One walk over a listener list for notifiers whose listeners may delete them.
#include <juce_core/juce_core.h>

#include <utility>

namespace tevrak
{
/** Calls `call` on every listener, last added first. A listener may remove itself or another
    (a removed listener is skipped, none is called twice; one added during the walk waits for
    the next) or delete the notifier that `notifier` refers to, together with its list: the
    weak reference is checked before each further listener, so the walk then ends without
    touching the deleted list again. The list must not be locked (a lock would die with it). */
template <typename Notifier, typename ListenerClass, typename Call>
void callListenersWhileAlive (const juce::WeakReference<Notifier>& notifier, juce::ListenerList<ListenerClass>& listeners,
                              Call&& call)
{
    struct NotifierGone
    {
        const juce::WeakReference<Notifier>& notifier;
        bool shouldBailOut() const noexcept { return notifier == nullptr; }
    };
    listeners.callChecked (NotifierGone { notifier }, std::forward<Call> (call));
}
} // namespace tevrak
