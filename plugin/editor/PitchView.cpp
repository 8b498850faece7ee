/*
 * Binds the pitch panel's controls to model values through shared juce::Value sources, so an edit
 * in a control writes to the model and a model change comes back through valueChanged. The
 * constructor builds and registers, and setModel then redirects the values, which also sets up the
 * unit, the tick labels and the enabled states. The field text is a converting value over the
 * pitch factor and is replaced whenever the display unit changes. NormalView, at the end, stacks
 * the time panel and this one, and gives the time panel the whole area when the view mode hides
 * the pitch panel.
 */
#include "plugin/editor/PitchView.h"

#include "plugin/editor/ConvertingValueSource.h"
#include "plugin/editor/EditorModel.h"
#include "plugin/editor/EditorValueConverters.h"
#include "plugin/editor/PanelLayout.h"

#include <vector>

namespace tevrak::pliventaAAX
{
namespace
{
using TextSource = ConvertingValueSource<juce::String, double>;
using PositionSource = ConvertingValueSource<double, double>;
using PitchTextConverter = CombinedValueConverter<juce::String, double, double>;
} // namespace

PitchView::PitchView()
{
    title.setText ("PITCH", juce::dontSendNotification);
    styleLabel (title, juce::Justification::topLeft, 36.0f, juce::Colour (Colours::panelTitle));

    TextEditorWithUnitStyle::apply (pitchEditor);
    pitchEditor.unitWidth = 39;
    // The item's index is stored unchanged in displayUnit and passed back to setSelectedItem, so
    // the order here must agree with PitchUnits.
    pitchEditor.getUnitSelector().addItem ("st");
    pitchEditor.getUnitSelector().addItem ("%");

    // The slider holds a position from 0 to 1, not a factor. The middle, 0.5, stands for a factor
    // of 1, so a double click returns to the unchanged pitch.
    pitchSlider.setRange (0.0, 1.0);
    pitchSlider.setDoubleClickReturnValue (true, 0.5);
    FactorSliderStyle::apply (pitchSlider);

    formantLabel.setText ("Formant preservation", juce::dontSendNotification);
    styleLabel (formantLabel, juce::Justification::topLeft, 14.0f, juce::Colour (Colours::labelText));
    ToggleStyle::apply (formantToggle);

    voicingLabel.setText ("Source material voicing", juce::dontSendNotification);
    styleLabel (voicingLabel, juce::Justification::topRight, 14.0f, juce::Colour (Colours::labelText));
    voicingSlider.setRange (0.0, 1.0);
    voicingSlider.setDoubleClickReturnValue (true, 0.5);
    VoicingSliderStyle::apply (voicingSlider);

    // The casts give the braced list a single element type. The order is also the stacking order:
    // the box comes before the formant and voicing controls, so it is painted behind them.
    for (juce::Component* c : { (juce::Component*) &title, (juce::Component*) &pitchEditor,
                                (juce::Component*) &pitchSlider, (juce::Component*) &box,
                                (juce::Component*) &formantLabel, (juce::Component*) &formantToggle,
                                (juce::Component*) &voicingLabel, (juce::Component*) &voicingSlider })
        addAndMakeVisible (c);

    // Registered after the setup above, so that none of it calls back into the panel. The Value
    // members need no removal later, because they are destroyed with the panel.
    for (auto* v : { &displayUnit, &formantPreservationEditable, &voicingEditable, &pitchText })
        v->addListener (this);
    pitchEditor.getUnitSelector().addSelectedItemChangedListener (this);
    pitchEditor.getTextEditor().addListener (this);
}

PitchView::~PitchView()
{
    // The child controls are still alive here but are destroyed after this body; unregistering now
    // keeps their teardown from calling a panel that is already partly gone.
    pitchEditor.getTextEditor().removeListener (this);
    pitchEditor.getUnitSelector().removeSelectedItemChangedListener (this);
}

void PitchView::setModel (const Model& model)
{
    // Must come before displayUnit: referTo calls the listener at once, and updateDisplayUnit
    // builds the field's text source over whatever pitchFactor refers to at that moment.
    pitchFactor.referTo (model.pitchFactor);
    displayUnit.referTo (model.displayUnit); // runs updateDisplayUnit
    formantPreservationEditable.referTo (model.formantPreservationEditable);
    voicingEditable.referTo (model.voicingEditable);
    // The scale is logarithmic, so equal slider steps are equal ratios: 0.25 lies at 0, 1 at 0.5
    // and 4 at 1.
    pitchSlider.getValueObject().referTo (
        PositionSource::makeValue (model.pitchFactor, new LogarithmicConverter<double> (0.25, 4.0, 0.0, 1.0)));
    formantToggle.getToggleStateValue().referTo (model.formantPreservation);
    voicingSlider.getValueObject().referTo (model.voicing);
}

void PitchView::updateDisplayUnit()
{
    const int unit = (int) displayUnit.getValue();
    pitchEditor.getUnitSelector().setSelectedItem (unit);
    std::vector<TickLabel> ticks;
    if (unit == PitchUnits::semitones)
    {
        // Twelve semitones double the factor: +24 st is 4 and -24 st is 0.25, the same limits as
        // the slider's ends.
        pitchText.referTo (TextSource::makeValue (
            pitchFactor, new PitchTextConverter (new NumericValueConverter (7), new SemitonesToFactorConverter<double>())));
        ticks = { { 0.0f, {}, "-24 st" }, { 0.5f, {}, "0 st" }, { 1.0f, {}, "+24 st" } };
    }
    else if (unit == PitchUnits::percent)
    {
        // The field shows percent and the model holds a factor, so 150 in the field is 1.5 in the
        // model.
        pitchText.referTo (TextSource::makeValue (
            pitchFactor, new PitchTextConverter (new NumericValueConverter (7), new MultiplyingConverter<double> (0.01))));
        ticks = { { 0.0f, {}, "25%" }, { 0.5f, {}, "100%" }, { 1.0f, {}, "400%" } };
    }
    // For a unit that is neither of the two, the list is empty and pitchText keeps its previous
    // source.
    setSliderTickLabels (pitchSlider, ticks);
    refreshPitchText();
}

void PitchView::refreshPitchText()
{
    // pitchText is void until a model has been set; converting that to a string would blank the
    // field.
    if (! pitchText.getValue().isVoid())
        pitchEditor.getTextEditor().setText (pitchText.toString(), juce::dontSendNotification);
}

void PitchView::valueChanged (juce::Value& v)
{
    // JUCE passes the listener a temporary Value, so its address says nothing; comparing sources
    // is what identifies the value that changed.
    if (v.refersToSameSourceAs (displayUnit))
        updateDisplayUnit();
    else if (v.refersToSameSourceAs (formantPreservationEditable))
        formantToggle.setEnabled ((bool) formantPreservationEditable.getValue());
    else if (v.refersToSameSourceAs (voicingEditable))
        voicingSlider.setEnabled ((bool) voicingEditable.getValue());
    else if (v.refersToSameSourceAs (pitchText))
        refreshPitchText();
}

// Writes just the unit. The field and the tick labels follow when displayUnit reports the change
// to valueChanged.
void PitchView::selectedItemChanged (CyclingSelectorButton& selector) { displayUnit = selector.getSelectedItem(); }

void PitchView::commit()
{
    auto& editor = pitchEditor.getTextEditor();
    // The text goes through the converter into the pitch factor. Reading it back afterwards
    // replaces the typed characters with what the model now yields.
    pitchText.setValue (editor.getText());
    refreshPitchText();
}

void PitchView::textEditorReturnKeyPressed (juce::TextEditor&) { commit(); }
void PitchView::textEditorFocusLost (juce::TextEditor&) { commit(); }
void PitchView::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    showAgainAfterEscape (*this, [this] { refreshPitchText(); });
}

void PitchView::resized()
{
    // Despite its name, bottom is used as the height of the lower area, not as a coordinate.
    const auto [W, top, bottom] = placeUpperHalf (*this, title, pitchEditor, 100, pitchSlider);
    box.setBounds (7, top + 14, W, bottom);

    // Both columns sit 7 pixels inside the box with 14 between them. With W = 300 the box spans 7
    // to 307, this column 14 to 150 and the voicing column 164 to 300.
    const auto formant = placeColumnLabel ({ 14, top + 21, juce::jmax (0, W / 2 - 14), juce::jmax (0, bottom - 14) },
                                           formantLabel);
    formantToggle.setBounds (formant.withWidth (juce::jmin (formant.getWidth(), 90)));

    const auto voicing = placeColumnLabel (
        { W / 2 + 14, top + 21, juce::jmax (0, W - W / 2 - 14), juce::jmax (0, bottom - 14) }, voicingLabel);
    // The slider is at most 90 wide and is placed from the column's right edge, to line up with
    // its right-justified label.
    const int vw = juce::jmin (voicing.getWidth(), 90);
    voicingSlider.setBounds (voicing.getRight() - vw, voicing.getY(), vw, voicing.getHeight());
}

// Content area -----------------------------------------------------------------------------------
NormalView::NormalView()
{
    addAndMakeVisible (timeView);
    addAndMakeVisible (pitchView);
    viewMode.addListener (this);
}

NormalView::~NormalView() = default;

void NormalView::valueChanged (juce::Value&)
{
    // Changing a child's visibility does not lay out this component again, so resized is called
    // explicitly.
    pitchView.setVisible ((int) viewMode.getValue() == 1);
    resized();
}

void NormalView::resized()
{
    const int w = getWidth(), h = getHeight();
    if (pitchView.isVisible())
    {
        // Leaves a gap of 14 pixels: with h = 400 the time panel ends at 193 and the pitch panel
        // starts at 207. An odd height gives its spare pixel to the pitch panel.
        const int q = h / 2;
        timeView.setBounds (0, 0, w, juce::jmax (0, q - 7));
        pitchView.setBounds (0, q + 7, w, juce::jmax (0, h - q - 7));
    }
    else
        timeView.setBounds (0, 0, w, h);
}

} // namespace tevrak::pliventaAAX
