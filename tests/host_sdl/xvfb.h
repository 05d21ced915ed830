// A private X server for the window tests: Xvfb, started by the test and stopped with it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class XvfbServer {
  public:
    // The server's path on PATH, or empty when Xvfb is not installed.
    static std::string Find();
    // Starts a server and waits until it accepts clients; null, with the reason, on failure.
    static std::unique_ptr<XvfbServer> Start(std::string& why);
    ~XvfbServer();

    const std::string& Display() const { return m_display; }

    // SDL and Mesa load their X11 and GL libraries at run time and unload them when SDL quits;
    // what those keep until exit is then reported from nameless frames no suppression can name.
    // Holding them loaded keeps their names in the leak reports (see lsan.supp).
    static void PinDisplayLibraries();

  private:
    XvfbServer(pid_t pid, std::string display) : m_pid(pid), m_display(std::move(display)) {}
    pid_t m_pid;
    std::string m_display;
};
