#pragma once

// A private X server and a keyboard that presses keys on it, for tests of what sees the
// desktop's key state. Header-only; link X11 and Xtst.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tarvix::test {

// A private X server for one test, on a display number it picks itself. Started with a
// plain fork: a child that shares the parent's memory until its exec (what QProcess and
// posix_spawn do on Linux) would corrupt ThreadSanitizer's view of the test process.
class XvfbServer {
 public:
  XvfbServer() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
      return;
    m_pid = ::fork();
    if (m_pid == 0) {
      // -displayfd: the server writes its display number there once it accepts.
      ::dup2(pipeFds[1], 3);
      ::fcntl(3, F_SETFD, 0);  // kept across the exec
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string number;
    pollfd wait{pipeFds[0], POLLIN, 0};
    char c = 0;
    while (m_pid > 0 && number.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) > 0 &&
           ::read(pipeFds[0], &c, 1) == 1)
      number += c;
    ::close(pipeFds[0]);
    if (!number.empty() && number.back() == '\n')
      m_display = ":" + number.substr(0, number.size() - 1);
  }
  ~XvfbServer() {
    if (m_pid <= 0)
      return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 500 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
      ::usleep(10000);
    if (::kill(m_pid, 0) == 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  // Empty when no X server could be started (Xvfb is missing).
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// Presses keys the way a person would, through a connection of its own.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (m_display)
      XCloseDisplay(m_display);
  }
  bool ok() const { return m_display != nullptr; }
  void set(KeySym key, bool down) {
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), down ? True : False, 0);
    XSync(m_display, False);
  }

 private:
  Display* m_display;
};

}  // namespace tarvix::test
