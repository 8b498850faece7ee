/*
 * Fades a component's rendered image while the pointer is over it or it is disabled, and stores
 * key mappings in the user settings. A setter listens to the component and, on each enter, exit or
 * enablement change, either installs the image effect or clears the component's effect. Setter and
 * effect live in the component's property set, whose counted references keep them alive. The key
 * mapping saver works apart from this, writing XML on change messages and reading it back through
 * a static call.
 */
#include "ui/toolkit/HoverEffects.h"

namespace tevrak
{
const juce::Identifier hoverEffectSetterKey ("_miVoxa_HoverAndDisableStateEffectSetter");
const juce::Identifier hoverImageEffectKey ("_miVoxa_HoverImageEffect");

void HoverImageEffect::applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha)
{
    // The component's alpha and the factor multiply: alpha 0.8 with factor 0.5 leaves 0.4.
    image.multiplyAllAlphas (alpha * factor);
    if (image.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (image, 0, 0);
}

HoverAndDisableStateEffectSetter::HoverAndDisableStateEffectSetter (juce::Component& c, float f)
    : component (&c), factor (f)
{
    // Passing true also delivers events from nested children, matching isMouseOver (true) in
    // update(), which counts a child as part of the component.
    c.addMouseListener (this, true);
    c.removeComponentListener (this);
    c.addComponentListener (this);
}

HoverAndDisableStateEffectSetter::~HoverAndDisableStateEffectSetter()
{
    // Null when the component's own destruction releases this setter, so there is nothing left to
    // unregister from.
    if (auto* c = component.getComponent())
    {
        c->removeMouseListener (this);
        c->removeComponentListener (this);
    }
}

void HoverAndDisableStateEffectSetter::update()
{
    auto* c = component.getComponent();
    if (c == nullptr)
        return;
    if ((onDisabled && ! c->isEnabled()) || (onHover && c->isMouseOver (true)))
        attachHoverImageEffect (*c, factor);
    else if (c->getComponentEffect() != nullptr)
    {
        c->setComponentEffect (nullptr);
        c->repaint();
    }
}

void attachHoverAndDisableStateEffect (juce::Component& component, float factor)
{
    auto& properties = component.getProperties();
    // A repeated call keeps the first setter and its factor; the new factor is ignored.
    if (dynamic_cast<HoverAndDisableStateEffectSetter*> (properties[hoverEffectSetterKey].getObject()) != nullptr)
        return;
    properties.set (hoverEffectSetterKey, juce::var (new HoverAndDisableStateEffectSetter (component, factor)));
}

void attachHoverImageEffect (juce::Component& component, float factor)
{
    auto& properties = component.getProperties();
    auto* effect = dynamic_cast<HoverImageEffect*> (properties[hoverImageEffectKey].getObject());
    if (effect == nullptr)
    {
        effect = new HoverImageEffect (factor);
        // The property must hold the effect because setComponentEffect() stores only a plain
        // pointer.
        properties.set (hoverImageEffectKey, juce::var (effect));
    }
    if (component.getComponentEffect() != effect)
    {
        component.setComponentEffect (effect);
        component.repaint();
    }
}

KeyMappingAutoSaver::KeyMappingAutoSaver (juce::KeyPressMappingSet& m, juce::ApplicationProperties& p)
    : mappings (&m), properties (&p)
{
    mappings->addChangeListener (this);
}

KeyMappingAutoSaver::~KeyMappingAutoSaver() { mappings->removeChangeListener (this); }

void KeyMappingAutoSaver::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != mappings)
        return;
    // With true, only the differences from the default mappings are written.
    const auto xml = mappings->createXml (true);
    if (xml == nullptr)
        return;
    if (auto* settings = properties->getUserSettings())
        settings->setValue ("KeyMapping", xml.get());
}

bool KeyMappingAutoSaver::restore (juce::KeyPressMappingSet& mappings, juce::ApplicationProperties& properties)
{
    auto* settings = properties.getUserSettings();
    if (settings == nullptr)
        return false;
    const auto xml = settings->getXmlValue ("KeyMapping");
    // Also false when XML is stored but the mapping set refuses it.
    return xml != nullptr && mappings.restoreFromXml (*xml);
}
} // namespace tevrak
