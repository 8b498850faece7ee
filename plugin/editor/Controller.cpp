#include "plugin/editor/Controller.h"

#include <algorithm>
#include <cmath>

namespace tevrak::pliventaAAX
{

namespace
{
constexpr double kTargetTolerance = 1e-5;
constexpr double kMinimumTargetRatio = 0.25;
constexpr double kMaximumTargetRatio = 4.0;

bool isTempoOrFrameRate (int units)
{
    // Compared as unsigned: a negative unit counts as a duration.
    return static_cast<unsigned> (units) <= static_cast<unsigned> (TimeUnits::framesPerSecond);
}
} // namespace

/// Detaches the Controller for its own derived writes; only the outermost section detaches
/// and re-attaches, also when it is left by an exception.
class Controller::ScopedListenerRemoval
{
public:
    explicit ScopedListenerRemoval (Controller& c) : controller (c)
    {
        if (controller.nestingCount++ == 0)
            controller.model.removeListener (&controller);
    }
    ~ScopedListenerRemoval()
    {
        if (--controller.nestingCount == 0)
            controller.model.addListener (&controller);
    }
    ScopedListenerRemoval (const ScopedListenerRemoval&) = delete;
    ScopedListenerRemoval& operator= (const ScopedListenerRemoval&) = delete;

private:
    Controller& controller;
};

Controller::Controller (juce::ValueTree m) : model (std::move (m)) { model.addListener (this); }

Controller::~Controller() { model.removeListener (this); }

double Controller::stretchFromSourceAndTarget (double source, double target, int units)
{
    if (source == 0.0 || target == 0.0)
        return 1.0;
    return isTempoOrFrameRate (units) ? source / target : target / source;
}

double Controller::targetFromSourceAndStretch (double stretch, double source, int units)
{
    return isTempoOrFrameRate (units) ? source / stretch : source * stretch;
}

void Controller::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto type = tree.getType();
    if (type == ids::Time)
    {
        if (property == ids::stretchFactor)
        {
            if (! setPropertyClamped (tree, property, kMinimumFactor, kMaximumFactor))
                updateTargetFromStretch();
        }
        else if (property == ids::sourceValue)
        {
            updateTargetFromStretch();
        }
        else if (property == ids::targetValue)
        {
            const double source = tree[ids::sourceValue];
            if (! setPropertyClamped (tree, property, source * kMinimumTargetRatio, source * kMaximumTargetRatio))
                updateStretchFromTarget();
        }
        else if (property == ids::sourceAndTargetUnits || property == ids::sourceTime)
        {
            updateForUnitChange();
        }
        // Any edit of the time settings means they no longer are the chosen preset.
        clearSelectedPreset();
    }
    else if (type == ids::Pitch)
    {
        if (property == ids::pitchFactor)
            setPropertyClamped (tree, property, kMinimumFactor, kMaximumFactor);
        else if (property == ids::formantPreservation)
            tree.setProperty (ids::voicingEditable, static_cast<bool> (tree[ids::formantPreservation]), nullptr);
    }
    else if (type == ids::Presets)
    {
        if (property == ids::selectedPreset)
            applySelectedPreset();
    }
    else if (type == ids::Processing)
    {
        if (property == ids::mode)
        {
            const bool general = static_cast<int> (tree[ids::mode]) == ProcessingModes::general;
            pitchNode (model).setProperty (ids::formantPreservationEditable, general, nullptr);
        }
    }
}

// Written attached: when the value changes, the rules run again inside this write with the
// clamped value, and that inner run makes the follow-up; the caller must not repeat it.
bool Controller::setPropertyClamped (juce::ValueTree& tree, const juce::Identifier& property, double low, double high)
{
    if (! (low <= high))
        return false; // bounds that are not numbers clamp nothing
    const double value = tree[property];
    const double clamped = std::isnan (value) ? low : (low > value ? low : std::min (high, value));
    if (clamped == value)
        return false;
    tree.setProperty (property, clamped, nullptr);
    // The framework treats values closer than its own epsilon as equal and then stores
    // nothing; the caller must then make the follow-up itself.
    return static_cast<double> (tree[property]) == clamped;
}

void Controller::updateTargetFromStretch()
{
    auto time = timeNode (model);
    const int units = time[ids::sourceAndTargetUnits];
    const double stretch = time[ids::stretchFactor];
    const double source = time[ids::sourceValue];
    const double target = targetFromSourceAndStretch (stretch, source, units);

    const ScopedListenerRemoval section (*this);
    if (std::abs (static_cast<double> (time[ids::targetValue]) - target) > kTargetTolerance)
        time.setProperty (ids::targetValue, target, nullptr);
}

void Controller::updateStretchFromTarget()
{
    auto time = timeNode (model);
    const int units = time[ids::sourceAndTargetUnits];
    const double source = time[ids::sourceValue];
    const double target = time[ids::targetValue];
    double stretch = stretchFromSourceAndTarget (source, target, units);
    if (source != 0.0 && target != 0.0)
        stretch = std::isnan (stretch) ? 1.0 : juce::jlimit (kMinimumFactor, kMaximumFactor, stretch);

    const ScopedListenerRemoval section (*this);
    time.setProperty (ids::stretchFactor, stretch, nullptr);
}

void Controller::updateForUnitChange()
{
    auto time = timeNode (model);
    const int units = time[ids::sourceAndTargetUnits];

    const ScopedListenerRemoval section (*this);
    if (units == TimeUnits::seconds)
    {
        time.setProperty (ids::sourceValue, time[ids::sourceTime], nullptr);
        updateTargetFromStretch();
    }
    time.setProperty (ids::sourceValueEditable, units != TimeUnits::seconds, nullptr);
}

void Controller::applySelectedPreset()
{
    auto presets = presetsNode (model);
    const int index = presets[ids::selectedPreset];
    // Only existing presets are applied; a negative index means none is chosen.
    if (index < 0 || index >= presets.getNumChildren())
        return;
    const auto preset = presets.getChild (index);
    auto time = timeNode (model);

    // Detached, so the preset stays selected until the next attached edit of the time settings.
    const ScopedListenerRemoval section (*this);
    time.setProperty (ids::sourceValue, preset[ids::presetSourceValue], nullptr);
    time.setProperty (ids::targetValue, preset[ids::presetTargetValue], nullptr);
    time.setProperty (ids::sourceAndTargetUnits, preset[ids::presetSourceAndTargetUnits], nullptr);
    updateStretchFromTarget();
    updateForUnitChange();
}

void Controller::clearSelectedPreset() { presetsNode (model).setProperty (ids::selectedPreset, -1, nullptr); }

} // namespace tevrak::pliventaAAX
