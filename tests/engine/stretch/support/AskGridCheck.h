#pragma once
// The engine interface's input promise over a grid of set-ups: for every mode, creation
// minimum and rate given, and factor pairs at the edges of what the setters accept, each ask
// lies within maxInputFramesRequired() and a call with exactly that count renders its block.

#include <vector>

namespace protest
{
void expectAsksWithinMaximum (const std::vector<float>& minima, const std::vector<float>& rates, int channels);
} // namespace protest
