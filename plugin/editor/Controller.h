#pragma once
// Keeps the editor model consistent while the user, the host parameters and the host's clip
// lengths change it: clamps the stretch and pitch factors and the target, recomputes the
// target from the stretch or the stretch from the target, lets the source follow the clip
// length in time units, applies a chosen frame-rate preset and clears it when the time
// settings are edited, and keeps the editability flags of the formant and voicing controls.
//
// Every rule runs synchronously inside the model write that triggers it, on the message
// thread. Derived writes are made with the Controller detached from the model (a write
// section), so they reach the model's other listeners but not the Controller's own rules;
// clamping writes and the clearing of the preset are made attached and come back to it.

#include "plugin/editor/EditorModel.h"

namespace tevrak::pliventaAAX
{

class Controller : public juce::ValueTree::Listener
{
public:
    /// Attaches itself to `model` (the root "pliventaAAX").
    explicit Controller (juce::ValueTree model);
    ~Controller() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /// The duration factor that turns `source` into `target` in `units`: source / target for
    /// tempos and frame rates (a slower target lasts longer), target / source for durations;
    /// 1.0 when either is 0.
    static double stretchFromSourceAndTarget (double source, double target, int units);
    /// The target that `stretch` makes of `source` in `units`.
    static double targetFromSourceAndStretch (double stretch, double source, int units);

private:
    class ScopedListenerRemoval;

    bool setPropertyClamped (juce::ValueTree& tree, const juce::Identifier& property, double low, double high);
    void updateTargetFromStretch();
    void updateStretchFromTarget();
    void updateForUnitChange();
    void applySelectedPreset();
    void clearSelectedPreset();

    juce::ValueTree model;
    int nestingCount = 0; ///< open write sections of this Controller

    JUCE_DECLARE_NON_COPYABLE (Controller)
};

} // namespace tevrak::pliventaAAX
