// A private X server for the window tests.
#include "xvfb.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Finds the Xvfb program on the search path, runs it as a child process and waits until it reports
// its display number through a pipe. The object returned by Start owns that process, and its
// destructor stops and reaps it, also when Start gives up halfway. PinDisplayLibraries stands
// apart: it keeps the client libraries loaded for the life of the process.
std::string XvfbServer::Find() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH means the current directory.
        std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::unique_ptr<XvfbServer> XvfbServer::Start(std::string& why) {
    const std::string program = Find();
    if (program.empty()) {
        why = "Xvfb is not installed";
        return nullptr;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        why = "pipe failed";
        return nullptr;
    }
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    // The server picks a free display itself and writes its number once it accepts clients.
    const std::string fd = std::to_string(ready[1]);
    // Built before the fork, because the child may not allocate memory. The pointers refer to
    // strings that live until the function returns.
    const char* argv[] = {program.c_str(), "-displayfd", fd.c_str(), "-screen",  "0",
                          "800x600x24",    "-nolisten",  "tcp",      "-noreset", nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls here. The server dies with the test, even a killed one.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    // Saved first, since close may change errno. The parent then drops its write end; otherwise a
    // server that dies early would never show up as end of file.
    const int forkError = errno;
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        why = std::string("cannot start Xvfb: ") + std::strerror(forkError);
        return nullptr;
    }
    // Owns the process from here on, so an early return stops it too.
    std::unique_ptr<XvfbServer> server(new XvfbServer(pid, {}));
    std::string number;
    // Generous: a loaded machine may take long to start a server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The number may arrive in pieces, and the newline marks its end.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{ready[0], POLLIN, 0};
        // The time left is worked out anew each round, so slow pieces cannot stretch the deadline.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[32];
        const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        why = "Xvfb did not report a display";
        return nullptr; // the destructor stops the server
    }
    // A reply of 99 and a newline becomes ":99".
    server->m_display = ":" + number.substr(0, number.find('\n'));
    return server;
}

XvfbServer::~XvfbServer() {
    // With a pid of 0 or below, kill would signal a whole group of processes.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

void XvfbServer::PinDisplayLibraries() {
    // A static local is initialised once, so later calls do nothing.
    static const bool pinned = [] {
        const char* const libraries[] = {
            "libX11.so.6",
            "libX11-xcb.so.1",
            "libXext.so.6",
            "libXcursor.so.1",
            "libXi.so.6",
            "libXfixes.so.3",
            "libXrandr.so.2",
            "libXrender.so.1",
            "libXss.so.1",
            "libXxf86vm.so.1",
            "libxkbcommon.so.0",
            "libGL.so.1",
            "libGLX.so.0",
            "libGLX_mesa.so.0",
            "libGLdispatch.so.0",
            "libEGL.so.1",
            "libglapi.so.0",
            "libgbm.so.1",
            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        };
        // A library that is not installed is passed over, as the result is not looked at.
        // RTLD_NODELETE keeps the others mapped even after a later dlclose.
        for (const char* name : libraries)
            ::dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        return true;
    }();
    (void)pinned;
}
