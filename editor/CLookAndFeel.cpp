#include "CLookAndFeel.h"

#include "CTLNEditorLink.h"

CLookAndFeel::CLookAndFeel()
{
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xFFFFFAFA));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(lightGrey));
    // The loading overlay gives its own bar the instrument's colours once a load starts with
    // the window open; until then these show.
    setColour(juce::ProgressBar::backgroundColourId, juce::Colour(0xFF00FFFF));
    setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xFF87CEEB));
}

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font(15.0f, juce::Font::plain);
}

void CLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour(juce::Colour(lightGrey));
    g.fillRect(0, 0, width, height);
}

void CLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));

    // A focused box shows a heavier outline in its usual outline colour.
    const bool enabled = box.isEnabled();
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRect(0, 0, width, height, enabled && box.hasKeyboardFocus(false) ? 2 : 1);

    const float outline = !enabled ? 0.3f : isButtonDown ? 1.2f : 0.5f;
    const auto buttonColour = box.findColour(juce::ComboBox::buttonColourId);
    auto face = buttonColour.withMultipliedSaturation(box.hasKeyboardFocus(true) ? 1.3f : 0.9f);
    if (isButtonDown)
        face = face.contrasting(0.2f);
    if (!enabled)
        face = face.withMultipliedAlpha(0.5f);

    // A fully transparent button colour means a box without a button face.
    if (!buttonColour.isTransparent())
        drawGlassLozenge(g, (float)buttonX + outline, (float)buttonY + outline, (float)buttonW - outline * 2.0f,
                         (float)buttonH - outline * 2.0f, face, outline, -1.0f, true, true, true, true);

    if (!enabled)
        return;

    const auto x = (float)buttonX, y = (float)buttonY, w = (float)buttonW, h = (float)buttonH;
    juce::Path arrows;
    arrows.addTriangle(x + w * 0.5f, y + h * 0.25f, x + w * 0.7f, y + h * 0.45f, x + w * 0.3f, y + h * 0.45f);
    arrows.addTriangle(x + w * 0.5f, y + h * 0.75f, x + w * 0.7f, y + h * 0.55f, x + w * 0.3f, y + h * 0.55f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrows);
}

void CLookAndFeel::paintToolbarBackground(juce::Graphics&, int, int, juce::Toolbar&)
{
    // Toolbars are transparent: what lies behind them shows.
}

std::unique_ptr<juce::LookAndFeel> CTLNEditorLink::createLookAndFeel()
{
    return std::make_unique<CLookAndFeel>();
}
