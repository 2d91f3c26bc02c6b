#pragma once

#include "CTLN.h"
#include "CTLNGUI.h"

// What other threads hand to the message thread without allocating: a refresh of the open
// editor and a program change. Several requests before the message thread gets to them make
// one refresh and the latest program change.
class CTLN::MessageThreadRelay : public juce::AsyncUpdater
{
public:
    explicit MessageThreadRelay(CTLN& processor) : owner(processor) {}
    ~MessageThreadRelay() override { cancelPendingUpdate(); }

    // Any thread.
    void requestEditorRefresh()
    {
        refreshWanted.store(true);
        triggerAsyncUpdate();
    }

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
        if (refreshWanted.exchange(false))
            if (auto* editor = owner.openEditor.load())
                editor->triggerAsyncUpdate();
        if (programWanted.exchange(false))
            owner.loadInstrument(requestedProgram.load(), {}, {}, false);
    }

    CTLN& owner;
    std::atomic<bool> refreshWanted{false};
    std::atomic<bool> programWanted{false};
    std::atomic<int> requestedProgram{0};
};
