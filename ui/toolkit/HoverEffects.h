#pragma once
// A fading image effect for a component while the mouse is over it or while it is disabled, kept
// alive by the component's own properties, and a saver that writes key mappings to the user
// settings whenever they change.
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tevrak
{
class HoverImageEffect : public juce::ImageEffectFilter, public juce::ReferenceCountedObject
{
public:
    explicit HoverImageEffect (float opacityFactor) : factor (opacityFactor) {}
    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;
    float getFactor() const noexcept { return factor; }

private:
    float factor;
};

class HoverAndDisableStateEffectSetter : public juce::MouseListener,
                                         public juce::ComponentListener,
                                         public juce::ReferenceCountedObject
{
public:
    HoverAndDisableStateEffectSetter (juce::Component& component, float factor);
    ~HoverAndDisableStateEffectSetter() override;

    void mouseEnter (const juce::MouseEvent&) override { update(); }
    void mouseExit (const juce::MouseEvent&) override { update(); }
    void componentEnablementChanged (juce::Component&) override { update(); }
    void update();

private:
    juce::Component::SafePointer<juce::Component> component;
    bool onHover = true;
    bool onDisabled = true;
    float factor;
};

/** Property keys under which a component keeps its setter and its effect. */
extern const juce::Identifier hoverEffectSetterKey;
extern const juce::Identifier hoverImageEffectKey;

/** Attaches a setter once per component. */
void attachHoverAndDisableStateEffect (juce::Component& component, float factor);
/** Makes the component's stored effect (created with the factor when none exists) its effect. */
void attachHoverImageEffect (juce::Component& component, float factor);

class KeyMappingAutoSaver : public juce::ChangeListener
{
public:
    /** Neither is owned; both must outlive the saver. */
    KeyMappingAutoSaver (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties);
    ~KeyMappingAutoSaver() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Applies the stored "KeyMapping" XML; false when none is stored. */
    static bool restore (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties);

private:
    juce::KeyPressMappingSet* mappings;
    juce::ApplicationProperties* properties;
};
} // namespace tevrak
