/*
 * Connects the time panel's slider, text fields, unit selectors and preset box to the model
 * through shared juce::Value sources. Handlers for user input write into a value and do little
 * else; the display is updated when that value reports a change to valueChanged. The three texts
 * are converting values over model numbers, and those for source and target are rebuilt whenever
 * the units change. setModel must follow construction before the controls act on a real model, and
 * it may be called again with another one.
 */
#include "plugin/editor/TimeView.h"

#include "plugin/editor/ConvertingValueSource.h"
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/EditorValueConverters.h"
#include "plugin/editor/PanelLayout.h"

namespace tevrak::pliventaAAX
{
namespace
{
using TextSource = ConvertingValueSource<juce::String, double>;
using PositionSource = ConvertingValueSource<double, double>;

// Makes a new converter on each call, because the source and target texts each get their own.
// Units other than seconds are treated as plain numbers.
ValueConverter<juce::String, double>* makeTextConverter (int units)
{
    if (units == TimeUnits::seconds)
        return new TimeValueConverter();
    return new NumericValueConverter (6);
}

void showText (juce::TextEditor& editor, const juce::Value& text)
{
    // Sent without notification, so that showing a model value is not reported as typing.
    editor.setText (text.toString(), juce::dontSendNotification);
}

juce::String presetText (const TimeView::Preset& p)
{
    // Both numbers get two decimals, so a preset from 24 to 25 reads "24.00 -> 25.00" followed by
    // the unit's name.
    return juce::String (p.source, 2) + " -> " + juce::String (p.target, 2) + " " + timeUnitName (p.units);
}
} // namespace

TimeView::TimeView()
{
    // The boxes must exist before the list of children below takes their pointers.
    for (auto& b : boxes)
        b = std::make_unique<BackgroundBox> (juce::Colour (Colours::box));

    title.setText ("TIME", juce::dontSendNotification);
    styleLabel (title, juce::Justification::topLeft, 36.0f, juce::Colour (Colours::panelTitle));

    TextEditorStyle::apply (factorEditor, "x");
    restrictToNumericInput (factorEditor, 9);

    // As a position from 0 to 1, the slider's middle is a factor of 1, which a double click
    // restores.
    slider.setRange (0.0, 1.0);
    slider.setDoubleClickReturnValue (true, 0.5);
    FactorSliderStyle::apply (slider);
    setSliderTickLabels (slider, { { 0.0f, {}, "25%" }, { 0.5f, {}, "100%" }, { 1.0f, {}, "400%" } });

    sourceLabel.setText ("Source", juce::dontSendNotification);
    styleLabel (sourceLabel, juce::Justification::topLeft, 14.0f, juce::Colour (Colours::labelText));
    TextEditorWithUnitStyle::apply (sourceEditor);
    restrictToNumericInput (sourceEditor.getTextEditor(), 6);
    sourceEditor.unitWidth = 39;

    targetLabel.setText ("Target", juce::dontSendNotification);
    styleLabel (targetLabel, juce::Justification::topRight, 14.0f, juce::Colour (Colours::labelText));
    TextEditorWithUnitStyle::apply (targetEditor);
    targetEditor.unitWidth = 39;

    // Both selectors need the same items in the same order, since one shared index,
    // sourceAndTargetUnits, selects the item in both.
    for (auto* unitEditor : { &sourceEditor, &targetEditor })
        for (const char* unit : { "bpm", "fps", "time" })
            unitEditor->getUnitSelector().addItem (unit);

    PresetBoxStyle::apply (presetBox);

    // Children added later are painted on top, so each box is listed before the controls that lie
    // on it.
    for (juce::Component* c : { (juce::Component*) &title, (juce::Component*) &factorEditor, (juce::Component*) &slider,
                                (juce::Component*) boxes[0].get(), (juce::Component*) &sourceLabel,
                                (juce::Component*) &sourceEditor, (juce::Component*) boxes[1].get(),
                                (juce::Component*) &presetBox, (juce::Component*) boxes[2].get(),
                                (juce::Component*) &targetLabel, (juce::Component*) &targetEditor })
        addAndMakeVisible (c);

    // The factor field commits like the other two; its styles registered first, so this
    // panel hears each key before they act on it.
    for (auto* e : { &factorEditor, &sourceEditor.getTextEditor(), &targetEditor.getTextEditor() })
        e->addListener (this);
    sourceEditor.getUnitSelector().addSelectedItemChangedListener (this);
    targetEditor.getUnitSelector().addSelectedItemChangedListener (this);
    // stretchFactor is not in this list; changes to the shown factor are handled through
    // factorText.
    for (auto* v : { &sourceValue, &targetValue, &sourceValueEditable, &sourceAndTargetUnits, &selectedPreset,
                     &factorText, &sourceText, &targetText })
        v->addListener (this);
    presetBox.addListener (this);
}

TimeView::~TimeView()
{
    // The controls are destroyed after this body, so they are detached here while the panel can
    // still be called.
    presetBox.removeListener (this);
    sourceEditor.getUnitSelector().removeSelectedItemChangedListener (this);
    targetEditor.getUnitSelector().removeSelectedItemChangedListener (this);
    for (auto* e : { &factorEditor, &sourceEditor.getTextEditor(), &targetEditor.getTextEditor() })
        e->removeListener (this);
}

void TimeView::setModel (const Model& model)
{
    // The source and target values must be redirected before the units, whose referTo calls
    // valueChanged at once and wraps the values as they are then.
    sourceValue.referTo (model.sourceValue);
    targetValue.referTo (model.targetValue);
    sourceValueEditable.referTo (model.sourceValueEditable);
    stretchFactor.referTo (model.stretchFactor);
    sourceAndTargetUnits.referTo (model.sourceAndTargetUnits); // rebuilds the source and target texts
    selectedPreset.referTo (model.selectedPreset);

    slider.getValueObject().referTo (
        PositionSource::makeValue (model.stretchFactor, new LogarithmicConverter<double> (0.25, 4.0, 0.0, 1.0)));
    factorText.referTo (TextSource::makeValue (model.stretchFactor, new NumericValueConverter (6)));
    // referTo is silent when a value already has the given source. If a second model shares the
    // units but not the source or target value, this call is what moves the texts to the new
    // numbers.
    rebuildSourceAndTargetTexts ((int) sourceAndTargetUnits.getValue());
    refreshFactorText();

    // Clearing first keeps repeated calls from piling up items. The box holds just the texts, and
    // a choice is passed on as an index.
    presetBox.clear (juce::dontSendNotification);
    // Item ids start at 1 because a JUCE combo box reserves 0 for "nothing selected": preset 2 has
    // id 3, and a selectedPreset of -1 gives id 0, no selection.
    for (size_t i = 0; i < model.presets.size(); ++i)
        presetBox.addItem (presetText (model.presets[i]), (int) i + 1);
    // Repeated here because the selection made when selectedPreset was redirected came before
    // these items existed.
    presetBox.setSelectedId ((int) selectedPreset.getValue() + 1, juce::dontSendNotification);
}

void TimeView::rebuildSourceAndTargetTexts (int units)
{
    // referTo keeps this panel's listener registered and calls it at once, so replacing a source
    // also refreshes its field.
    sourceText.referTo (TextSource::makeValue (sourceValue, makeTextConverter (units)));
    targetText.referTo (TextSource::makeValue (targetValue, makeTextConverter (units)));
}

void TimeView::refreshSourceText() { showText (sourceEditor.getTextEditor(), sourceText); }
void TimeView::refreshTargetText() { showText (targetEditor.getTextEditor(), targetText); }
void TimeView::refreshFactorText() { showText (factorEditor, factorText); }

void TimeView::valueChanged (juce::Value& v)
{
    // The argument is a temporary copy made by JUCE, so the values are told apart by their source,
    // not by address.
    if (v.refersToSameSourceAs (sourceValueEditable))
        sourceEditor.getTextEditor().setEnabled ((bool) sourceValueEditable.getValue());
    else if (v.refersToSameSourceAs (sourceAndTargetUnits))
    {
        const int units = (int) sourceAndTargetUnits.getValue();
        // The texts are rebuilt before they are shown, so that the fields use the converter of the
        // new units.
        rebuildSourceAndTargetTexts (units);
        sourceEditor.getUnitSelector().setSelectedItem (units);
        targetEditor.getUnitSelector().setSelectedItem (units);
        refreshSourceText();
        refreshTargetText();
    }
    else if (v.refersToSameSourceAs (selectedPreset))
        presetBox.setSelectedId ((int) selectedPreset.getValue() + 1, juce::dontSendNotification);
    else if (v.refersToSameSourceAs (sourceText))
        refreshSourceText();
    else if (v.refersToSameSourceAs (targetText))
        refreshTargetText();
    else if (v.refersToSameSourceAs (factorText))
        refreshFactorText();
}

void TimeView::selectedItemChanged (CyclingSelectorButton& selector)
{
    // Both selectors write the same value, so source and target cannot end up in different units.
    sourceAndTargetUnits = selector.getSelectedItem();
}

void TimeView::comboBoxChanged (juce::ComboBox* box)
{
    // Reverses the id offset: id 3 becomes preset 2, and an empty selection, id 0, becomes -1.
    if (box == &presetBox)
        selectedPreset = presetBox.getSelectedId() - 1;
}

juce::Value* TimeView::textValueFor (juce::TextEditor& editor)
{
    // Fields are recognised by address. For an editor that is none of the three, the result is
    // null and the callers do nothing.
    if (&editor == &factorEditor)
        return &factorText;
    if (&editor == &sourceEditor.getTextEditor())
        return &sourceText;
    if (&editor == &targetEditor.getTextEditor())
        return &targetText;
    return nullptr;
}

void TimeView::commit (juce::TextEditor& editor)
{
    if (auto* text = textValueFor (editor))
    {
        // A text that does not read as a value leaves the model as it is.
        text->setValue (editor.getText());
        // Read back after the write, so the field shows the value that was kept, not the text that
        // was typed.
        showText (editor, *text);
    }
}

void TimeView::textEditorReturnKeyPressed (juce::TextEditor& editor) { commit (editor); }
void TimeView::textEditorFocusLost (juce::TextEditor& editor) { commit (editor); }

void TimeView::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    auto* text = textValueFor (editor);
    if (text == nullptr)
        return;
    // The callback refers to an editor and a Value that are members of this panel, so it must not
    // run after the panel is gone.
    showAgainAfterEscape (*this, [&editor, text] { showText (editor, *text); });
}

void TimeView::resized()
{
    const auto [W, top, bottom] = placeUpperHalf (*this, title, factorEditor, 90, slider);

    // Splits the width into three boxes with gaps of 7. With W = 300, c is 100 and q is 100, so
    // the boxes span 7 to 107, 114 to 200 and 207 to 307. The last one takes any pixel left over
    // by the divisions.
    const int c = W / 3, r = W - c, q = r / 2;
    boxes[0]->setBounds (7, top + 14, c, bottom);
    boxes[1]->setBounds (c + 14, top + 14, juce::jmax (0, q - 14), bottom);
    boxes[2]->setBounds (c + 7 + q, top + 14, r - q, bottom);

    // The column lies 7 pixels inside its box on all sides; the limits at 0 keep a very small
    // panel from producing negative sizes.
    sourceEditor.setBounds (
        placeColumnLabel ({ 14, top + 21, juce::jmax (0, c - 14), juce::jmax (0, bottom - 14) }, sourceLabel));
    // Also 7 pixels inside its box at the left, right and bottom, but it has no label and starts
    // 14 pixels lower than the areas of the neighbouring columns.
    presetBox.setBounds (c + 21, top + 35, juce::jmax (0, juce::jmax (0, q - 14) - 14),
                         juce::jmax (0, juce::jmax (0, bottom - 14) - 14));
    // The target column is inset like the other two.
    targetEditor.setBounds (placeColumnLabel (
        { c + q + 14, top + 21, juce::jmax (0, r - q - 14), juce::jmax (0, bottom - 14) }, targetLabel));
}

} // namespace tevrak::pliventaAAX
