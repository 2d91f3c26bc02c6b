#pragma once

class RFader;

// Told when a fader's value changes: finished is false for the steps of a drag, true for every
// other change (a click off the handle, a double-click, the mouse wheel).
class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;
    virtual void faderValueChanged(RFader& fader, bool finished) = 0;
};
