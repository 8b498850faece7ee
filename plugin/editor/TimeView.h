#pragma once
// The "TIME" panel: the stretch factor as a slider and a number field, or as a source and a
// target value in beats per minute, frames per second or a duration, and the frame-rate presets.
// It writes what the user entered into the model and shows what the model holds after the
// Controller's clamps and recomputations.
//
// A text field commits on Return or when it loses the keyboard focus; text that does not read
// as a value commits nothing, and Escape commits nothing: either way the field shows the
// model's value again.

#include "plugin/editor/EditorStyles.h"
#include "ui/toolkit/TextEditorWithUnit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tevrak::pliventaAAX
{

class TimeView : public RoundedBorder,
                 public CyclingSelectorButton::SelectedItemChangedListener,
                 public juce::TextEditor::Listener,
                 public juce::ComboBox::Listener,
                 public juce::Value::Listener
{
public:
    struct Preset
    {
        double source = 0.0;
        double target = 0.0;
        int units = 0;
    };

    struct Model
    {
        juce::Value stretchFactor, sourceValue, sourceValueEditable, targetValue, sourceAndTargetUnits, selectedPreset;
        std::vector<Preset> presets;
    };

    TimeView();
    ~TimeView() override;

    void setModel (const Model& model);
    void refreshSourceText();
    void refreshTargetText();
    void refreshFactorText();

    void resized() override;
    void valueChanged (juce::Value&) override;
    void selectedItemChanged (CyclingSelectorButton&) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    juce::Label& getTitle() noexcept { return title; }
    juce::Label& getSourceLabel() noexcept { return sourceLabel; }
    juce::Label& getTargetLabel() noexcept { return targetLabel; }
    juce::TextEditor& getFactorEditor() noexcept { return factorEditor; }
    juce::Slider& getSlider() noexcept { return slider; }
    TextEditorWithUnit& getSourceEditor() noexcept { return sourceEditor; }
    TextEditorWithUnit& getTargetEditor() noexcept { return targetEditor; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    BackgroundBox& getBox (int index) noexcept { return *boxes[(size_t) index]; }

private:
    /// The shown text of a field: a converting value over its model number (null Value for others).
    juce::Value* textValueFor (juce::TextEditor& editor);
    void commit (juce::TextEditor& editor);
    void rebuildSourceAndTargetTexts (int units);

    juce::Label title, sourceLabel, targetLabel;
    juce::TextEditor factorEditor;
    juce::Slider slider;
    TextEditorWithUnit sourceEditor, targetEditor;
    juce::ComboBox presetBox;
    std::unique_ptr<BackgroundBox> boxes[3];
    juce::Value sourceValue, targetValue, sourceValueEditable, sourceAndTargetUnits, selectedPreset;
    juce::Value stretchFactor;
    // What the three fields show, each a ConvertingValueSource over its model number; the
    // source and target ones are rebuilt with the converter of the current units.
    juce::Value factorText, sourceText, targetText;

    JUCE_DECLARE_NON_COPYABLE (TimeView)
};

} // namespace tevrak::pliventaAAX
