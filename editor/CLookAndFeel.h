#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of every framework-drawn part of the module's windows: the framework's third look in
// light grey, with a smaller popup-menu font, a plain menu bar, transparent toolbars and a
// glass-button combo box. The processor makes one the default, so no component sets it itself.
class CLookAndFeel : public juce::LookAndFeel_V3
{
public:
    static constexpr juce::uint32 lightGrey = 0xFFD3D3D3;

    CLookAndFeel();

    // juce::PopupMenu::LookAndFeelMethods
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;

    // juce::ComboBox::LookAndFeelMethods
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;

    // juce::Toolbar::LookAndFeelMethods
    void paintToolbarBackground(juce::Graphics& g, int width, int height, juce::Toolbar& toolbar) override;
};
