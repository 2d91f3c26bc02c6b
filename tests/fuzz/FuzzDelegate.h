#pragma once

// The delegate the instrument-file targets load with: every missing sample stays missing, and a
// progress fraction outside the announced zones' share is a finding.

#include "platform/QSEDelegate.h"

#include <cstdlib>
#include <string>

namespace fuzzinput
{
class SilentDelegate : public QSEDelegate
{
public:
    bool loadProgress(float fraction, const std::string&, const std::string&) override
    {
        if (!(fraction >= 0.0f && fraction <= 1.0f))
            std::abort();  // the fraction is a share of the announced zones
        return true;
    }
    bool unusedQuery() override { return true; }
    void groupsChanged() override {}
    void locateSample(const std::string&, char*) override {}
    void settingsChanged() override {}
    void unusedNotice() override {}
    void loadWarning(const std::string&) override {}
};
}  // namespace fuzzinput
