// The one symbol the plug-in library exports: hosts find the description through it.
#include "platform/juce_aax/JuceAAX_Entry.h"

extern "C" __attribute__ ((visibility ("default"))) AAX_Result AAXPlugIn_GetEffectDescriptions (AAX_ICollection* collection)
{
    return GetEffectDescriptions (collection);
}
