#pragma once

#include "platform/QSEDelegate.h"

#include <atomic>
#include <string>
#include <vector>

// Counts the engine's callbacks and keeps the load warnings.
class CountingDelegate : public QSEDelegate
{
public:
    bool loadProgress(float, const std::string&, const std::string&) override
    {
        ++progressCalls;
        return true;
    }
    bool unusedQuery() override { return true; }
    void groupsChanged() override { ++groupsChangedCalls; }
    void locateSample(const std::string&, char* answer) override
    {
        ++locateCalls;
        answer[0] = '\0';
    }
    void settingsChanged() override { ++settingsChangedCalls; }
    void unusedNotice() override {}
    // The warnings of the last load (the loader thread writes them; read after the load).
    void loadWarning(const std::string& text) override { loadWarnings.push_back(text); }

    std::atomic<int> progressCalls{0};
    std::atomic<int> groupsChangedCalls{0};
    std::atomic<int> locateCalls{0};
    std::atomic<int> settingsChangedCalls{0};
    std::vector<std::string> loadWarnings;
};
