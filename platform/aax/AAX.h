#pragma once
// The plug-in format's interfaces as this project uses them: result codes, four-character
// codes, the chunk record, the description interfaces a plug-in fills at registration, and
// the objects a host drives (effect parameters, host processor). This is the only header
// the command-line host shares with the plug-in library.

#include <cstdint>
#include <cstring>

using AAX_Result = std::int32_t;
using AAX_CTypeID = std::uint32_t;
using AAX_CPropertyValue = std::int32_t;
using AAX_CParamID = const char*;

// Results ------------------------------------------------------------------------------------
constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20009;
constexpr AAX_Result AAX_ERROR_MALFORMED_CHUNK = -20026;
constexpr AAX_Result AAX_ERROR_NULL_ARGUMENT = -20030;
// The project's own results, for render failures the format has no code for.
constexpr AAX_Result AAX_ERROR_PLUGIN_ENGINE_UNAVAILABLE = -30001; ///< the render engine could not be made
constexpr AAX_Result AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE = -30002;   ///< channel counts or window refused
constexpr AAX_Result AAX_ERROR_PLUGIN_OUT_OF_MEMORY = -30003;
constexpr AAX_Result AAX_ERROR_PLUGIN_INTERNAL = -30004;           ///< an unexpected failure inside the plug-in
constexpr AAX_Result AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER = -30005;
constexpr AAX_Result AAX_ERROR_PLUGIN_NO_DISPLAY = -30006;         ///< a window was asked for without a display
constexpr AAX_Result AAX_ERROR_PLUGIN_DISPLAY_LOST = -30007;       ///< the connection to the display ended under a window
constexpr AAX_Result AAX_ERROR_PLUGIN_CLIP_TOO_LONG = -30008;      ///< a clip longer than the engine can render

/// A short English text for a result, for hosts that report errors.
inline const char* AAX_ResultText (AAX_Result r)
{
    switch (r)
    {
        case AAX_SUCCESS: return "success";
        case AAX_ERROR_NULL_OBJECT: return "missing object (the plug-in was not initialised)";
        case AAX_ERROR_UNIMPLEMENTED: return "not implemented";
        case AAX_ERROR_MALFORMED_CHUNK: return "malformed chunk";
        case AAX_ERROR_NULL_ARGUMENT: return "missing argument";
        case AAX_ERROR_PLUGIN_ENGINE_UNAVAILABLE: return "the time-stretch engine could not be made";
        case AAX_ERROR_PLUGIN_BAD_RENDER_SHAPE: return "channel counts or window size refused";
        case AAX_ERROR_PLUGIN_OUT_OF_MEMORY: return "out of memory";
        case AAX_ERROR_PLUGIN_INTERNAL: return "internal plug-in failure";
        case AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER: return "unknown parameter";
        case AAX_ERROR_PLUGIN_NO_DISPLAY: return "no display to open a window on";
        case AAX_ERROR_PLUGIN_DISPLAY_LOST: return "lost the connection to the display";
        case AAX_ERROR_PLUGIN_CLIP_TOO_LONG: return "the clip is longer than the engine can render (at most 2,129,657,856 frames, 13 h 24 min at 44.1 kHz)";
        default: return "unknown result";
    }
}

/// The first character in the most significant byte.
constexpr AAX_CTypeID AAX_FourCC (char a, char b, char c, char d)
{
    return (static_cast<AAX_CTypeID> (static_cast<unsigned char> (a)) << 24)
           | (static_cast<AAX_CTypeID> (static_cast<unsigned char> (b)) << 16)
           | (static_cast<AAX_CTypeID> (static_cast<unsigned char> (c)) << 8)
           | static_cast<AAX_CTypeID> (static_cast<unsigned char> (d));
}

// Chunk record -------------------------------------------------------------------------------
/// A chunk as it travels between host and plug-in: this 56-byte header (integers in native
/// byte order) immediately followed by `fSize` bytes of data.
struct AAX_PlugInChunkHeader
{
    std::int32_t fSize;           ///< bytes of data after the header
    std::int32_t fVersion;
    AAX_CTypeID fManufacturerID;
    AAX_CTypeID fProductID;
    AAX_CTypeID fPlugInID;
    AAX_CTypeID fChunkID;
    unsigned char fName[32];      ///< length byte, then up to 31 characters
};
static_assert (sizeof (AAX_PlugInChunkHeader) == 56, "the chunk header is 56 bytes");

inline const unsigned char* AAX_ChunkData (const AAX_PlugInChunkHeader* chunk)
{
    return reinterpret_cast<const unsigned char*> (chunk) + sizeof (AAX_PlugInChunkHeader);
}
inline unsigned char* AAX_ChunkData (AAX_PlugInChunkHeader* chunk)
{
    return reinterpret_cast<unsigned char*> (chunk) + sizeof (AAX_PlugInChunkHeader);
}

// Description (registration) -----------------------------------------------------------------
class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty (std::int32_t propertyID, AAX_CPropertyValue value) = 0;
};

/// Procedure IDs of the factories an effect registers.
constexpr std::int32_t AAX_ProcID_EffectParameters = 0;
constexpr std::int32_t AAX_ProcID_EffectGUI = 1;
constexpr std::int32_t AAX_ProcID_HostProcessor = 3;

class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_Result AddName (const char* name) = 0;
    virtual AAX_Result AddCategory (std::uint32_t category) = 0;
    /// Owned by the descriptor; null when none can be made.
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result SetProperties (AAX_IPropertyMap* properties) = 0;
    virtual AAX_Result AddProcPtr (void* factory, std::int32_t procID) = 0;
};

class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    /// Owned by the collection; null when none can be made.
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect (const char* effectID, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName (const char* name) = 0;
    virtual AAX_Result AddPackageName (const char* name) = 0;
    virtual AAX_Result SetPackageVersion (std::uint32_t version) = 0;
};

// Runtime objects ----------------------------------------------------------------------------
class AAX_IEffectParameters;
class AAX_IHostProcessorDelegate;

/// What a host gives an initialised object: its sample rate and the objects of the instance.
class AAX_IController
{
public:
    virtual ~AAX_IController() = default;
    virtual AAX_Result GetSampleRate (float* sampleRate) const = 0;
    virtual AAX_IEffectParameters* GetEffectParameters() const = 0;
    virtual AAX_IHostProcessorDelegate* GetHostProcessorDelegate() const = 0;
};

/// The plug-in's parameters and state. Reference counted: the factory hands out one
/// reference, which the host releases.
class AAX_IEffectParameters
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

    virtual AAX_Result Initialize (AAX_IController* controller) = 0;
    virtual AAX_Result Uninitialize() = 0;

    virtual std::int32_t GetNumberOfParameters() const = 0;
    /// Writes the ID (a C string) into `id` of `size` bytes.
    virtual AAX_Result GetParameterIDFromIndex (std::int32_t index, char* id, std::int32_t size) const = 0;
    virtual AAX_Result GetParameterName (AAX_CParamID id, char* name, std::int32_t size) const = 0;
    virtual AAX_Result GetParameterNormalizedValue (AAX_CParamID id, double* value) const = 0;
    virtual AAX_Result SetParameterNormalizedValue (AAX_CParamID id, double value) = 0;
    virtual AAX_Result GetParameterValueString (AAX_CParamID id, double normalized, char* text, std::int32_t size) const = 0;
    virtual AAX_Result GetParameterNormalizedValueFromString (AAX_CParamID id, const char* text, double* value) const = 0;
    /// Returns once every parameter change made so far has reached the plug-in's own
    /// listeners (the plug-in may deliver them on a thread of its own).
    virtual AAX_Result SettleParameterChanges() = 0;

    virtual std::int32_t GetNumberOfChunks() const = 0;
    virtual AAX_Result GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const = 0;
    virtual AAX_Result GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const = 0;
    /// `chunk` points to a header followed by room for the size GetChunkSize gave.
    virtual AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_PlugInChunkHeader* chunk) const = 0;
    virtual AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_PlugInChunkHeader* chunk) = 0;

protected:
    virtual ~AAX_IEffectParameters() = default;
};

/// The host side of an offline render: random access to the clip's input.
class AAX_IHostProcessorDelegate
{
public:
    virtual ~AAX_IHostProcessorDelegate() = default;
    /// Fills `numChannels` buffers with `*ioNumSamples` frames of the input from `location`
    /// (relative to the source start of the output bounds); frames past the end are silence.
    virtual AAX_Result GetAudio (float* const* audio, std::int32_t numChannels, std::int64_t location,
                                 std::int32_t* ioNumSamples) = 0;
};

/// The offline render object. A host calls, in order: Initialize, InitOutputBounds,
/// PreRender, RenderAudio repeatedly, PostRender; then Uninitialize and deletion.
class AAX_IHostProcessor
{
public:
    virtual ~AAX_IHostProcessor() = default;
    virtual AAX_Result Initialize (AAX_IController* controller) = 0;
    virtual AAX_Result Uninitialize() = 0;
    virtual AAX_Result InitOutputBounds (std::int64_t srcStart, std::int64_t srcEnd, std::int64_t* dstStart,
                                         std::int64_t* dstEnd) = 0;
    virtual AAX_Result PreRender (std::int32_t inputChannels, std::int32_t outputChannels, std::int32_t windowSize) = 0;
    /// `*ioWindowSize` frames are asked for; on return it holds the frames written to `outputs`.
    virtual AAX_Result RenderAudio (float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                                    std::int32_t outputChannels, std::int32_t* ioWindowSize) = 0;
    virtual AAX_Result PostRender() = 0;
    virtual AAX_Result AnalyzeAudio (const float* const* inputs, std::int32_t inputChannels, std::int32_t* ioWindowSize) = 0;
    /// The project's own: how many input samples the last render replaced by silence because
    /// they were no usable audio, so that the host can tell the user. Valid after PostRender.
    virtual AAX_Result GetReplacedInputSampleCount (std::int64_t* count) const = 0;
};

/// The window object. A host binds it to a plug-in instance (the controller's effect
/// parameters), opens the plug-in's window on the desktop and learns when the user closed it.
class AAX_IEffectGUI
{
public:
    virtual ~AAX_IEffectGUI() = default;
    virtual bool HasEditor() const = 0;
    virtual AAX_Result Initialize (AAX_IController* controller) = 0;
    /// Opens the window with that title; AAX_ERROR_PLUGIN_NO_DISPLAY without a display.
    virtual AAX_Result OpenWindow (const char* title) = 0;
    /// False once the user closed the window (or it was never opened).
    virtual bool IsWindowOpen() const = 0;
    /// AAX_ERROR_PLUGIN_DISPLAY_LOST when the window's display went away while it was open.
    virtual AAX_Result CloseWindow() = 0;
    virtual AAX_Result GetViewSize (std::int32_t* width, std::int32_t* height) const = 0;
};

using AAX_EffectParametersFactory = AAX_IEffectParameters* (*)();
using AAX_HostProcessorFactory = AAX_IHostProcessor* (*)();
using AAX_EffectGUIFactory = AAX_IEffectGUI* (*)();

/// The one symbol a plug-in library exports: fills the collection with its description.
using AAX_DescriptionEntry = AAX_Result (*) (AAX_ICollection* collection);
constexpr const char* AAX_DescriptionEntryName = "AAXPlugIn_GetEffectDescriptions";
