#pragma once
// Helpers shared by the layout tests: capturing the engine's debug-output lines and describing
// section trees in one line.
#include "ui/layout/Layout.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace layout_test
{
/** The engine writes its lines with juce::Logger::outputDebugString, which on Linux goes straight
    to std::cerr (not through the current juce::Logger); capture that stream for the scope. */
class DebugLines
{
public:
    DebugLines() : previous (std::cerr.rdbuf (captured.rdbuf())) {}
    ~DebugLines() { std::cerr.rdbuf (previous); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in (captured.str());
        for (std::string line; std::getline (in, line);)
            result.push_back (line);
        return result;
    }

    void clear() { captured.str ({}); }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};

/** "A{B,C},D": names with their children in braces. */
inline std::string describeChildren (const tevrak::Layout::Section& section)
{
    std::string text;
    for (auto* child : section.getChildren())
    {
        if (! text.empty())
            text += ",";
        text += child->getName().toStdString();
        if (! child->getChildren().empty())
            text += "{" + describeChildren (*child) + "}";
    }
    return text;
}

/** Counts setBounds calls that reach a component. setBounds is not virtual; the framework tells
    the component's listeners once for every call that changes something, and a call that changes
    nothing has no effect at all. */
class CountingComponent : public juce::Component, private juce::ComponentListener
{
public:
    explicit CountingComponent (const juce::String& name = {}) : juce::Component (name) { addComponentListener (this); }
    ~CountingComponent() override { removeComponentListener (this); }
    int setBoundsCalls = 0;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override { ++setBoundsCalls; }
};
} // namespace layout_test
