#pragma once
// The toolkit's dark colour scheme, as ARGB constants.
#include <cstdint>

namespace tevrak::Palette
{
constexpr std::uint32_t windowBackground = 0xff363636;
constexpr std::uint32_t panelTopColour = 0xff333333;
constexpr std::uint32_t panelBottomColour = 0xff333333;
constexpr std::uint32_t shadowColour = 0xff171817;

// Outline colours by state.
constexpr std::uint32_t outlineDown = 0xfff1f1f1;
constexpr std::uint32_t outlineHighlighted = 0xffa5a5a5;
constexpr std::uint32_t outlineNormal = 0xff666666;

// Text colours.
constexpr std::uint32_t brightText = 0xfff1f1f1;
constexpr std::uint32_t greyText = 0xff9c9c9c;
constexpr std::uint32_t labelText = 0xffa5d2ff;

// The logo's fills as the look-and-feel draws it.
constexpr std::uint32_t logoBubbles = 0xffffa500;
constexpr std::uint32_t logoWordMark = 0xff808080;
} // namespace tevrak::Palette
