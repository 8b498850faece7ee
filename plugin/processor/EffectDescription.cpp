// The plug-in's description for the host: one AudioSuite effect with its names, category,
// identifiers and properties, and three factories (parameters, window, host processor).
// There is no real-time algorithm: the effect renders offline only.

#include "platform/juce_aax/JuceAAX_Entry.h"
#include "platform/juce_aax/TCELengthsChunk.h"
#include "plugin/processor/OfflineHostProcessor.h"
#include "plugin/processor/PluginIdentifiers.h"

using namespace tevrak::pliventaAAX;

AAX_TCEChunkIdentity JuceAAX_TCEChunkIdentity() { return { kManufacturerID, kProductID, kAudioSuitePlugInID }; }

namespace
{
void describeProperties (AAX_IEffectDescriptor& descriptor)
{
    AAX_IPropertyMap* properties = descriptor.NewPropertyMap();
    if (properties == nullptr)
        return;
    properties->AddProperty (11, static_cast<AAX_CPropertyValue> (kManufacturerID));
    properties->AddProperty (12, static_cast<AAX_CPropertyValue> (kProductID));
    properties->AddProperty (14, static_cast<AAX_CPropertyValue> (kAudioSuitePlugInID));
    properties->AddProperty (101, 1);
    properties->AddProperty (102, 0);
    properties->AddProperty (113, 8);
    properties->AddProperty (114, 8);
    properties->AddProperty (115, 1);
    properties->AddProperty (304, 1);
    descriptor.SetProperties (properties);
}

AAX_Result describe (AAX_ICollection& collection)
{
    AAX_IEffectDescriptor* descriptor = collection.NewDescriptor();
    if (descriptor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    descriptor->AddName ("pliventaAAX2");
    descriptor->AddName ("pliventaAAX");
    descriptor->AddName ("plivnta");
    descriptor->AddCategory (4);
    describeProperties (*descriptor);
    descriptor->AddProcPtr (reinterpret_cast<void*> (&JuceAAX_CreateEffectGUI), AAX_ProcID_EffectGUI);
    descriptor->AddProcPtr (reinterpret_cast<void*> (&JuceAAX_CreateEffectParameters), AAX_ProcID_EffectParameters);
    descriptor->AddProcPtr (reinterpret_cast<void*> (&tevrakTCE::OfflineHostProcessor::Create), AAX_ProcID_HostProcessor);

    collection.AddEffect ("com.tevrak.pliventaAAX", descriptor);
    collection.SetManufacturerName ("tevrak");
    collection.AddPackageName ("pliventaAAX2");
    collection.AddPackageName ("pliventaAAX");
    collection.SetPackageVersion (kPackageVersion);
    return AAX_SUCCESS;
}
} // namespace

AAX_Result GetEffectDescriptions (AAX_ICollection* collection)
{
    // The framework's message machinery exists for the length of this call unless an open
    // instance keeps it alive.
    const ScopedFrameworkSession framework;
    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    try
    {
        return describe (*collection);
    }
    catch (...)
    {
        return AAX_ERROR_PLUGIN_INTERNAL;
    }
}
