// No display is opened by a processor that shows no window. Each program runs with the
// connection counter preloaded: it refuses every attempt to reach an X server and writes it down,
// so a test sees the attempts that would have reached a desktop (":0" when DISPLAY is unset, or
// the display DISPLAY names) and never touches one.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

struct Outcome
{
    int exitCode = -1;
    std::string attempts;  // the X servers the program tried to reach, a line each
};

// Runs the program with this process's environment, DISPLAY as given (unset when empty) and the
// counter preloaded; waits for it.
Outcome runCounted(const std::vector<std::string>& command, const std::string& display, const fs::path& log)
{
    fs::remove(log);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable(*entry);
        if (!variable.starts_with("DISPLAY=") && !variable.starts_with("LD_PRELOAD="))
            variables.push_back(variable);
    }
    variables.push_back(std::string("LD_PRELOAD=") + TESSALINE_X_CONNECTION_COUNTER);
    variables.push_back("TESSALINE_X_CONNECTIONS=" + log.string());
    if (!display.empty())
        variables.push_back("DISPLAY=" + display);

    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<std::string> words(command);
    std::vector<char*> arguments;
    for (auto& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    Outcome outcome;
    pid_t child = -1;
    if (posix_spawn(&child, arguments[0], nullptr, nullptr, arguments.data(), environment.data()) != 0)
        return outcome;
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    outcome.attempts = text.str();
    return outcome;
}

struct HeadlessCase
{
    const char* what;
    std::vector<std::string> command;
};

class Headless : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tessaline-headless-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(Headless, PlayingSavingAndRestoringReachNoDisplay)
{
    const std::vector<HeadlessCase> cases{
        {"a host's whole use of the processor with no window",
         {TESSALINE_HEADLESS_PROCESSOR, TESSALINE_DEMO_INSTRUMENT}},
        {"qse-render through the plug-in",
         {QSE_RENDER_PROGRAM, "--plugin", TESSALINE_DEMO_INSTRUMENT, TESSALINE_DEMO_SONG,
          (folder / "out.wav").string()}},
    };
    // With no DISPLAY at all the framework would go to ":0"; with one it would go there.
    for (const std::string display : {"", ":7999"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (display.empty() ? ", DISPLAY unset" : ", DISPLAY=" + display));
            const auto outcome = runCounted(c.command, display, folder / "attempts.txt");
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_EQ(outcome.attempts, "") << "the program tried to reach these X servers";
        }
}

TEST_F(Headless, OpeningTheWindowIsWhatReachesTheDisplay)
{
    // The counter sees what a window does: without this the test above could pass with a
    // counter that sees nothing.
    const auto outcome = runCounted({TESSALINE_HEADLESS_PROCESSOR, "--open-editor", TESSALINE_DEMO_INSTRUMENT}, ":7999",
                                    folder / "attempts.txt");
    EXPECT_NE(outcome.attempts.find("/tmp/.X11-unix/X7999"), std::string::npos) << outcome.attempts;
}
}  // namespace
