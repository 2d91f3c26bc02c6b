// Loaded into a program with LD_PRELOAD: every attempt to reach an X server (a Unix socket under
// /tmp/.X11-unix, in the file system or the abstract namespace, or TCP ports 6000 to 6063) is
// written down as a line in the file that TESSALINE_X_CONNECTIONS names and refused, so the
// program never reaches a real display, whichever it tried. Other connections go through.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr int firstXPort = 6000;
constexpr int lastXPort = 6063;

// The X server an address leads to, or empty when it is not one.
std::string xServerAt(const sockaddr* address, socklen_t length)
{
    if (address == nullptr)
        return {};
    if (address->sa_family == AF_UNIX && length > static_cast<socklen_t>(offsetof(sockaddr_un, sun_path)))
    {
        const auto* local = reinterpret_cast<const sockaddr_un*>(address);
        const size_t pathLength = static_cast<size_t>(length) - offsetof(sockaddr_un, sun_path);
        std::string path(local->sun_path, std::min(pathLength, sizeof local->sun_path));
        // An abstract address starts with a zero byte; a file system path ends at one.
        if (!path.empty() && path[0] == '\0')
            path[0] = '@';
        path = path.substr(0, path.find('\0'));
        return path.find("/tmp/.X11-unix/X") != std::string::npos ? path : std::string();
    }
    int port = -1;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
        port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return port >= firstXPort && port <= lastXPort ? "tcp port " + std::to_string(port) : std::string();
}

void writeDown(const std::string& server)
{
    const char* log = std::getenv("TESSALINE_X_CONNECTIONS");
    if (log == nullptr)
        return;
    const int file = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    const std::string line = server + "\n";
    [[maybe_unused]] const auto written = write(file, line.data(), line.size());
    close(file);
}
}  // namespace

extern "C" int connect(int socket, const sockaddr* address, socklen_t length)
{
    if (const auto server = xServerAt(address, length); !server.empty())
    {
        writeDown(server);
        errno = ECONNREFUSED;
        return -1;
    }
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto realConnect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    return realConnect(socket, address, length);
}
