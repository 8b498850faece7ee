/*
 * Draws the dark base look of buttons, editors, menus, combo box labels, dialog headers and the
 * branded background, and manages one process-wide instance of it. The constructor prepares the
 * fonts, version text, icons and colours that the drawing methods read later; the logo may be
 * built on first use, and background pictures appear once they are set. The shared instance lives
 * in a holder whose pointer is guarded by a mutex: getting it builds it under the lock, while
 * releasing it detaches the holder under the lock and deletes it afterwards.
 */
#include "ui/toolkit/TvkLookAndFeel.h"
#include "ui/toolkit/FocusedCaret.h"
#include "ui/toolkit/DisplayedDate.h"
#include "ui/toolkit/Logo.h"
#include "ui/toolkit/PanelPainting.h"
#include "ui/toolkit/Palette.h"
#include "ui/toolkit/ToolkitPictures.h"
#include <mutex>

namespace tevrak
{
namespace
{
    const FontSpec lightFontSpec { "Roboto", "Light", 14.0f, 0xffcdcdcd };
    const FontSpec mediumFontSpec { "Roboto", "Medium", 14.0f, 0xffcdcdcd };

    constexpr int versionMajor = 2;
    constexpr int versionMinor = 3;
    constexpr int versionPatch = 1;
    constexpr const char* buildTag = "7c1e0b4";
    constexpr const char* platformName = "x64";

    constexpr float versionFontHeight = 11.0f;
    constexpr float layoutMaxWidth = 1000.0f;
    // Large enough that only the width limits a layout.
    constexpr float unboundedHeight = 10000000.0f;

    juce::TextLayout makeVersionText (const juce::Font& mediumFont)
    {
        const auto font = mediumFont.withHeight (versionFontHeight);
        const auto grey = juce::Colour (Palette::greyText);
        juce::AttributedString text;
        text.setJustification (juce::Justification::left);
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (0.0f);
        text.append (tvkLookAndFeel::makeVersionLine(), font, grey);
        text.append ("\nDate: " + displayedDate().formatted ("%d-%m-%Y"), font, grey);

        juce::TextLayout layout;
        // Laid out once per look-and-feel, so the date shown stays the one read at construction.
        layout.createLayout (text, layoutMaxWidth, unboundedHeight);
        return layout;
    }

    // Colours with a zero alpha byte paint nothing, so labels, editors and popup menus show what
    // lies behind them or what the background methods of this look draw.
    void setColourScheme (juce::LookAndFeel& laf)
    {
        const auto clearBlack = juce::Colour (0x00000000);
        const auto clearWhite = juce::Colour (0x00ffffff);
        laf.setColour (tvkLookAndFeel::backgroundColourId, juce::Colour (Palette::windowBackground));
        laf.setColour (juce::ComboBox::backgroundColourId, juce::Colour (Palette::windowBackground));
        laf.setColour (juce::Label::backgroundColourId, clearBlack);
        laf.setColour (juce::Label::backgroundWhenEditingColourId, clearBlack);
        laf.setColour (juce::Label::textColourId, juce::Colour (Palette::labelText));
        laf.setColour (juce::Label::textWhenEditingColourId, juce::Colour (Palette::labelText));
        laf.setColour (juce::Label::outlineColourId, clearWhite);
        laf.setColour (juce::Label::outlineWhenEditingColourId, clearWhite);
        laf.setColour (juce::PopupMenu::backgroundColourId, clearBlack);
        laf.setColour (juce::TextEditor::backgroundColourId, clearBlack);
        laf.setColour (juce::TextEditor::outlineColourId, clearWhite);
        laf.setColour (juce::TextEditor::focusedOutlineColourId, clearWhite);
    }

    // A 100 x 30 component gives (1, 1, 98, 28); sizes below 2 give zero, not a negative extent.
    juce::Rectangle<float> insetByOne (int width, int height)
    {
        return { 1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2) };
    }
} // namespace

// With the constants above the result is "Version: 2.3.1 (7c1e0b4) - x64".
juce::String tvkLookAndFeel::makeVersionLine()
{
    return "Version: " + juce::String (versionMajor) + "." + juce::String (versionMinor) + "."
           + juce::String (versionPatch) + " (" + buildTag + ")" + " - " + platformName;
}

// Members are initialised in the order the class declares them, whatever the order of this list.
// mediumFont must stay declared before versionText, because makeVersionText reads it.
tvkLookAndFeel::tvkLookAndFeel()
    : lightFont (makeFont (lightFontSpec)),
      mediumFont (makeFont (mediumFontSpec)),
      versionText (makeVersionText (mediumFont)),
      infoIcon (Pictures::load (Pictures::Id::infoIcon)),
      warningIcon (Pictures::load (Pictures::Id::warningIcon)),
      errorIcon (Pictures::load (Pictures::Id::errorIcon))
{
    // The logo is a component tree, whose set-up repaints: off the message thread it waits for
    // its first use there.
    if (juce::MessageManager::existsAndIsCurrentThread())
        getLogo();
    setColourScheme (*this);
    // Fonts resolved before this look-and-feel existed are resolved again through it.
    juce::Typeface::clearTypefaceCache();
}

tvkLookAndFeel::~tvkLookAndFeel() = default;

// Tries to build the logo once: logoFailed remembers a null result, so a failure is not repeated
// on every paint. Callers must expect null, and the object stays owned by this look-and-feel.
juce::Drawable* tvkLookAndFeel::getLogo()
{
    if (logo == nullptr && ! logoFailed)
    {
        logo = createLogoDrawable (juce::Colour (Palette::logoBubbles), juce::Colour (Palette::logoWordMark));
        logoFailed = logo == nullptr;
    }
    return logo.get();
}

juce::CaretComponent* tvkLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new FocusedCaret (keyFocusOwner);
}

juce::Typeface::Ptr tvkLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return faces.get().choose (font, juce::Font::getDefaultSansSerifFontName());
}

tvkLookAndFeel::EmptyPair tvkLookAndFeel::getEmptyPair() { return {}; }

void tvkLookAndFeel::noOperation() {}

// The colour passed in is ignored; the button's state shows in the outline, and the shadow is laid
// one pixel inside the bounds.
void tvkLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    drawStateOutline (g, button, highlighted, down);
    drawInnerShadow (g, insetByOne (button.getWidth(), button.getHeight()), 4.0f);
}

void tvkLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // Only the mouse over the editor itself counts, not over its children, and an editor is never
    // drawn as pressed.
    drawStateOutline (g, editor, editor.isMouseOver (false), false);
    drawInnerShadow (g, insetByOne (editor.getWidth(), editor.getHeight()), 4.0f);
}

void tvkLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    fillPanelBackground (g, width, height);
    drawPanelOutline (g, width, height);
}

void tvkLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool,
                                        bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                        const juce::String&, const juce::Drawable* icon, const juce::Colour*)
{
    // Four pixels are taken off each side: an area of (0, 0, 200, 24) leaves (4, 4, 192, 16).
    auto r = juce::Rectangle<int> (area.getX() + 4, area.getY() + 4, juce::jmax (0, area.getWidth() - 8),
                                   juce::jmax (0, area.getHeight() - 8));
    // A ticked item gets the highlighted text colour, which is its only sign, as no tick mark is
    // drawn.
    g.setColour (findColour (isHighlighted || isTicked ? juce::PopupMenu::highlightedTextColourId
                                                       : juce::PopupMenu::textColourId));

    if (icon != nullptr)
    {
        // The icon gets a slot as wide as the smaller side, followed by a gap of up to 4. In the
        // 192 x 16 example the slot is 16 wide, and the text starts at x = 24 with a width of 172.
        const int s = juce::jmin (r.getWidth(), r.getHeight());
        icon->drawWithin (g, juce::Rectangle<int> (r.getX(), r.getY(), s, r.getHeight()).toFloat(),
                          juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (s);
        r.removeFromLeft (juce::jmin (4, r.getWidth()));
    }

    if (isSeparator)
    {
        // The line sits at half the reduced height and ends at the reduced width, as the menus
        // of this look have always been drawn.
        if (r.getWidth() > r.getX())
            g.drawHorizontalLine (r.getHeight() / 2, (float) r.getX(), (float) r.getWidth());
        return;
    }

    g.drawText (text, r.toFloat(), juce::Justification::centredLeft, false);
}

void tvkLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

juce::Font tvkLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font (0.8f * (float) box.getHeight(), juce::Font::plain);
}

juce::Label* tvkLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    // The combo box that asked for the label takes ownership of it. The zero border lets the text
    // use the label's full bounds.
    auto* label = new juce::Label (juce::String(), juce::String());
    label->setBorderSize (juce::BorderSize<int> (0));
    return label;
}

// Leaves a strip for the arrow on the right, 0.8 times the label's height. A box of 120 x 26 gives
// h = 25 and arrow = 20, so the label is (0, 1, 100, 25); a box narrower than the strip gives a
// label of zero width.
void tvkLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const int h = juce::jmax (0, box.getHeight() - 1);
    const int arrow = (int) (0.8 * h);
    label.setBounds (0, 1, box.getWidth() - juce::jmin (box.getWidth(), arrow), h);
    label.setFont (getComboBoxFont (box));
    // A colour set on the label itself takes precedence over one found through its look-and-feel.
    label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
}

// Paints from back to front: picture at the top right, logo at the bottom right, notice at the
// bottom left, title at the top left, then the version text. Margins are 30 at the sides and 20
// above and below, so a 600 x 400 component leaves 540 x 360.
void tvkLookAndFeel::drawKessaBackground (juce::Graphics& g, KessaBackgroundComponent& c, bool showVersion)
{
    const float w = (float) juce::jmax (0, c.getWidth() - 60);
    const float h = (float) juce::jmax (0, c.getHeight() - 40);

    if (backgroundImages != nullptr)
    {
        const auto half = backgroundImages->getHalfSizeBounds();
        // Limited to the available width and aligned with the right margin.
        const float iw = juce::jmin (w, half.getWidth());
        backgroundImages->drawFirstImage (g, { 30.0f + w - iw, 20.0f, iw, juce::jmax (0.0f, half.getHeight()) });
    }

    if (auto* drawable = getLogo())
    {
        const float lw = juce::jmin (w, 101.0f);
        const float lh = juce::jmin (h, 41.0f);
        // Raised by one line of the medium font above the bottom margin.
        drawable->drawWithin (g, { 30.0f + w - lw, 20.0f + h - lh - mediumFont.getHeight(), lw, lh },
                          juce::RectanglePlacement::centred, 1.0f);
    }

    const auto& notice = c.getNoticeText();
    // The notice grows upwards from the bottom margin; once it is as tall as the available height
    // it starts at y = 20.
    const float nh = juce::jmin (h, notice.getHeight());
    notice.draw (g, { 30.0f, 20.0f + h - nh, w, nh });

    const auto& title = c.getTitleText();
    title.draw (g, { 30.0f, 20.0f, w, juce::jmin (h, title.getHeight()) });

    if (showVersion)
        versionText.draw (g, { 30.0f, 75.0f, w, 25.0f });
}

// Other types give a null image, so callers test isValid before using the size.
juce::Image tvkLookAndFeel::getDialogIcon (int dialogType) const
{
    switch (dialogType)
    {
        case informationDialog: return infoIcon;
        case warningDialog:     return warningIcon;
        case errorDialog:       return errorIcon;
        default:                return {};
    }
}

// The text starts at 23 plus half the icon's width and ends 20 before the right edge. With a 48
// pixel icon and a 400 x 200 dialog, x is 47 and the width is 360 - 47 + 20 = 333, giving (47, 10,
// 333, 180).
juce::Rectangle<int> tvkLookAndFeel::getDialogTextArea (int dialogType, int dialogWidth, int dialogHeight) const
{
    const auto icon = getDialogIcon (dialogType);
    const int x = 23 + (icon.isValid() ? icon.getWidth() / 2 : 0);
    const int width = juce::jmax (0, juce::jmax (0, dialogWidth - 40) - x + 20);
    return { x, 10, width, juce::jmax (0, dialogHeight - 20) };
}

// Centres icon and title on each other: the taller one starts at y = 10 and the other moves down
// by half the difference. For an icon drawn 24 high, a title of 16 moves to y = 14, while a title
// of 40 stays at 10 and the icon moves to 18.
juce::Rectangle<float> tvkLookAndFeel::drawDialogHeader (juce::Graphics& g, int dialogType, int dialogWidth,
                                                         int dialogHeight, const juce::AttributedString& title)
{
    const float w = (float) juce::jmax (0, dialogWidth - 40);
    const float h = (float) juce::jmax (0, dialogHeight - 20);

    const auto icon = getDialogIcon (dialogType);
    juce::Rectangle<int> half;
    // Layout uses half the icon's pixel size, rounded up to whole pixels, matching the 0.5 scale
    // it is drawn with.
    if (icon.isValid())
        half = juce::Rectangle<float> (0.0f, 0.0f, (float) icon.getWidth() * 0.5f, (float) icon.getHeight() * 0.5f)
                   .getSmallestIntegerContainer();
    const float iw = (float) half.getWidth();
    const float ih = (float) half.getHeight();

    juce::TextLayout layout;
    // Lines wrap 10 pixels before the width of the returned title area.
    layout.createLayout (title, juce::jmax (0.0f, w + 20.0f - (iw + 30.0f)), unboundedHeight);
    const float th = layout.getHeight();
    const float offset = (float) juce::roundToInt (std::abs (ih * 0.5f - th * 0.5f));
    const float titleWidth = juce::jmax (0.0f, w + 20.0f - (iw + 20.0f));

    float iconY = 10.0f;
    juce::Rectangle<float> titleArea;
    if (th > ih)
    {
        iconY = 10.0f + offset;
        titleArea = { iw + 20.0f, 10.0f, titleWidth, juce::jmin (h, th) };
    }
    else
    {
        // h + 10 is the lower limit for the title, so its height is cut to what remains below its
        // shifted top.
        titleArea = { iw + 20.0f, 10.0f + offset, titleWidth, juce::jmin (juce::jmax (0.0f, h + 10.0f - (10.0f + offset)), th) };
    }

    if (icon.isValid() && ! g.isClipEmpty())
        g.drawImageTransformed (icon, juce::AffineTransform::scale (0.5f).translated (20.0f, iconY));

    layout.draw (g, titleArea);
    return titleArea;
}

// The copy is made before the old set is deleted; pointers obtained earlier from
// getBackgroundImages are invalid afterwards.
void tvkLookAndFeel::setBackgroundImages (const ImageSet& images)
{
    backgroundImages = std::make_unique<ImageSet> (images);
}

//==============================================================================
namespace
{
    // Guards the sharedHolder pointer, not the use of the look-and-feel behind it.
    std::mutex sharedLookAndFeelLock;

    // Held as an object the framework deletes when it shuts down, so the shared instance never
    // outlives the framework even when nobody releases it explicitly.
    struct SharedLookAndFeelHolder : juce::DeletedAtShutdown
    {
        ~SharedLookAndFeelHolder() override;
        std::unique_ptr<tvkLookAndFeel> lookAndFeel;
    };

    SharedLookAndFeelHolder* sharedHolder = nullptr;

    // Runs on explicit release and on framework shutdown. The comparison matters after a release:
    // the pointer may by then be null or name a newer holder, which must be kept. The
    // look-and-feel is destroyed after this body, when the lock is already free.
    SharedLookAndFeelHolder::~SharedLookAndFeelHolder()
    {
        std::lock_guard<std::mutex> lock (sharedLookAndFeelLock);
        if (sharedHolder == this)
            sharedHolder = nullptr;
    }
} // namespace

// Concurrent first callers wait on the lock and get the same instance. The reference is valid
// until the instance is released or the framework shuts down.
tvkLookAndFeel& getSharedLookAndFeel()
{
    std::lock_guard<std::mutex> lock (sharedLookAndFeelLock);
    if (sharedHolder == nullptr)
    {
        // Built before the holder, so an exception here leaves sharedHolder null and the next call
        // tries again. The mutex is not recursive: the constructor must not call any of the
        // shared-instance functions.
        auto lookAndFeel = std::make_unique<tvkLookAndFeel>();
        auto* holder = new SharedLookAndFeelHolder();
        holder->lookAndFeel = std::move (lookAndFeel);
        sharedHolder = holder;
    }
    return *sharedHolder->lookAndFeel;
}

void releaseSharedLookAndFeel()
{
    SharedLookAndFeelHolder* holder = nullptr;
    {
        std::lock_guard<std::mutex> lock (sharedLookAndFeelLock);
        // Only the detaching happens under the lock. The holder's destructor takes the same mutex,
        // so deleting it inside this block would deadlock.
        std::swap (holder, sharedHolder);
    }
    if (holder == nullptr)
        return;
    // If this instance is the framework's default look, the default is reset first, so that it
    // does not point to a deleted object. Checking for an existing message manager avoids creating
    // one during shutdown.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::existsAndIsCurrentThread()
        && &juce::LookAndFeel::getDefaultLookAndFeel() == holder->lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    delete holder;
}

// Asks without building; another thread may change the answer as soon as the lock is released.
bool isSharedLookAndFeelBuilt()
{
    std::lock_guard<std::mutex> lock (sharedLookAndFeelLock);
    return sharedHolder != nullptr;
}
} // namespace tevrak
