#include "platform/juce_aax/PointerPollPause.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>

static_assert (std::is_base_of_v<juce::Timer, juce::Desktop>, "the desktop's pointer poll is a timer it derives from");

PointerPollPause::PointerPollPause()
    : turnEndCheck (ScopedFrameworkSession::addTurnEndCheck ([] { pauseUnlessInUse(); }))
{
}

PointerPollPause::~PointerPollPause() { ScopedFrameworkSession::removeTurnEndCheck (turnEndCheck); }

void PointerPollPause::pauseUnlessInUse()
{
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    // The desktop's only timer is the poll, a private base of it: a C-style cast is the
    // language's one way to reach an inaccessible base class, and a well-defined one.
    auto& poll = (juce::Timer&) juce::Desktop::getInstance();
    if (poll.isTimerRunning())
        poll.stopTimer();
}
