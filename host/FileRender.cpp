/*
 * Carries a render from parsed options to a finished audio file. prepareFileRender settles the
 * length, output name and format, storing the first two back in the CommandLine, and leaves the
 * input open for renderFile. That function hands renderStreamed callbacks which read the input,
 * open the output once its length is known, and write each block to a temporary file. The file
 * takes its final name only after the writer has closed without error. renderWarnings then turns
 * the counts in the outcome into text.
 */
#include "host/FileRender.h"

#include "host/FileSafety.h"
#include "host/OutputFormat.h"
#include "host/StandardInput.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>

namespace pliventa::host
{
namespace
{
// %g drops trailing zeros, so a stretch of 2.5 reads "2.5" in a message, where std::to_string
// would give "2.500000".
std::string numberText (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value);
    return text;
}
} // namespace

namespace
{
/// Opens the input, reading standard input into a file of its own for "-".
bool openInput (CommandLine& cl, AudioFileReader& input, std::string& error)
{
    std::string path = cl.input;
    if (cl.input == kStandardInputName)
    {
        // Checked before standard input is read, so a command that cannot succeed does not consume
        // it first.
        if (cl.output.empty())
        {
            error = "the input - (standard input) has no name to derive the output's from; name the output "
                    "(pliventa-render - out.wav < in.wav)";
            return false;
        }
        if (! holdStandardInput (cl.heldInput, error))
            return false;
        // cl.input stays "-" while the held copy is what gets opened. From here on, a non-empty
        // cl.heldInput tells the later steps that the input came from standard input.
        path = cl.heldInput;
    }
    if (input.open (path, error) && checkClipForRender (input.numChannels(), input.numFrames(), path, error))
        return true;
    // checkClipForRender quotes the path it was given, which for standard input is the held copy,
    // a name the user never typed.
    error = standardInputInUserTerms (error, cl.heldInput);
    return false;
}
} // namespace

bool prepareFileRender (CommandLine& cl, AudioFileReader& input, int& outputFormat, std::string& error)
{
    if (cl.output == kStandardInputName)
    {
        error = "the output - would be standard output, which takes no audio file here (its header is completed "
                "after the audio); name an output file";
        return false;
    }
    if (! openInput (cl, input, error))
        return false;
    // A target length takes precedence: when both are given, the stretch branch is skipped. With
    // neither, request.targetLength is left as it came.
    if (cl.targetLengthText)
    {
        std::int64_t target = 0;
        if (! resolveTargetLength (*cl.targetLengthText, input.sampleRate(), input.numFrames(), target, error))
            return false;
        cl.request.targetLength = target;
    }
    else if (cl.request.stretch)
    {
        // "Stretch" is a single-precision parameter: 2.9 is held as 2.9000001, and 10,000,000
        // frames would give 29,000,001. The length promised is worked out from the factor as
        // typed and asked for as a TC/E target, which the plug-in produces exactly.
        const std::int64_t target = cl.stretchFactor ? cl.stretchFactor->roundedProduct (input.numFrames())
                                                     : std::llround (static_cast<double> (input.numFrames()) * *cl.request.stretch);
        // Halves round away from zero: 5 frames at 0.1 give 0.5, hence 1 frame, which passes,
        // while 3 frames give 0.3, hence 0, which is refused.
        if (target < 1)
        {
            error = (cl.heldInput.empty() ? "'" + cl.input + "'" : std::string ("standard input")) + " holds " + std::to_string (input.numFrames()) + " frame(s), and at a stretch of "
                    + numberText (*cl.request.stretch) + " the result would hold none; nothing was rendered";
            return false;
        }
        cl.request.targetLength = target;
    }
    // Must come after the input is opened, since the derived name depends on its format. It is
    // stored in cl.output, which the checks below use.
    if (cl.output.empty())
        cl.output = derivedOutputPath (cl.input, input.fileFormat());
    // For standard input the held copy is compared with the output, because "-" does not name the
    // file being read.
    if (! checkOutputPath (cl.output, cl.heldInput.empty() ? cl.input : cl.heldInput, error))
        return false;
    // --float asks for the float sample format in place of the input's; a container that holds
    // no float is refused rather than quietly given integers that may clip.
    const int sampleFormat = cl.floatOutput ? (input.fileFormat() & ~SF_FORMAT_SUBMASK) | SF_FORMAT_FLOAT : input.fileFormat();
    if (! outputFormatFor (cl.output, sampleFormat, input.numChannels(), static_cast<int> (input.sampleRate()),
                           outputFormat, error))
        return false;
    // Tests the format that was picked, not the one asked for, as the two may differ. Any sample
    // type other than SF_FORMAT_FLOAT is refused here.
    if (cl.floatOutput && (outputFormat & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
    {
        error = "--float: '" + cl.output + "' cannot hold float samples; name a .wav or .aiff output";
        return false;
    }
    return true;
}

// The lambdas below capture locals by reference, so they are valid only while this call runs. The
// request is taken by value, so setting its callback leaves the caller's copy unchanged.
FileRenderOutcome renderFile (const EffectDescription& description, AudioFileReader& input, const std::string& outputPath,
                              int outputFormat, RenderRequest request)
{
    // Declared before the writer and so destroyed after it: on an early return the writer goes
    // first, then the file it was writing.
    TemporaryOutputFile temporary;
    AudioFileWriter writer;
    const int channels = input.numChannels();

    // Returns an empty string to go ahead, or the reason to stop. The file is created here because
    // its format may depend on the output length.
    request.outputLengthKnown = [&] (std::int64_t outputLength) -> std::string {
        // A file of no frames is no result (the tool itself refuses it as input).
        if (outputLength < 1)
            return "the result would hold no frames (the plug-in gave an output length of "
                   + std::to_string (outputLength) + " for " + std::to_string (input.numFrames())
                   + " input frames); nothing was written";
        std::string error;
        int format = outputFormat;
        // The order matters: the format is settled before any file exists, and writer.open needs
        // the path that create makes.
        if (! formatForLength (outputFormat, channels, outputLength, format, error)
            || ! temporary.create (outputPath, error)
            || ! writer.open (temporary.path(), format, channels, input.sampleRate(), error))
            return temporary.inUserTerms (error);
        return {};
    };

    ClipSource source;
    source.numChannels = channels;
    source.sampleRate = input.sampleRate();
    source.numFrames = input.numFrames();
    source.read = [&input] (float* const* destination, std::int64_t location, int frames, std::string& error) {
        return input.read (destination, location, frames, error);
    };
    // Relies on outputLengthKnown having opened the writer before the first block arrives.
    const OutputSink sink = [&] (const float* const* output, int, int frames, std::string& error) {
        if (writer.write (output, frames, error))
            return true;
        error = temporary.inUserTerms (error);
        return false;
    };

    FileRenderOutcome outcome;
    // Fills only the base part of the outcome; the fields added by FileRenderOutcome keep their
    // zero defaults if the render fails.
    static_cast<RenderOutcome&> (outcome) = renderStreamed (description, source, request, sink);
    if (! outcome.ok)
        return outcome;
    outcome.samplesWritten = outcome.expectedLength * channels;
    outcome.clippedSamples = writer.clippedSamples();
    outcome.clippedPeak = writer.clippedPeak();
    outcome.integerBits = writer.integerBits();
    if (input.lengthWasStreamed())
        outcome.streamedInputFrames = input.numFrames();
    std::string error;
    // Closing comes first so that only a completed file is renamed, and a failed close skips keep
    // altogether. When keep itself fails, it has already discarded the temporary file and worded
    // its error with the user's path, so inUserTerms leaves that text as it is.
    if (! writer.close (error) || ! temporary.keep (error))
    {
        outcome.ok = false;
        outcome.error = temporary.inUserTerms (error);
    }
    return outcome;
}

std::vector<std::string> renderWarnings (const FileRenderOutcome& outcome)
{
    std::vector<std::string> lines;
    if (outcome.streamedInputFrames > 0)
        lines.push_back ("the input's header leaves its length open (as a WAV written to a pipe does): it was read to its end, "
                         + std::to_string (outcome.streamedInputFrames) + " frames");
    if (outcome.inputSamplesReplaced > 0)
        lines.push_back (std::to_string (outcome.inputSamplesReplaced) + " input sample(s) were no audio (NaN, infinity "
                         "or beyond 96 dB above full scale) and were replaced by silence");
    if (outcome.clippedSamples > 0)
    {
        char peak[32];
        // Full scale is 1.0, so a peak of 2.0 prints as +6.02. The enclosing test for clipped
        // samples keeps a peak of 0, whose logarithm is minus infinity, out of here.
        std::snprintf (peak, sizeof (peak), "%+.2f", 20.0 * std::log10 (static_cast<double> (outcome.clippedPeak)));
        lines.push_back (std::to_string (outcome.clippedSamples) + " of " + std::to_string (outcome.samplesWritten)
                         + " samples clipped at full scale in the " + std::to_string (outcome.integerBits)
                         + "-bit output (peak " + peak + " dBFS); lower the input's level, or render with --float "
                         "into .wav or .aiff");
    }
    return lines;
}

} // namespace pliventa::host
