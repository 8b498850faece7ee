#pragma once
#include "ui/layout/Constants.h"

namespace tevrak::Layout
{
class Section;

/**
    Builds child sections of `section` from markup and lays the section out again.

    Markup: section names separated by commas, each followed by attributes (key=value) and
    optionally by a braced list of child sections, for example
        Main arrange=horizontal { logo width=logoWidth, text relativeWidth=0.5 }
    Values may name constants or hold arithmetic in angle brackets (<rowHeight*2>).
    Problems never stop the work: each is one line on the debug output.
*/
void applyMarkup (Section& section, const juce::String& markup, const Constants& constants);
void applyMarkupText (Section& section, const std::string& markup, const Constants& constants);
} // namespace tevrak::Layout
