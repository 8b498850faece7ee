#pragma once
#include <juce_core/juce_core.h>

#include <string>

namespace tevrak::Layout
{
/** Markup handed over as std::string may hold bytes that are not UTF-8, and the framework's
    strings read past the end of such text. Every ill-formed sequence becomes U+FFFD here. */
std::string validUtf8 (const std::string& text);

inline juce::String toJuceString (const std::string& text)
{
    const auto valid = validUtf8 (text);
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}
} // namespace tevrak::Layout
