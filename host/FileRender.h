#pragma once
// A render from an audio file into an audio file, streamed: the input is read window by
// window as the plug-in asks for it, and the output goes straight into a temporary file in
// the output's folder, renamed to the output's name only once the render and the write are
// complete. Memory does not grow with the clip.

#include "host/AudioFileStreams.h"
#include "host/CommandLine.h"
#include "host/RenderHost.h"

#include <string>
#include <vector>

namespace pliventa::host
{

/// What pliventa-render settles from its options before it loads the plug-in, in this order:
/// opens `commandLine.input` in `input` and checks that it can be rendered, turns a target
/// length into frames (and a stretch into the target round(input frames x stretch), which the
/// plug-in's single-precision "Stretch" alone would not always give), refuses a result that
/// would hold no frames, names the output beside the input when none is given, checks that the
/// output can be written and picks its format. False with `error` set at the first problem.
bool prepareFileRender (CommandLine& commandLine, AudioFileReader& input, int& outputFormat, std::string& error);

struct FileRenderOutcome : RenderOutcome
{
    std::int64_t samplesWritten = 0;  ///< frames x channels
    std::int64_t clippedSamples = 0;  ///< samples beyond full scale, clipped by an integer format
    float clippedPeak = 0.0f;         ///< the largest magnitude among them
    int integerBits = 0;              ///< the output's bits per sample; 0 for a float format
    std::int64_t streamedInputFrames = 0; ///< frames of an input whose header left its length open
};

/// Renders the file open in `input` into `outputPath` in `outputFormat` (a libsndfile
/// format). On failure (outcome.ok false) nothing is left under the output's name that was
/// not there before; a render whose output would hold no frames fails before anything is
/// written. outcome.output stays empty; outcome.expectedLength is the length written.
FileRenderOutcome renderFile (const EffectDescription& description, AudioFileReader& input, const std::string& outputPath,
                              int outputFormat, RenderRequest request);

/// The tool's warnings about a completed render, one line each (empty when there is nothing
/// to say): an input read to its end because its header left its length open, input samples
/// the plug-in replaced by silence, and clipping in an integer output.
std::vector<std::string> renderWarnings (const FileRenderOutcome& outcome);

} // namespace pliventa::host
