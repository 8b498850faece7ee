/*
 * Keeps one file-wide override of the current time: each scope saves the state it finds and
 * restores it, so nested scopes must end in reverse order.
 */
#include "ui/toolkit/DisplayedDate.h"

namespace tevrak
{
namespace
{
    bool dateIsFixed = false;
    juce::Time fixedDate;
} // namespace

juce::Time displayedDate() { return dateIsFixed ? fixedDate : juce::Time::getCurrentTime(); }

ScopedDisplayedDate::ScopedDisplayedDate (juce::Time date) : wasFixed (dateIsFixed), previous (fixedDate)
{
    dateIsFixed = true;
    fixedDate = date;
}

ScopedDisplayedDate::~ScopedDisplayedDate()
{
    dateIsFixed = wasFixed;
    fixedDate = previous;
}
} // namespace tevrak
