#pragma once
// Everything of the plug-in window's editing state, for the views that bind to it:
//   EditingSession                 one window's model, Controller and ParameterSynchronizer,
//                                  fed with the processor's clip lengths and render state
//   EditorModel.h                  the model's layout, identifiers, defaults and unit names
//   ValueTreePropertyValueSource   a synchronous juce::Value binding to one model property
//   ConvertingValueSource          a widget Value shown through a converter
//   EditorValueConverters.h        number and duration texts (with the toolkit's converters)

#include "plugin/editor/Controller.h"
#include "plugin/editor/ConvertingValueSource.h"
#include "plugin/editor/EditingSession.h"
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/EditorValueConverters.h"
#include "plugin/editor/ParameterSynchronizer.h"
#include "plugin/editor/ValueTreePropertyValueSource.h"
