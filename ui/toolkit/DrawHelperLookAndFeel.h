#pragma once
// The base of the toolkit's widget looks: a stack of drawing configurations and the functions
// that draw the toolkit's box, a rounded rectangle with a fill, inward shading along its top and
// side edges and an outline coloured by state. Edges joined to a neighbouring widget (connected
// edges, the bits of juce::Button::ConnectedEdgeFlags) get square corners and no shading.
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/TvkLookAndFeel.h"
#include <deque>

namespace tevrak
{
/** The look of a box in one enablement state. */
struct BoxStyle
{
    juce::Colour background { 0x00000000 };
    juce::Colour topShade { juce::Colour (Palette::shadowColour).withAlpha ((juce::uint8) 0xcc) };
    juce::Colour sideShade { juce::Colour (Palette::shadowColour).withAlpha ((juce::uint8) 0x33) };
    juce::Colour normal { Palette::outlineNormal };
    juce::Colour highlighted { Palette::outlineHighlighted };
    juce::Colour down { Palette::outlineDown };
    float cornerRadius = 4.0f;
    float shadeDepth = 5.0f;
    float outlineThickness = 1.0f;

    /** down wins over highlighted, else normal. */
    juce::Colour getStateColour (bool isDown, bool isHighlighted) const;
};

/** The drawing configuration of a widget look: an enabled and a disabled style. */
struct ButtonColours
{
    ButtonColours();

    BoxStyle enabled;
    BoxStyle disabled;

    const BoxStyle& getStyle (bool isEnabled) const noexcept { return isEnabled ? enabled : disabled; }
    BoxStyle& getStyle (bool isEnabled) noexcept { return isEnabled ? enabled : disabled; }
};

/** A stack of configurations; the current one is the last. The last one is never removed. */
class ConfigurationStack
{
public:
    explicit ConfigurationStack (const ButtonColours& initial = ButtonColours());

    void push();
    void pop();
    size_t size() const noexcept { return configurations.size(); }

    ButtonColours& current() noexcept { return configurations.back(); }
    const ButtonColours& current() const noexcept { return configurations.back(); }
    const ButtonColours& getCurrent() const noexcept { return configurations.back(); }

    const std::deque<ButtonColours>& all() const noexcept { return configurations; }

private:
    std::deque<ButtonColours> configurations;
};

namespace DrawHelpers
{
    /** Pushes a copy of the current configuration for its own lifetime. */
    class ScopedConfiguration
    {
    public:
        explicit ScopedConfiguration (ConfigurationStack& stack);
        virtual ~ScopedConfiguration();

        ButtonColours& current() noexcept { return stack.current(); }

    private:
        ConfigurationStack& stack;
        JUCE_DECLARE_NON_COPYABLE (ScopedConfiguration)
    };
} // namespace DrawHelpers

class DrawHelperLookAndFeel : public tvkLookAndFeel
{
public:
    explicit DrawHelperLookAndFeel (const ConfigurationStack& configurations);
    ~DrawHelperLookAndFeel() override;

    ConfigurationStack& getConfigurations() noexcept { return configurations; }
    ButtonColours& getCurrentConfiguration() noexcept { return configurations.current(); }
    const ButtonColours& getCurrentConfiguration() const noexcept { return configurations.current(); }
    const ButtonColours& readCurrentConfiguration() const noexcept { return configurations.getCurrent(); }

    BoxStyle getStyle (bool enabled) const { return configurations.current().getStyle (enabled); }

    /** The box's shape: rounded corners except where an adjacent edge is connected. */
    juce::Path makeBoxPath (juce::Rectangle<float> area, int connectedEdges, bool enabled) const;

    void drawBoxBackground (juce::Graphics&, juce::Rectangle<float> area, bool down, bool highlighted,
                            bool enabled, int connectedEdges);
    void drawBoxBackground (juce::Graphics&, juce::Rectangle<float> area, bool down, bool highlighted,
                            int connectedEdges);

    void fillBox (juce::Graphics&, const juce::Path&, bool enabled);
    void shadePath (juce::Graphics&, const juce::Path&, bool enabled);
    /** Shades along one edge, given as a juce::Justification flag (left, right, top, bottom). */
    void shadePathEdge (juce::Graphics&, const juce::Path&, int edge, bool enabled);
    /** Strokes the path half a pixel inside its own bounds in the state colour. */
    void drawPathInBox (juce::Graphics&, const juce::Path&, bool down, bool highlighted, bool enabled);
    juce::Colour getStateColour (bool down, bool highlighted, bool enabled) const;

    /** The transform that moves a path's outline half a pixel inside its bounds. */
    static juce::AffineTransform getHalfPixelInset (juce::Rectangle<float> pathBounds);

    static void drawTriangle (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, float scale,
                              float heightRatio, bool pointsDown);
    /** The image at its natural size, halved until it fits, centred, its alpha in the current colour. */
    static void drawImageCentred (juce::Graphics&, const juce::Image&, juce::Rectangle<int> area);
    /** The rectangle drawImageCentred fills. */
    static juce::Rectangle<int> getCentredImageBounds (const juce::Image&, juce::Rectangle<int> area);
    static void drawImageMask (juce::Graphics&, const juce::Image&, juce::Rectangle<int> area,
                               juce::RectanglePlacement placement);

    // Used by the style-property button painters.
    /** A rounded box with a fill, shading along its top and sides, and an outline inside its edge. */
    static void drawRoundedBox (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, float outlineThickness,
                                const juce::FillType& fill, const juce::FillType& outlineFill, float shadeDepth,
                                juce::Colour shadeColour);
    /** Strokes the path half a pixel inside its bounds, mitred, with flat ends. */
    static void strokeInside (juce::Graphics&, const juce::Path&, const juce::FillType&, float thickness);
    /** Shading along one edge of the path (a juce::Justification flag), from the colour to the
        colour made transparent, over the given depth: the bands of shadePathEdge. */
    static void shadeEdge (juce::Graphics&, const juce::Path&, int edge, float depth, juce::Colour colour);
    /** The text's outline on one line, shrunk to fit the area and placed by the justification. */
    static juce::Path makeTextPath (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                                    juce::Justification justification);

private:
    /** Fills the path with a gradient from the colour to the colour made transparent. */
    static void fillBand (juce::Graphics&, const juce::Path&, juce::Colour colour, juce::Point<float> fromPoint,
                          juce::Point<float> toPoint);

    ConfigurationStack configurations;
};
} // namespace tevrak
