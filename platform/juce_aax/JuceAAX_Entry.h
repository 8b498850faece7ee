#pragma once
// What the framework's wrapper and the plug-in provide each other at registration.

#include "platform/aax/AAX.h"
#include "platform/juce_aax/FrameworkSession.h"

/// The framework's factories, registered by the plug-in's description.
AAX_IEffectParameters* JuceAAX_CreateEffectParameters();
AAX_IEffectGUI* JuceAAX_CreateEffectGUI();

/// Provided by the plug-in: fills the host's collection with the effect's description.
AAX_Result GetEffectDescriptions (AAX_ICollection* collection);
