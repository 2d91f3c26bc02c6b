#include "CTLNDialogs.h"

#include <vector>

namespace
{
class NativeDialogs final : public CTLNDialogs
{
public:
    void chooseFolder(const juce::String& title, const juce::File& start, const juce::String& pattern,
                      FolderAnswer answer) override
    {
        launch(title, start, pattern, juce::FileBrowserComponent::canSelectDirectories, std::move(answer));
    }

    void chooseFile(const juce::String& title, const juce::File& start, const juce::String& pattern,
                    FileAnswer answer) override
    {
        launch(title, start, pattern, juce::FileBrowserComponent::canSelectFiles, std::move(answer));
    }

    void showMenu(const juce::PopupMenu& menu, juce::Component& owner, MenuAnswer answer) override
    {
        // The open menu keeps copies of its items: this one may go.
        juce::PopupMenu shown(menu);
        shown.showMenuAsync(juce::PopupMenu::Options().withDeletionCheck(owner), std::move(answer));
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
    // Every chooser stays open until the user answers it: a load waiting for the folder of a
    // missing sample must hear back even when the window opens a chooser of its own meanwhile.
    // Answered ones are let go when the next one opens (not inside their own answer).
    struct OpenChooser
    {
        std::unique_ptr<juce::FileChooser> chooser;
        std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    };

    void launch(const juce::String& title, const juce::File& start, const juce::String& pattern, int selection,
                std::function<void(bool, const juce::File&)> answer)
    {
        std::erase_if(open, [](const OpenChooser& entry) { return *entry.answered; });
        auto& entry = open.emplace_back();
        entry.chooser = std::make_unique<juce::FileChooser>(title, start, pattern, true);
        entry.chooser->launchAsync(
            juce::FileBrowserComponent::openMode | selection,
            [answer = std::move(answer), answered = entry.answered](const juce::FileChooser& done)
            {
                // The framework reports a cancelled chooser as no result.
                const auto results = done.getResults();
                if (results.isEmpty())
                    answer(false, {});
                else
                    answer(true, results.getFirst());
                // Only now: a chooser opened by the answer itself must not
                // let this one go while it is still calling out.
                *answered = true;
            });
    }

    std::vector<OpenChooser> open;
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
