// Every test process gets a home folder of its own: the processor keeps its settings file there,
// so tests running side by side never see each other's instrument folders.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = juce::File::createTempFile("tessaline-home");
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override { home.deleteRecursively(); }

private:
    juce::File home;
};

const auto* const privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);
}  // namespace

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer a race ends the test process, so the test fails instead of only printing.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}
#endif
