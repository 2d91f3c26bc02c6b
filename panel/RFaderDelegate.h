#pragma once

class RFader;

// What a fader tells about its changes. The editor implements it and hands every change to the
// control binding.
class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;

    // Message thread. finished is false for the steps of a drag and true for every other change
    // (release off the handle, double-click, mouse wheel).
    virtual void faderValueChanged(RFader& fader, bool finished) = 0;
};
