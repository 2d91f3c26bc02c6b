#include "VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace virtualdisplay
{
namespace
{
pid_t serverPid = -1;

void stopServer()
{
    if (serverPid <= 0)
        return;
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    serverPid = -1;
}

// A bare X server knows only the predefined atoms; a window manager would name the others. The
// framework looks some of them up without creating them and then sets window properties under
// them, which fails on a server where they do not exist yet: they are created here, once (the
// server keeps them, as it never resets).
bool nameWindowManagerAtoms(const std::string& display, std::string& error)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
    {
        error = "libX11.so.6 not found";
        return false;
    }
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using CloseDisplay = int (*)(void*);
    const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    void* connection = openDisplay != nullptr ? openDisplay(display.c_str()) : nullptr;
    if (connection == nullptr || internAtom == nullptr || closeDisplay == nullptr)
    {
        error = "cannot connect to the X server " + display;
        dlclose(x11);
        return false;
    }
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
          "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_ALLOWED_ACTIONS",
          "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA"})
        internAtom(connection, name, 0);
    closeDisplay(connection);
    dlclose(x11);
    return true;
}

// A display number from a range of the tests' own, well above the few that desktops and
// xvfb-run take from 0 and 99 up: a developer's own display is never touched nor taken, and a
// program started without one that falls back to ":0" can never reach a test's server.
constexpr int firstDisplay = 7000;
constexpr int displayCount = 1000;
constexpr int attempts = 40;

// Starts Xvfb on the display, answering the server's process once it accepts connections, or -1
// when it could not start there (another server holds the number).
pid_t startServerOn(int display, std::string& error)
{
    int ready[2];
    if (pipe(ready) != 0)
    {
        error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
    {
        error = std::string("fork: ") + std::strerror(errno);
        close(ready[0]);
        close(ready[1]);
        return -1;
    }
    if (pid == 0)
    {
        // Xvfb writes the number to the pipe once it accepts connections, and exits at once when
        // the number is taken. A fixed 24-bit screen keeps pictures alike on every machine.
        close(ready[0]);
        // The server goes with this process however it ends (a crash runs no exit handler), and
        // keeps none of its output: a server left holding a test's output would keep CTest
        // waiting for the end of it for ever.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int nowhere = open("/dev/null", O_RDWR);
        if (nowhere >= 0)
        {
            dup2(nowhere, STDIN_FILENO);
            dup2(nowhere, STDOUT_FILENO);
            dup2(nowhere, STDERR_FILENO);
        }
        const std::string name = ":" + std::to_string(display);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }

    close(ready[1]);
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);

    if (number != std::to_string(display))
    {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            error = "Xvfb did not start (is it installed? scripts/setup.sh installs it)";
        return -1;
    }
    return pid;
}
}  // namespace

bool start(std::string& error)
{
    // Programs started side by side start from different numbers, so they rarely meet.
    const int offset = static_cast<int>(getpid() % displayCount);
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const int display = firstDisplay + (offset + attempt * 37) % displayCount;
        error.clear();
        const pid_t pid = startServerOn(display, error);
        if (pid < 0)
        {
            if (!error.empty())
                return false;
            continue;
        }
        serverPid = pid;
        std::atexit(stopServer);
        const auto name = ":" + std::to_string(display);
        if (!nameWindowManagerAtoms(name, error))
            return false;
        setenv("DISPLAY", name.c_str(), 1);
        return true;
    }
    error = "no free display number between " + std::to_string(firstDisplay) + " and "
            + std::to_string(firstDisplay + displayCount - 1);
    return false;
}
}  // namespace virtualdisplay
