#pragma once

#include "platform/QSEDelegate.h"

#include <iostream>
#include <string>

// The engine's callbacks for a command-line tool: nobody is there to answer, so a missing
// sample is reported on stderr and stays missing; a file that ends early is reported there too.
class ReportingDelegate : public QSEDelegate
{
public:
    explicit ReportingDelegate(std::string toolName) : tool(std::move(toolName)) {}

    bool loadProgress(float, const std::string&, const std::string&) override { return true; }
    bool unusedQuery() override { return true; }
    void groupsChanged() override {}
    void locateSample(const std::string& path, char* answer) override
    {
        std::cerr << tool << ": warning: sample not found: " << path << "\n";
        answer[0] = '\0';
    }
    void settingsChanged() override {}
    void unusedNotice() override {}
    void loadWarning(const std::string& text) override
    {
        // The engine's sentence, in the tool's lower-case style of message.
        std::string message = text;
        if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z')
            message[0] = static_cast<char>(message[0] - 'A' + 'a');
        std::cerr << tool << ": warning: " << message << "\n";
    }

private:
    std::string tool;
};
