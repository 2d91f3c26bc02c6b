#pragma once

#include "CTLN.h"

// A program change that a host sends from another thread, handed to the message thread: several
// requests before the message thread gets to them make the latest one.
class CTLN::MessageThreadRelay : public juce::AsyncUpdater
{
public:
    explicit MessageThreadRelay(CTLN& processor) : owner(processor) {}
    ~MessageThreadRelay() override { cancelPendingUpdate(); }

    // Any thread.
    void requestProgram(int index)
    {
        requestedProgram.store(index);
        programWanted.store(true);
        triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        if (programWanted.exchange(false))
            owner.loadInstrument(requestedProgram.load(), {}, {}, false);
    }

    CTLN& owner;
    std::atomic<bool> programWanted{false};
    std::atomic<int> requestedProgram{0};
};
