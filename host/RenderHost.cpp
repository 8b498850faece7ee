/*
 * Plays the host's part for a plug-in: records what its description entry registers, makes its
 * objects from the recorded factories, and asks for the output one window at a time. The plug-in
 * fetches its own input, at positions it chooses, through a delegate reached from the controller;
 * the render loop watches that delegate for read errors and for progress. The description has to
 * be read before a render, because the factories and type IDs come from it. Finished windows go to
 * a sink as they come, and a thin wrapper collects them for clips held in memory. A failure ends
 * the render with a message in its outcome.
 */
#include "host/RenderHost.h"

#include "host/SampleScan.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace pliventa::host
{
namespace
{
/// How often the host looks whether the user closed the plug-in's window: a render that starts
/// a tenth of a second after the close goes unnoticed, and an untouched window costs the host
/// ten wake-ups a second.
constexpr int kWindowCheckIntervalMs = 100;

// Recording collection --------------------------------------------------------------------------
class RecordingPropertyMap : public AAX_IPropertyMap
{
public:
    explicit RecordingPropertyMap (EffectDescription& d) : description (d) {}
    AAX_Result AddProperty (std::int32_t id, AAX_CPropertyValue value) override
    {
        pending.push_back ({ id, value });
        return AAX_SUCCESS;
    }
    // Kept apart from the description until SetProperties names this map, so a map that is filled
    // but not set leaves no trace there.
    std::vector<EffectDescription::Property> pending;
    EffectDescription& description;
};

class RecordingDescriptor : public AAX_IEffectDescriptor
{
public:
    explicit RecordingDescriptor (EffectDescription& d) : description (d) {}
    AAX_Result AddName (const char* name) override
    {
        description.names.emplace_back (name != nullptr ? name : "");
        return AAX_SUCCESS;
    }
    AAX_Result AddCategory (std::uint32_t category) override
    {
        description.categories.push_back (category);
        return AAX_SUCCESS;
    }
    AAX_IPropertyMap* NewPropertyMap() override
    {
        // The descriptor owns the map. Each one is allocated on its own, so the pointer handed out
        // stays valid when the vector grows.
        maps.push_back (std::make_unique<RecordingPropertyMap> (description));
        return maps.back().get();
    }
    AAX_Result SetProperties (AAX_IPropertyMap* map) override
    {
        // Only a map made by this descriptor is found; another pointer adds nothing and still gets
        // success. The properties are copied as they stand now, so what is added to the map later
        // is not recorded unless it is set again.
        for (auto& m : maps)
            if (m.get() == map)
                description.properties.insert (description.properties.end(), m->pending.begin(), m->pending.end());
        return AAX_SUCCESS;
    }
    AAX_Result AddProcPtr (void* factory, std::int32_t procID) override
    {
        description.factories.push_back ({ factory, procID });
        return AAX_SUCCESS;
    }

private:
    EffectDescription& description;
    std::vector<std::unique_ptr<RecordingPropertyMap>> maps;
};

class RecordingCollection : public AAX_ICollection
{
public:
    explicit RecordingCollection (EffectDescription& d) : description (d) {}
    AAX_IEffectDescriptor* NewDescriptor() override
    {
        // All descriptors write into the one shared description: with several effects their names,
        // properties and factories would pile up together, while effectID keeps the last one
        // added.
        descriptors.push_back (std::make_unique<RecordingDescriptor> (description));
        return descriptors.back().get();
    }
    AAX_Result AddEffect (const char* effectID, AAX_IEffectDescriptor*) override
    {
        description.effectID = effectID != nullptr ? effectID : "";
        description.effectAdded = true;
        return AAX_SUCCESS;
    }
    AAX_Result SetManufacturerName (const char* name) override
    {
        description.manufacturer = name != nullptr ? name : "";
        return AAX_SUCCESS;
    }
    AAX_Result AddPackageName (const char* name) override
    {
        description.packageNames.emplace_back (name != nullptr ? name : "");
        return AAX_SUCCESS;
    }
    AAX_Result SetPackageVersion (std::uint32_t version) override
    {
        description.packageVersion = version;
        return AAX_SUCCESS;
    }

private:
    EffectDescription& description;
    std::vector<std::unique_ptr<RecordingDescriptor>> descriptors;
};

// Reads the code from its highest byte down: 0x41424344 gives "ABCD". A byte outside printable
// ASCII (32 to 126) becomes '?', so the text is four printable characters whatever the value.
std::string fourCC (std::uint32_t code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char> ((code >> shift) & 0xff);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Render-side host objects ----------------------------------------------------------------------
/// The clip, read at any position; silence outside it.
class ClipDelegate : public AAX_IHostProcessorDelegate
{
public:
    explicit ClipDelegate (const ClipSource& s) : source (s) {}
    AAX_Result GetAudio (float* const* audio, std::int32_t numChannels, std::int64_t location,
                         std::int32_t* ioNumSamples) override
    {
        if (audio == nullptr || ioNumSamples == nullptr || *ioNumSamples < 0 || numChannels < 0)
            return AAX_ERROR_NULL_ARGUMENT;
        const std::int32_t n = *ioNumSamples;
        // Silence goes in first, over the whole request; the clip is then laid over the part it
        // covers. Channels beyond the clip's stay silent, and so does the whole request when it
        // has fewer channels than the clip.
        for (std::int32_t c = 0; c < numChannels; ++c)
            std::fill (audio[c], audio[c] + n, 0.0f);
        // The part of the request that lies inside the clip. With location -100, 256 samples and a
        // clip of 1000 frames, from is 0 and to is 156, and the audio lands 100 samples into each
        // buffer.
        const std::int64_t from = std::max<std::int64_t> (location, 0);
        const std::int64_t to = std::min<std::int64_t> (location + n, source.numFrames);
        if (to > from && numChannels >= source.numChannels)
        {
            float* at[kMaxChannels] = {};
            for (int c = 0; c < source.numChannels && c < kMaxChannels; ++c)
                at[c] = audio[c] + (from - location);
            // The plug-in does not look at this call's result; the render loop does.
            if (readError.empty() && ! source.read (at, from, static_cast<int> (to - from), readError) && readError.empty())
                readError = "the clip could not be read at frame " + std::to_string (from);
        }
        // Counts the silence asked for as well, which is how the render loop learns how far past
        // the clip's end the plug-in has read.
        furthestRead = std::max (furthestRead, location + n);
        lastLocation = location;
        return readError.empty() ? AAX_SUCCESS : AAX_ERROR_NULL_OBJECT;
    }
    // Size of the pointer array in GetAudio; renderStreamed turns away clips with more channels,
    // so none is dropped there.
    static constexpr int kMaxChannels = 64;
    std::int64_t furthestRead = 0;
    std::int64_t lastLocation = -1; ///< where the plug-in last read, -1 before it did
    // Empty means that no read has failed so far. The first failure stays: later calls give
    // silence without asking the source again. A source that fails without a message is given one,
    // since the emptiness of this string is the success flag.
    std::string readError;

private:
    // Not a copy: the source has to outlive the delegate.
    const ClipSource& source;
};

// Gives the plug-in its sample rate, its parameters and the way to its input. It owns neither of
// the two objects it points to, so both have to stay alive while the plug-in may ask for them.
class HostController : public AAX_IController
{
public:
    HostController (float rate, AAX_IEffectParameters* parameters, AAX_IHostProcessorDelegate* d)
        : sampleRate (rate), effectParameters (parameters), delegate (d) {}
    AAX_Result GetSampleRate (float* rate) const override
    {
        if (rate == nullptr)
            return AAX_ERROR_NULL_ARGUMENT;
        *rate = sampleRate;
        return AAX_SUCCESS;
    }
    AAX_IEffectParameters* GetEffectParameters() const override { return effectParameters; }
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate() const override { return delegate; }

private:
    float sampleRate;
    AAX_IEffectParameters* effectParameters;
    AAX_IHostProcessorDelegate* delegate;
};

// The parameters object is given back through its own Release, not deleted. The deleter runs on
// early returns too, so Uninitialize is also called on an object whose Initialize failed.
struct ParametersReleaser
{
    void operator() (AAX_IEffectParameters* p) const
    {
        p->Uninitialize();
        p->Release();
    }
};

// Unlike the parameters, the processor is deleted by the host. Here too Uninitialize comes first,
// even after a failed Initialize.
struct HostProcessorDeleter
{
    void operator() (AAX_IHostProcessor* p) const
    {
        p->Uninitialize();
        delete p;
    }
};

std::string failure (const std::string& call, AAX_Result result)
{
    return call + " failed: " + AAX_ResultText (result) + " (" + std::to_string (result) + ")";
}

/// Sets one parameter by its name from a real value, through the plug-in's own text parser.
bool setParameter (AAX_IEffectParameters& parameters, const std::map<std::string, std::string>& ids,
                   const char* name, double realValue, std::string& error)
{
    const auto it = ids.find (name);
    if (it == ids.end())
    {
        error = std::string ("the plug-in has no parameter \"") + name + "\"";
        return false;
    }
    std::ostringstream text;
    // 17 significant digits bring a double back unchanged from its text; the stream's default of 6
    // would send 1.2345678 as 1.23457.
    text.precision (17);
    text << realValue;
    double normalised = 0.0;
    // The plug-in's parser turns the real value into the normalised one, so the host needs no
    // knowledge of the parameter's range or curve. The value is set only if the parsing succeeded;
    // r then holds the result of whichever step came last.
    AAX_Result r = parameters.GetParameterNormalizedValueFromString (it->second.c_str(), text.str().c_str(), &normalised);
    if (r == AAX_SUCCESS)
        r = parameters.SetParameterNormalizedValue (it->second.c_str(), normalised);
    if (r != AAX_SUCCESS)
    {
        error = failure (std::string ("setting \"") + name + "\"", r);
        return false;
    }
    return true;
}

// Maps display names to IDs, so that requests can use the names. A parameter whose ID or name
// cannot be read is left out, and setParameter then reports it as missing; of two with the same
// name the later index wins.
std::map<std::string, std::string> parameterIDsByName (const AAX_IEffectParameters& parameters)
{
    std::map<std::string, std::string> ids;
    for (std::int32_t i = 0; i < parameters.GetNumberOfParameters(); ++i)
    {
        char id[32] = {};
        char name[128] = {};
        if (parameters.GetParameterIDFromIndex (i, id, sizeof (id)) == AAX_SUCCESS
            && parameters.GetParameterName (id, name, sizeof (name)) == AAX_SUCCESS)
            ids[name] = id;
    }
    return ids;
}

bool applyParameters (AAX_IEffectParameters& parameters, const RenderRequest& request, std::string& error)
{
    const auto ids = parameterIDsByName (parameters);
    const std::pair<const char*, std::optional<double>> values[] = {
        { "Stretch", request.stretch },
        { "Pitch", request.pitch },
        { "Voicing", request.voicing },
        { "FormantPreservation",
          request.formantPreservation ? std::optional<double> (*request.formantPreservation ? 1.0 : 0.0) : std::nullopt },
    };
    // A value the request leaves unset is not sent, so the plug-in keeps its own. The first
    // failure stops the loop with the earlier values already set; renderStreamed then gives up the
    // whole render.
    for (const auto& [name, value] : values)
        if (value && ! setParameter (parameters, ids, name, *value, error))
            return false;
    parameters.SettleParameterChanges();
    // "Mode" goes last: when it selects dialogue mode the plug-in switches formant
    // preservation off itself.
    if (request.dialogueMode && ! setParameter (parameters, ids, "Mode", *request.dialogueMode ? 1.0 : 0.0, error))
        return false;
    parameters.SettleParameterChanges();
    return true;
}

std::string preRenderFailure (AAX_Result result, const ClipSource& clip)
{
    if (result == AAX_ERROR_PLUGIN_ENGINE_UNAVAILABLE)
        return "the plug-in could not make its time-stretch engine for " + std::to_string (clip.numChannels)
               + " channel(s) at " + std::to_string (static_cast<long long> (clip.sampleRate))
               + " Hz (it works at 8000 to 384000 Hz)";
    return failure ("PreRender", result);
}
} // namespace

// The first entry registered under procID wins. Null when there is none, which callers have to
// test before they call it.
void* EffectDescription::factory (std::int32_t procID) const
{
    for (const auto& f : factories)
        if (f.procID == procID)
            return f.function;
    return nullptr;
}

std::string EffectDescription::describe() const
{
    std::ostringstream out;
    out << "effect:           " << effectID << '\n';
    out << "names:           ";
    for (const auto& n : names)
        out << " \"" << n << '"';
    out << "\nmanufacturer:     " << manufacturer << '\n';
    out << "category:        ";
    for (auto c : categories)
        out << ' ' << c;
    out << "\nproperties:\n";
    for (const auto& p : properties)
    {
        out << "  " << p.id << " = " << p.value;
        // These three properties hold four-character type codes, the same ones makeTCEChunk sends
        // back to the plug-in, so they are shown as text as well as numbers.
        if (p.id == 11 || p.id == 12 || p.id == 14)
            out << " ('" << fourCC (static_cast<std::uint32_t> (p.value)) << "')";
        out << '\n';
    }
    out << "factories (procedure IDs):";
    for (const auto& f : factories)
        out << ' ' << f.procID;
    out << "\npackage names:   ";
    for (const auto& n : packageNames)
        out << " \"" << n << '"';
    // One byte for each part of the version: 0x010203 prints as 1.2.3. std::dec at the end undoes
    // the std::hex.
    out << "\npackage version:  " << ((packageVersion >> 16) & 0xff) << '.' << ((packageVersion >> 8) & 0xff) << '.'
        << (packageVersion & 0xff) << " (0x" << std::hex << packageVersion << std::dec << ")\n";
    return out.str();
}

// Opens the plug-in's own window and blocks until the user closes it. An empty string means
// success, anything else is the message for the user. The window works on the parameters object
// behind the controller, the one the render uses afterwards, so nothing has to be copied back. The
// window object is destroyed on return, before the render starts.
std::string editInPluginWindow (const EffectDescription& description, AAX_IController& controller,
                                const std::function<void()>& announceClip, const std::string& title,
                                std::ostream* report)
{
    auto createGUI = reinterpret_cast<AAX_EffectGUIFactory> (description.factory (AAX_ProcID_EffectGUI));
    if (createGUI == nullptr)
        return "the plug-in registers no window";
    std::unique_ptr<AAX_IEffectGUI> gui (createGUI());
    if (gui == nullptr)
        return "the plug-in made no window object";
    if (const AAX_Result r = gui->Initialize (&controller); r != AAX_SUCCESS)
        return failure ("binding the plug-in's window", r);
    if (! gui->HasEditor())
        return "the plug-in has no window";
    if (const AAX_Result r = gui->OpenWindow (title.c_str()); r != AAX_SUCCESS)
    {
        if (r == AAX_ERROR_PLUGIN_NO_DISPLAY)
            return "--edit needs an X display, and the plug-in found none (is DISPLAY set?)";
        return failure ("opening the plug-in's window", r);
    }
    // The window learns the clip's length from the output bounds the host asks for.
    announceClip();
    // The loop polls on the calling thread, with no time limit: it ends when the plug-in says the
    // window is no longer open.
    while (gui->IsWindowOpen())
        std::this_thread::sleep_for (std::chrono::milliseconds (kWindowCheckIntervalMs));
    // Called although the window is already gone, because its result tells a user's close from a
    // lost display. The latter has to cancel the render, since the user did not confirm the
    // settings.
    if (gui->CloseWindow() == AAX_ERROR_PLUGIN_DISPLAY_LOST)
        return "lost the connection to the display while the plug-in's window was open; nothing was rendered";

    if (report != nullptr)
    {
        auto* parameters = controller.GetEffectParameters();
        *report << "settings from the window:";
        // The settings are read back from the plug-in, so the line shows what it will use, in its
        // own wording. A parameter that fails one of the four queries is left out of the line.
        for (std::int32_t i = 0; parameters != nullptr && i < parameters->GetNumberOfParameters(); ++i)
        {
            char id[32] = {}, name[128] = {}, text[64] = {};
            double normalised = 0.0;
            if (parameters->GetParameterIDFromIndex (i, id, sizeof (id)) == AAX_SUCCESS
                && parameters->GetParameterName (id, name, sizeof (name)) == AAX_SUCCESS
                && parameters->GetParameterNormalizedValue (id, &normalised) == AAX_SUCCESS
                && parameters->GetParameterValueString (id, normalised, text, sizeof (text)) == AAX_SUCCESS)
                *report << ' ' << name << '=' << text;
        }
        *report << '\n';
    }
    return {};
}

// Runs the plug-in's description entry against the recorders. The collection, its descriptors and
// their maps end with this call; what lasts is what they copied into the description. The
// recorders append to its lists, so it should start out empty.
AAX_Result readDescription (AAX_DescriptionEntry entry, EffectDescription& description)
{
    if (entry == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    RecordingCollection collection (description);
    return entry (&collection);
}

std::vector<unsigned char> makeTCEChunk (const EffectDescription& description, std::int64_t sourceLength,
                                         std::int64_t targetLength)
{
    // The first property with the ID counts, and a missing one gives 0 rather than an error.
    auto property = [&description] (std::int32_t id) {
        for (const auto& p : description.properties)
            if (p.id == id)
                return static_cast<AAX_CTypeID> (p.value);
        return AAX_CTypeID (0);
    };
    return AAX_MakeTCEChunk ({ property (11), property (12), property (14) }, sourceLength, targetLength);
}

// Takes the plug-in through its whole life in a fixed order: parameters and requested values,
// target length, processor, the optional window, output bounds, PreRender, the windows,
// PostRender. The window comes after the requested values so that it opens with them, and before
// the bounds because editing may change the length. Each failure leaves at once, and the owning
// pointers then tear the objects down.
RenderOutcome renderStreamed (const EffectDescription& description, const ClipSource& clip, const RenderRequest& request,
                              const OutputSink& sink)
{
    RenderOutcome outcome;
    // Hands back a copy of the outcome as filled so far, so a render that fails late still carries
    // its expected length and largest window.
    auto fail = [&outcome] (std::string message) {
        outcome.ok = false;
        outcome.error = std::move (message);
        return outcome;
    };

    auto createParameters = reinterpret_cast<AAX_EffectParametersFactory> (description.factory (AAX_ProcID_EffectParameters));
    auto createHostProcessor = reinterpret_cast<AAX_HostProcessorFactory> (description.factory (AAX_ProcID_HostProcessor));
    if (createParameters == nullptr || createHostProcessor == nullptr)
        return fail ("the plug-in registers no effect-parameters or host-processor factory");
    const int channels = clip.numChannels;
    if (channels < 1 || channels > ClipDelegate::kMaxChannels || ! clip.read)
        return fail ("the clip has no channels");
    // The random window sizes below are drawn from 1 to windowSize, a range that is only valid
    // from 1 up.
    if (request.windowSize < 1)
        return fail ("the window size must be at least 1");

    // Declared ahead of the plug-in's objects and so destroyed after them: they may hold pointers
    // to it until they are gone.
    ClipDelegate delegate (clip);
    std::unique_ptr<AAX_IEffectParameters, ParametersReleaser> parameters (createParameters());
    if (parameters == nullptr)
        return fail ("the plug-in made no effect-parameters object");
    HostController controller (static_cast<float> (clip.sampleRate), parameters.get(), &delegate);
    if (const AAX_Result r = parameters->Initialize (&controller); r != AAX_SUCCESS)
        return fail (failure ("initialising the effect parameters", r));

    std::string error;
    if (! applyParameters (*parameters, request, error))
        return fail (error);

    const std::int64_t sourceLength = clip.numFrames;
    if (request.targetLength)
    {
        // Sent once the requested values are in place and before the processor exists, so the
        // processor starts out with the target length already known. The chunk's bytes last only
        // for this block.
        const auto chunk = makeTCEChunk (description, sourceLength, *request.targetLength);
        const AAX_Result r = parameters->SetChunk (AAX_TCEChunkID, reinterpret_cast<const AAX_PlugInChunkHeader*> (chunk.data()));
        if (r != AAX_SUCCESS)
            return fail (failure ("sending the TC/E lengths", r));
        parameters->SettleParameterChanges();
    }

    // Declared last, so it is destroyed first, while the controller, the parameters and the
    // delegate still exist.
    std::unique_ptr<AAX_IHostProcessor, HostProcessorDeleter> processor (createHostProcessor());
    if (processor == nullptr)
        return fail ("the plug-in made no host processor");
    if (const AAX_Result r = processor->Initialize (&controller); r != AAX_SUCCESS)
        return fail (failure ("initialising the host processor", r));

    if (request.edit)
    {
        // The bounds are asked for here only for the effect on the plug-in's window, and the
        // answer is thrown away. They are asked for again after the edit, when the settings are
        // final.
        const auto announceClip = [&processor, sourceLength] {
            std::int64_t start = 0, end = 0;
            processor->InitOutputBounds (0, sourceLength, &start, &end);
        };
        if (std::string editError = request.edit (controller, announceClip); ! editError.empty())
            return fail (editError);
    }

    std::int64_t dstStart = 0, dstEnd = 0;
    if (const AAX_Result r = processor->InitOutputBounds (0, sourceLength, &dstStart, &dstEnd); r != AAX_SUCCESS)
        return fail (failure ("asking for the output bounds", r));
    // Only the distance between the bounds counts; the sink gets its frames from 0 on, wherever
    // dstStart lies.
    const std::int64_t outputLength = dstEnd - dstStart;
    outcome.expectedLength = outputLength;
    // The upper limit is 2^34, or 17179869184 frames. A length of 0 is accepted: the loop below is
    // then skipped, and the sink is not called.
    if (outputLength < 0 || outputLength > (std::int64_t (1) << 34))
        return fail ("the plug-in reported unusable output bounds " + std::to_string (dstStart) + " .. " + std::to_string (dstEnd));
    // The caller learns the length before any audio is made, and can still stop the render by
    // returning a message.
    if (request.outputLengthKnown)
        if (std::string outputError = request.outputLengthKnown (outputLength); ! outputError.empty())
            return fail (outputError);

    // The clock starts after the set-up and the window, so the time a user spends editing is not
    // counted. The time spent in the sink is.
    const auto renderStarted = std::chrono::steady_clock::now();
    if (const AAX_Result r = processor->PreRender (channels, channels, request.windowSize); r != AAX_SUCCESS)
        return fail (preRenderFailure (r, clip));

    // One window's worth of memory for each channel, used again for every window. The host puts no
    // clip audio into the input buffers; the plug-in gets that through the delegate's GetAudio.
    // The storage is not resized after this, so the raw pointers collected below stay valid.
    std::vector<std::vector<float>> inputStorage (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (request.windowSize)));
    std::vector<std::vector<float>> outputStorage = inputStorage;
    std::vector<float*> inputs, outputs;
    for (int c = 0; c < channels; ++c)
    {
        inputs.push_back (inputStorage[static_cast<std::size_t> (c)].data());
        outputs.push_back (outputStorage[static_cast<std::size_t> (c)].data());
    }

    // A fixed seed makes a run with random window sizes repeatable. Without one the generator is
    // not drawn from, and the 0 has no effect.
    std::mt19937 random (request.randomWindowSeed.value_or (0));
    std::uniform_int_distribution<int> windowSizes (1, request.windowSize);
    // Past the clip's end the host feeds silence; a plug-in that still produces nothing after
    // this much of it is not going to.
    const std::int64_t silenceAllowance = std::max<std::int64_t> (static_cast<std::int64_t> (clip.sampleRate) * 30, sourceLength);

    std::int64_t written = 0;
    double lastReported = -1.0;
    int stalledWindows = 0;
    while (written < outputLength)
    {
        // Goes in as the number of frames wanted and comes back as the number written, so the
        // wanted number is kept in asked for the check below.
        std::int32_t window = request.randomWindowSeed ? windowSizes (random) : request.windowSize;
        const std::int32_t asked = window;
        const std::int64_t locationBefore = delegate.lastLocation;
        if (const AAX_Result r = processor->RenderAudio (inputs.data(), channels, outputs.data(), channels, &window); r != AAX_SUCCESS)
            return fail (failure ("RenderAudio", r));
        // Checked before the output is used: a failed read left silence in the input, and what was
        // made from it must not reach the sink.
        if (! delegate.readError.empty())
            return fail (delegate.readError);
        // The count is used below to read the output buffers, so one larger than the request could
        // run past their end. Fewer frames than asked, even 0, is normal: the plug-in may need
        // more input first.
        if (window < 0 || window > asked)
            return fail ("the plug-in reported " + std::to_string (window) + " frames written into a window of " + std::to_string (asked));
        outcome.largestWindowWritten = std::max (outcome.largestWindowWritten, static_cast<int> (window));

        // Cuts the last window to the promised length: with 900 of 1000 frames written, a window
        // of 256 gives 100 and the rest is dropped.
        const std::int64_t take = std::min<std::int64_t> (window, outputLength - written);
        // The last guard before the sink: a NaN or infinity written into a file is no audio
        // (an integer format turns it into full-scale noise, and a FLAC encoder fails on it).
        for (int c = 0; c < channels; ++c)
            if (const std::int64_t i = firstNonFiniteSample (outputs[static_cast<std::size_t> (c)], take); i >= 0)
                return fail ("the plug-in's output holds a non-finite sample (NaN or infinity) at frame "
                             + std::to_string (written + i) + " of channel " + std::to_string (c + 1)
                             + "; the render was stopped and its result discarded");
        // The sink sees a window only after all its channels have passed the check above, but it
        // has already had the earlier ones. Whoever owns the sink has to discard them when the
        // render fails. A window without frames is not passed on.
        if (take > 0 && ! sink (outputs.data(), channels, static_cast<int> (take), error))
            return fail (error);
        written += take;

        // A window that reads where the last one read (or reads nothing) and produces nothing
        // moved neither the input nor the output.
        const bool stalled = take == 0 && delegate.lastLocation == locationBefore;
        // One window that moves the input or the output sets the count back to 0, so only an
        // unbroken run of idle windows reaches the limit.
        stalledWindows = stalled ? stalledWindows + 1 : 0;
        if (stalledWindows >= request.stalledWindowLimit)
            return fail ("the plug-in made no progress in " + std::to_string (stalledWindows)
                         + " windows in a row (it took no input and produced no output); the render stopped after "
                         + std::to_string (written) + " of " + std::to_string (outputLength) + " frames");
        // Catches what the stall count cannot: a plug-in that keeps reading further on without
        // finishing. For 10 seconds at 48000 Hz, sourceLength is 480000 and the allowance is the
        // larger of 1440000 and 480000, so the render stops once a read ends beyond frame 1920000.
        if (delegate.furthestRead > sourceLength + silenceAllowance)
            return fail ("the plug-in stopped producing output after " + std::to_string (written) + " of "
                         + std::to_string (outputLength) + " frames");
        if (request.progress && outputLength > 0)
        {
            const double fraction = static_cast<double> (written) / static_cast<double> (outputLength);
            // Reports in steps of at least one percent: at 1000000 frames and windows of 512 that
            // is about every 20th window. lastReported starts at -1, so the first window reports
            // whatever it wrote, and the second condition makes sure that the end is reported as
            // 1.
            if (fraction - lastReported >= 0.01 || written == outputLength)
            {
                request.progress (fraction);
                lastReported = fraction;
            }
        }
    }

    // A failure here fails the render although the sink already has all the audio, so a result may
    // be kept only once ok is set.
    if (const AAX_Result r = processor->PostRender(); r != AAX_SUCCESS)
        return fail (failure ("PostRender", r));
    std::int64_t replaced = 0;
    // The count is extra information: if the plug-in cannot give it, the render still succeeds and
    // the outcome's field stays as it was. A negative count is taken as 0.
    if (processor->GetReplacedInputSampleCount (&replaced) == AAX_SUCCESS)
        outcome.inputSamplesReplaced = std::max<std::int64_t> (replaced, 0);
    outcome.renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - renderStarted).count();
    outcome.ok = true;
    return outcome;
}

// Runs renderStreamed over a clip held in memory and gathers the windows into one Audio. The
// lambdas refer to the clip and to locals here, which is sound because renderStreamed has finished
// with them when it returns.
RenderOutcome render (const EffectDescription& description, const Audio& clip, const RenderRequest& request)
{
    ClipSource source;
    source.numChannels = clip.numChannels();
    source.sampleRate = clip.sampleRate;
    source.numFrames = clip.numFrames();
    // Needs no range check of its own: GetAudio asks only for frames from 0 up to numFrames. That
    // relies on all channels of the clip being equally long.
    source.read = [&clip] (float* const* destination, std::int64_t location, int frames, std::string&) {
        for (int c = 0; c < clip.numChannels(); ++c)
        {
            const auto& samples = clip.channels[static_cast<std::size_t> (c)];
            std::copy (samples.begin() + location, samples.begin() + location + frames, destination[c]);
        }
        return true;
    };
    Audio output;
    output.sampleRate = clip.sampleRate;
    output.fileFormat = clip.fileFormat;
    bool sized = false;
    std::int64_t written = 0;
    RenderOutcome outcome = renderStreamed (description, source, request, [&] (const float* const* data, int channels, int frames, std::string&) {
        // The channels are made when the first window arrives; later windows are appended to them.
        if (! sized)
            output.channels.assign (static_cast<std::size_t> (channels), {});
        sized = true;
        for (int c = 0; c < channels; ++c)
            output.channels[static_cast<std::size_t> (c)].insert (output.channels[static_cast<std::size_t> (c)].end(), data[c], data[c] + frames);
        written += frames;
        return true;
    });
    if (outcome.ok)
    {
        // With an output length of 0 the sink was not called. The result still gets the clip's
        // channel count, with empty channels, and not a count of 0.
        if (! sized)
            output.channels.assign (static_cast<std::size_t> (clip.numChannels()), {});
        // Moved only on success, so a failed render does not hand out the part it had gathered.
        outcome.output = std::move (output);
    }
    return outcome;
}

} // namespace pliventa::host
