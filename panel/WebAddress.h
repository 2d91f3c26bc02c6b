#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Web addresses that a stranger's layout asks the panel to open (its website, a button's text
// binding). Only http and https addresses are opened: any other scheme (file:, javascript:, a
// handler that starts a program) would let an instrument file run things on the user's machine.
struct WebAddress
{
    // The address to hand to a browser: the text without surrounding blanks when its scheme is
    // http or https (in any case), with every character a URL does not carry as it is
    // percent-encoded (UTF-8), so that no quote, dollar, backquote, backslash, blank or control
    // character reaches the command that starts the browser. Nothing for any other text.
    static std::optional<juce::String> forBrowser(const juce::String& text);

    // Opens an address that forBrowser gave in the system's default browser.
    static void launch(const juce::String& address);
};
