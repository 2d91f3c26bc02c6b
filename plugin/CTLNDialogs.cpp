#include "CTLNDialogs.h"

namespace
{
class NativeDialogs final : public CTLNDialogs
{
public:
    void chooseFolder(const juce::String& title, const juce::File& start, const juce::String& pattern,
                      FolderAnswer answer) override
    {
        // One chooser at a time: the loader asks for one missing sample at a time.
        chooser = std::make_unique<juce::FileChooser>(title, start, pattern, true);
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                             [answer = std::move(answer)](const juce::FileChooser& done)
                             {
                                 // The framework reports a cancelled chooser as no result.
                                 const auto results = done.getResults();
                                 if (results.isEmpty())
                                     answer(false, {});
                                 else
                                     answer(true, results.getFirst());
                             });
    }

    void showMessage(const juce::String& title, const juce::String& text) override
    {
        juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
                                              .withIconType(juce::MessageBoxIconType::InfoIcon)
                                              .withTitle(title)
                                              .withMessage(text)
                                              .withButton("OK"),
                                          nullptr);
    }

    void showInfo(const juce::String& title, const juce::String& text, juce::Colour background) override
    {
        // Modal loops are not available inside a plug-in: the window runs on its own and
        // deletes itself when either button (or Return, or Escape) closes it.
        makeInformationWindow(title, text, background).release()->enterModalState(true, nullptr, true);
    }

    void setWaitCursor(bool shown) override
    {
        if (shown)
            juce::MouseCursor::showWaitCursor();
        else
            juce::MouseCursor::hideWaitCursor();
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
}  // namespace

std::unique_ptr<CTLNDialogs> CTLNDialogs::createNative()
{
    return std::make_unique<NativeDialogs>();
}

std::unique_ptr<juce::AlertWindow> CTLNDialogs::makeInformationWindow(const juce::String& title,
                                                                      const juce::String& text, juce::Colour background)
{
    auto window = std::make_unique<juce::AlertWindow>(title, text, juce::MessageBoxIconType::NoIcon, nullptr);
    window->setColour(juce::AlertWindow::backgroundColourId, background);
    // Black on light colours, white on dark ones.
    window->setColour(juce::AlertWindow::textColourId, background.contrasting(1.0f));
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    return window;
}
