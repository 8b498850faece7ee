#pragma once
// The "PITCH" panel (the pitch factor as a slider and a field in semitones or percent, formant
// preservation, the voicing of the source material) and the content area that holds it under
// the time panel in view mode 1.

#include "plugin/editor/EditorStyles.h"
#include "plugin/editor/TimeView.h"
#include "ui/toolkit/TextEditorWithUnit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak::pliventaAAX
{

class PitchView : public RoundedBorder,
                  public CyclingSelectorButton::SelectedItemChangedListener,
                  public juce::Value::Listener,
                  public juce::TextEditor::Listener
{
public:
    struct Model
    {
        juce::Value pitchFactor, displayUnit, formantPreservation, formantPreservationEditable, voicing, voicingEditable;
    };

    PitchView();
    ~PitchView() override;

    void setModel (const Model& model);
    /// Shows the pitch in the current display unit (semitones or percent) with its tick labels.
    void updateDisplayUnit();
    void refreshPitchText();

    void resized() override;
    void valueChanged (juce::Value&) override;
    void selectedItemChanged (CyclingSelectorButton&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    juce::Label& getTitle() noexcept { return title; }
    juce::Label& getFormantLabel() noexcept { return formantLabel; }
    juce::Label& getVoicingLabel() noexcept { return voicingLabel; }
    TextEditorWithUnit& getPitchEditor() noexcept { return pitchEditor; }
    juce::Slider& getPitchSlider() noexcept { return pitchSlider; }
    juce::ToggleButton& getFormantToggle() noexcept { return formantToggle; }
    juce::Slider& getVoicingSlider() noexcept { return voicingSlider; }
    BackgroundBox& getBox() noexcept { return box; }

private:
    void commit();

    juce::Label title, formantLabel, voicingLabel;
    TextEditorWithUnit pitchEditor;
    juce::Slider pitchSlider;
    juce::ToggleButton formantToggle;
    juce::Slider voicingSlider;
    BackgroundBox box { juce::Colour (Colours::box) };
    juce::Value pitchFactor, displayUnit, formantPreservationEditable, voicingEditable;
    /// What the field shows: a ConvertingValueSource over the pitch factor in the display unit.
    juce::Value pitchText;

    JUCE_DECLARE_NON_COPYABLE (PitchView)
};

class NormalView : public juce::Component, public juce::Value::Listener
{
public:
    NormalView();
    ~NormalView() override;

    void resized() override;
    void valueChanged (juce::Value&) override;

    TimeView& getTimeView() noexcept { return timeView; }
    PitchView& getPitchView() noexcept { return pitchView; }
    juce::Value& getViewMode() noexcept { return viewMode; }

private:
    TimeView timeView;
    PitchView pitchView;
    juce::Value viewMode;
};

} // namespace tevrak::pliventaAAX
