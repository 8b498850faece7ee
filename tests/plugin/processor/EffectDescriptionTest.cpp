// Runs without the shared framework test main: registration must bring the framework up for
// its own call only and leave nothing of it behind.
#include "platform/juce_aax/JuceAAX_Entry.h"
#include "plugin/processor/OfflineHostProcessor.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Turns a four-character code back into text, highest byte first: 0x5476726b gives Tvrk. The cast
// to unsigned keeps the shift by 24 from copying the sign bit, so the top byte needs no mask.
std::string code (std::int32_t v)
{
    const auto u = static_cast<std::uint32_t> (v);
    return { static_cast<char> (u >> 24), static_cast<char> ((u >> 16) & 0xff), static_cast<char> ((u >> 8) & 0xff), static_cast<char> (u & 0xff) };
}

/// Records every call as one line.
struct Recorder
{
    std::vector<std::string> calls;
    void add (std::string line) { calls.push_back (std::move (line)); }
};

// Stands in for the host's property map and writes each property into the shared list.
class RecordingMap : public AAX_IPropertyMap
{
public:
    explicit RecordingMap (Recorder& r) : recorder (r) {}
    AAX_Result AddProperty (std::int32_t id, AAX_CPropertyValue value) override
    {
        // Ids 11, 12 and 14 carry four-character codes and are recorded as text, the others as
        // decimal numbers, which keeps the expected list readable.
        recorder.add ("AddProperty " + std::to_string (id) + " " + (id == 11 || id == 12 || id == 14 ? code (value) : std::to_string (value)));
        return AAX_SUCCESS;
    }
    // A reference to the collection's recorder, so calls on the map, the descriptor and the
    // collection land in one list in their true order.
    Recorder& recorder;
};

class RecordingDescriptor : public AAX_IEffectDescriptor
{
public:
    explicit RecordingDescriptor (Recorder& r) : recorder (r), map (r) {}
    AAX_Result AddName (const char* name) override { recorder.add (std::string ("AddName ") + name); return AAX_SUCCESS; }
    AAX_Result AddCategory (std::uint32_t c) override { recorder.add ("AddCategory " + std::to_string (c)); return AAX_SUCCESS; }
    // Hands out the address of the member map, so ownership stays here and the caller must not
    // delete it.
    AAX_IPropertyMap* NewPropertyMap() override { recorder.add ("NewPropertyMap"); return &map; }
    AAX_Result SetProperties (AAX_IPropertyMap* m) override
    {
        // Compares addresses to show that the map passed back is the one handed out before.
        recorder.add (m == &map ? "SetProperties map" : "SetProperties other");
        return AAX_SUCCESS;
    }
    AAX_Result AddProcPtr (void* factory, std::int32_t id) override
    {
        // The factories arrive as untyped pointers, so they are told apart by address. An
        // unexpected one is recorded as unknown and makes the list comparison fail.
        std::string which = "unknown";
        if (factory == reinterpret_cast<void*> (&JuceAAX_CreateEffectGUI))
            which = "gui";
        else if (factory == reinterpret_cast<void*> (&JuceAAX_CreateEffectParameters))
            which = "parameters";
        else if (factory == reinterpret_cast<void*> (&tevrakTCE::OfflineHostProcessor::Create))
            which = "host-processor";
        recorder.add ("AddProcPtr " + which + " " + std::to_string (id));
        return AAX_SUCCESS;
    }
    Recorder& recorder;
    RecordingMap map;
};

class RecordingCollection : public AAX_ICollection
{
public:
    // With false, NewDescriptor() returns null, as a host does when it cannot supply a descriptor.
    explicit RecordingCollection (bool giveDescriptor) : descriptor (recorder), give (giveDescriptor) {}
    AAX_IEffectDescriptor* NewDescriptor() override
    {
        recorder.add ("NewDescriptor");
        return give ? &descriptor : nullptr;
    }
    AAX_Result AddEffect (const char* id, AAX_IEffectDescriptor* d) override
    {
        // Records only whether an id was given, not its text, so the expected list does not depend
        // on the id.
        recorder.add (std::string ("AddEffect ") + (id != nullptr && *id != '\0' ? "id" : "none") + (d == &descriptor ? " descriptor" : " other"));
        return AAX_SUCCESS;
    }
    AAX_Result SetManufacturerName (const char* n) override { recorder.add (std::string ("SetManufacturerName ") + n); return AAX_SUCCESS; }
    AAX_Result AddPackageName (const char* n) override { recorder.add (std::string ("AddPackageName ") + n); return AAX_SUCCESS; }
    AAX_Result SetPackageVersion (std::uint32_t v) override { recorder.add ("SetPackageVersion " + std::to_string (v)); return AAX_SUCCESS; }

    // Must stay declared before the descriptor: members are built in declaration order, and the
    // descriptor takes a reference to this one.
    Recorder recorder;
    RecordingDescriptor descriptor;
    bool give;
};

// The complete expected sequence; order and repetition count as much as content. The package
// version packs 2.3.1 into bytes: 2 * 65536 + 3 * 256 + 1 = 131841.
const std::vector<std::string> kGolden {
    "NewDescriptor",
    "AddName pliventaAAX2", "AddName pliventaAAX", "AddName plivnta",
    "AddCategory 4",
    "NewPropertyMap",
    "AddProperty 11 Tvrk", "AddProperty 12 pliv", "AddProperty 14 tpAS", "AddProperty 101 1", "AddProperty 102 0",
    "AddProperty 113 8", "AddProperty 114 8", "AddProperty 115 1", "AddProperty 304 1",
    "SetProperties map",
    "AddProcPtr gui 1", "AddProcPtr parameters 0", "AddProcPtr host-processor 3",
    "AddEffect id descriptor",
    "SetManufacturerName tevrak",
    "AddPackageName pliventaAAX2", "AddPackageName pliventaAAX",
    "SetPackageVersion 131841",
};
} // namespace

TEST (EffectDescription, GoldenCallList)
{
    RecordingCollection collection (true);
    EXPECT_EQ (GetEffectDescriptions (&collection), AAX_SUCCESS);
    EXPECT_EQ (collection.recorder.calls, kGolden);
    // Asks without creating, since getInstance() would itself make the object whose absence is
    // being checked.
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

TEST (EffectDescription, MissingDescriptorGivesNullObjectAndLeavesNoFramework)
{
    // Makes sure the starting state is empty, so that the same check after the call says something
    // about the call.
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    RecordingCollection collection (false);
    EXPECT_EQ (GetEffectDescriptions (&collection), AAX_ERROR_NULL_OBJECT);
    // The list ends after the first request: without a descriptor, no effect, manufacturer or
    // package name may reach the host.
    EXPECT_EQ (collection.recorder.calls, (std::vector<std::string> { "NewDescriptor" }));
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    // The early error return must end the framework session too, just as the normal path does.
    EXPECT_EQ (ScopedFrameworkSession::activeSessions(), 0);
    EXPECT_EQ (GetEffectDescriptions (nullptr), AAX_ERROR_NULL_OBJECT);
}

TEST (EffectDescription, RegisteringTwiceLeavesNothingBehind)
{
    // The second round starts after a complete shutdown, so it shows that the framework can be
    // brought up again in the same process.
    for (int i = 0; i < 2; ++i)
    {
        RecordingCollection collection (true);
        EXPECT_EQ (GetEffectDescriptions (&collection), AAX_SUCCESS);
        EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    }
}

TEST (EffectDescription, AnOpenInstanceKeepsTheFrameworkAcrossRegistration)
{
    // Creating the parameters object brings the framework up and keeps it for as long as the
    // object lives.
    auto* parameters = JuceAAX_CreateEffectParameters();
    ASSERT_NE (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    RecordingCollection collection (true);
    EXPECT_EQ (GetEffectDescriptions (&collection), AAX_SUCCESS);
    // Registration ends its own use of the framework, but must not shut it down under the open
    // instance.
    EXPECT_NE (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    // Drops the last user, and only now may the message manager disappear.
    parameters->Release();
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}
