#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Everything the processor asks of the user goes through here, so that a headless host (or a
// test) can answer in its place. Every operation runs on the message thread and none waits for
// the user: answers come back later, on the message thread.
class CTLNDialogs
{
public:
    // Called with confirmed false when the user cancelled; with the chosen folder (which may be
    // an empty File when the chooser gave none) when confirmed.
    using FolderAnswer = std::function<void(bool confirmed, const juce::File& folder)>;
    // The same for a file.
    using FileAnswer = std::function<void(bool confirmed, const juce::File& file)>;
    // The id of the chosen item, 0 when the menu was dismissed.
    using MenuAnswer = std::function<void(int result)>;
    // Whether the user agreed.
    using YesNoAnswer = std::function<void(bool agreed)>;

    virtual ~CTLNDialogs() = default;

    // A folder chooser in open mode. An answer still pending when the dialogs object is
    // destroyed is never given.
    virtual void chooseFolder(const juce::String& title, const juce::File& start, const juce::String& pattern,
                              FolderAnswer answer) = 0;

    // A file chooser in open mode, files only. An answer still pending when the dialogs object
    // is destroyed is never given.
    virtual void chooseFile(const juce::String& title, const juce::File& start, const juce::String& pattern,
                            FileAnswer answer) = 0;

    // A popup menu at the mouse. When the owner (the window that asked) goes first, the menu
    // goes too, answered as dismissed.
    virtual void showMenu(const juce::PopupMenu& menu, juce::Component& owner, MenuAnswer answer) = 0;

    // A message box with the information icon and one "OK" button.
    virtual void showMessage(const juce::String& title, const juce::String& text) = 0;

    // A question with the question icon, the button that agrees (named by its action) and
    // "Cancel". An answer still pending when the dialogs object is destroyed is never given.
    virtual void askYesNo(const juce::String& title, const juce::String& question, const juce::String& agree,
                          YesNoAnswer answer) = 0;

    // The information view: title, text, background colour (text in its contrasting colour) and
    // the buttons "OK" and "Cancel".
    virtual void showInfo(const juce::String& title, const juce::String& text, juce::Colour background) = 0;

    // The wait cursor around an instrument load.
    virtual void setWaitCursor(bool shown) = 0;

    // The dialogs of the desktop, through the framework.
    static std::unique_ptr<CTLNDialogs> createNative();

    // The information view as the desktop dialogs show it: an alert window with the title, the
    // text, no icon, the background colour with its contrasting text, "OK" (result 1, Return)
    // and "Cancel" (result 0, Escape). Message thread; the window is on the desktop but hidden.
    static std::unique_ptr<juce::AlertWindow> makeInformationWindow(const juce::String& title, const juce::String& text,
                                                                    juce::Colour background);
};
