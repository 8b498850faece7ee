#pragma once
#include <juce_core/juce_core.h>

namespace tevrak
{
/// The date the about box shows (its date line and the notice's year): today, unless fixed
/// by a `ScopedDisplayedDate`.
juce::Time displayedDate();

/// Fixes the displayed date for its lifetime, so that a picture of the about box taken for
/// comparison does not change at midnight. Message thread only.
class ScopedDisplayedDate
{
public:
    explicit ScopedDisplayedDate (juce::Time date);
    ~ScopedDisplayedDate();
    ScopedDisplayedDate (const ScopedDisplayedDate&) = delete;
    ScopedDisplayedDate& operator= (const ScopedDisplayedDate&) = delete;

private:
    bool wasFixed;
    juce::Time previous;
};
} // namespace tevrak
