#pragma once
// The offline host: reads a plug-in's description, instantiates its effect parameters and
// host processor, and renders a clip through them the way a digital audio workstation does
// (AudioSuite with parameter values, or TC/E with a target length). It knows the plug-in
// only through the format's interfaces (platform/aax/AAX.h).

#include "host/Audio.h"
#include "platform/aax/AAX.h"
#include "platform/aax/TCELengthsChunkFormat.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pliventa::host
{

/// Everything a plug-in put into the host's collection, in call order.
struct EffectDescription
{
    struct Property
    {
        std::int32_t id;
        AAX_CPropertyValue value;
    };
    struct Factory
    {
        void* function;
        std::int32_t procID;
    };

    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::vector<Property> properties;
    std::vector<Factory> factories;
    std::string effectID;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    std::uint32_t packageVersion = 0;
    bool effectAdded = false;

    void* factory (std::int32_t procID) const;
    /// A readable listing (names, category, properties, factory IDs, package version).
    std::string describe() const;
};

/// Calls the plug-in's description entry with a recording collection.
AAX_Result readDescription (AAX_DescriptionEntry entry, EffectDescription& description);

struct RenderRequest
{
    // AudioSuite parameter values (real values); unset ones keep the plug-in's defaults.
    std::optional<double> stretch, pitch, voicing;
    std::optional<bool> dialogueMode, formantPreservation;
    /// TC/E: the output length in frames; "Stretch" then comes from the lengths chunk.
    std::optional<std::int64_t> targetLength;
    int windowSize = 1024;
    /// When set, every window asks for a size drawn from 1..windowSize with this seed.
    std::optional<std::uint32_t> randomWindowSeed;
    std::function<void (double fraction)> progress;
    /// Called once the plug-in is set up (options applied), before the render asks for its
    /// output bounds: a host that lets the user edit the settings in the plug-in's window does
    /// it here. `announceClip` asks the plug-in for the clip's output bounds, which tells an
    /// open window the clip's length. A non-empty result stops the render with that error.
    std::function<std::string (AAX_IController& controller, const std::function<void()>& announceClip)> edit;
    /// Called once the plug-in has reported the output length, before anything renders: a
    /// host that writes a file opens it here. A non-empty result stops the render with that
    /// error.
    std::function<std::string (std::int64_t outputLength)> outputLengthKnown;
    /// Windows in a row in which the plug-in neither takes input nor produces output before
    /// the render is given up as stalled.
    int stalledWindowLimit = 10000;
};

struct RenderOutcome
{
    bool ok = false;
    std::string error;
    Audio output;
    std::int64_t expectedLength = 0; ///< the output bounds the plug-in reported
    int largestWindowWritten = 0;    ///< the most frames one call reported written
    double renderSeconds = 0.0;      ///< PreRender to PostRender, without the plug-in's set-up
    /// Input samples the plug-in replaced by silence (NaN, infinity or far beyond full scale), as it reports them.
    std::int64_t inputSamplesReplaced = 0;
};

/// Opens the plug-in's window through its view object, tells it the clip (`announceClip`) and
/// waits until the user closes the window; prints the parameter values the window left to
/// `report`. Returns an error text, empty on success.
std::string editInPluginWindow (const EffectDescription& description, AAX_IController& controller,
                                const std::function<void()>& announceClip, const std::string& title,
                                std::ostream* report);

/// Renders `clip` through the plug-in described by `description`.
RenderOutcome render (const EffectDescription& description, const Audio& clip, const RenderRequest& request);

/// A clip read on demand, for clips that need not (or cannot) be held in memory.
struct ClipSource
{
    int numChannels = 0;
    double sampleRate = 0.0;
    std::int64_t numFrames = 0;
    /// Fills `frames` frames of every channel starting at `location` (always inside the clip);
    /// false with `error` set when the clip cannot be read there, which ends the render.
    std::function<bool (float* const* destination, std::int64_t location, int frames, std::string& error)> read;
};

/// Receives the rendered output in order, window by window; false with `error` set when it
/// cannot take it, which ends the render.
using OutputSink = std::function<bool (const float* const* output, int numChannels, int frames, std::string& error)>;

/// As render, but reads the clip through `source` and hands the output to `sink` instead of
/// collecting it (outcome.output stays empty): memory does not grow with the clip's length.
RenderOutcome renderStreamed (const EffectDescription& description, const ClipSource& source,
                              const RenderRequest& request, const OutputSink& sink);

/// The chunk a TC/E host sends: source and target lengths, big-endian, after the header.
/// The identifiers come from the description (manufacturer, product and plug-in IDs).
std::vector<unsigned char> makeTCEChunk (const EffectDescription& description, std::int64_t sourceLength,
                                         std::int64_t targetLength);

} // namespace pliventa::host
