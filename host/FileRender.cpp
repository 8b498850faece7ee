#include "host/FileRender.h"

#include "host/FileSafety.h"
#include "host/OutputFormat.h"

namespace pliventa::host
{

bool prepareFileRender (CommandLine& cl, AudioFileReader& input, int& outputFormat, std::string& error)
{
    if (! input.open (cl.input, error) || ! checkClipForRender (input.numChannels(), input.numFrames(), cl.input, error))
        return false;
    if (cl.targetLengthText)
    {
        std::int64_t target = 0;
        if (! resolveTargetLength (*cl.targetLengthText, input.sampleRate(), input.numFrames(), target, error))
            return false;
        cl.request.targetLength = target;
    }
    if (cl.output.empty())
        cl.output = derivedOutputPath (cl.input, input.fileFormat());
    return checkOutputPath (cl.output, cl.input, error)
           && outputFormatFor (cl.output, input.fileFormat(), input.numChannels(), static_cast<int> (input.sampleRate()),
                               outputFormat, error);
}

RenderOutcome renderFile (const EffectDescription& description, AudioFileReader& input, const std::string& outputPath,
                          int outputFormat, RenderRequest request)
{
    TemporaryOutputFile temporary;
    AudioFileWriter writer;
    const int channels = input.numChannels();

    request.outputLengthKnown = [&] (std::int64_t outputLength) -> std::string {
        std::string error;
        int format = outputFormat;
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
    const OutputSink sink = [&] (const float* const* output, int, int frames, std::string& error) {
        if (writer.write (output, frames, error))
            return true;
        error = temporary.inUserTerms (error);
        return false;
    };

    RenderOutcome outcome = renderStreamed (description, source, request, sink);
    if (! outcome.ok)
        return outcome;
    std::string error;
    if (! writer.close (error) || ! temporary.keep (error))
    {
        outcome.ok = false;
        outcome.error = temporary.inUserTerms (error);
    }
    return outcome;
}

} // namespace pliventa::host
