#pragma once
// A render from an audio file into an audio file, streamed: the input is read window by
// window as the plug-in asks for it, and the output goes straight into a temporary file in
// the output's folder, renamed to the output's name only once the render and the write are
// complete. Memory does not grow with the clip.

#include "host/AudioFileStreams.h"
#include "host/CommandLine.h"
#include "host/RenderHost.h"

#include <string>

namespace pliventa::host
{

/// What pliventa-render settles from its options before it loads the plug-in, in this order:
/// opens `commandLine.input` in `input` and checks that it can be rendered, turns a target
/// length into frames, names the output beside the input when none is given, checks that the
/// output can be written and picks its format. False with `error` set at the first problem.
bool prepareFileRender (CommandLine& commandLine, AudioFileReader& input, int& outputFormat, std::string& error);

/// Renders the file open in `input` into `outputPath` in `outputFormat` (a libsndfile
/// format). On failure (outcome.ok false) nothing is left under the output's name that was
/// not there before. outcome.output stays empty; outcome.expectedLength is the length written.
RenderOutcome renderFile (const EffectDescription& description, AudioFileReader& input, const std::string& outputPath,
                          int outputFormat, RenderRequest request);

} // namespace pliventa::host
