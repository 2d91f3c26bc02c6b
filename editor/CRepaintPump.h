#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The framework on Windows holds every repaint of a window back until the display's next
// vertical blank, which a thread of its own waits for through DXGI. Where DXGI cannot wait for
// one (wine answers E_NOTIMPL, and so may a remote or virtual display), no blank ever comes: a
// window then shows only what it painted first, and keys, meters and knobs seem frozen. This
// watches the blanks of one window; once none has come for a while, it hands the held-back
// repaints of every window of the module (menus and dialogs too) to the system itself, at about
// the rate of a display. Where blanks come it does nothing; elsewhere than on Windows the
// framework times its repaints itself, and the pump is not even attached. Message thread only.
class CRepaintPump : private juce::Timer
{
public:
    explicit CRepaintPump(juce::Component& watched);
    ~CRepaintPump() override;

    // Whether the watched window has gone without a blank long enough for the pump to stand in.
    bool isStandingIn() const;

private:
    void timerCallback() override;

    std::optional<juce::VBlankAttachment> blanks;
    juce::uint32 lastBlankMs;
};
