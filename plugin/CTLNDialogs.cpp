#include "CTLNDialogs.h"

#include "ModuleWindows.h"

#include <vector>

namespace
{
// The framework leaves a menu open when the component it was shown for goes: this dismisses it
// then (the menu answers as dismissed), until the menu has answered.
class MenuOwnerWatch : private juce::ComponentListener
{
public:
    explicit MenuOwnerWatch(juce::Component& owner) : watched(&owner) { owner.addComponentListener(this); }
    ~MenuOwnerWatch() override { stop(); }
    MenuOwnerWatch(const MenuOwnerWatch&) = delete;
    MenuOwnerWatch& operator=(const MenuOwnerWatch&) = delete;

    void stop()
    {
        if (watched != nullptr)
            watched->removeComponentListener(this);
        watched = nullptr;
    }

private:
    void componentBeingDeleted(juce::Component&) override
    {
        stop();
        // Only one menu is open at a time in a process: a click anywhere else closes it.
        juce::PopupMenu::dismissAllActiveMenus();
    }

    juce::Component::SafePointer<juce::Component> watched;
};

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
        // At the mouse, as by default; tied to the owner, the menu takes its scale (a host's
        // scale factor). The open menu keeps copies of its items: this one may go.
        auto watch = std::make_shared<MenuOwnerWatch>(owner);
        juce::PopupMenu shown(menu);
        shown.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&owner).withMousePosition(),
                            [watch, answer = std::move(answer)](int result)
                            {
                                watch->stop();
                                answer(result);
                            });
    }

    void showMessage(const juce::String& title, const juce::String& text) override
    {
        // A process with no display (a render farm's host) has nobody to tell.
        if (!ModuleWindows::displayAvailable())
            return;
        juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
                                              .withIconType(juce::MessageBoxIconType::InfoIcon)
                                              .withTitle(title)
                                              .withMessage(text)
                                              .withButton("OK"),
                                          nullptr);
    }

    void askYesNo(const juce::String& title, const juce::String& question, const juce::String& agree,
                  YesNoAnswer answer) override
    {
        if (!ModuleWindows::displayAvailable())
            return answer(false);
        // The first button answers 0.
        juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
                                              .withIconType(juce::MessageBoxIconType::QuestionIcon)
                                              .withTitle(title)
                                              .withMessage(question)
                                              .withButton(agree)
                                              .withButton("Cancel"),
                                          [answer = std::move(answer)](int result) { answer(result == 0); });
    }

    void showInfo(const juce::String& title, const juce::String& text, juce::Colour background) override
    {
        // Modal loops are not available inside a plug-in: the window runs on its own and
        // deletes itself when either button (or Return, or Escape) closes it.
        makeInformationWindow(title, text, background).release()->enterModalState(true, nullptr, true);
    }

    void setWaitCursor(bool shown) override
    {
        // The cursor belongs to the module's windows: with none open it is not ours to change
        // (and reaching it would open the display).
        if (shown && !waitCursorShown && ModuleWindows::anyOpen())
            juce::MouseCursor::showWaitCursor();
        else if (!shown && waitCursorShown)
            juce::MouseCursor::hideWaitCursor();
        else
            return;
        waitCursorShown = shown;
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
        // With no display nobody can choose: the question is answered as cancelled.
        if (!ModuleWindows::displayAvailable())
            return answer(false, {});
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
    bool waitCursorShown = false;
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
