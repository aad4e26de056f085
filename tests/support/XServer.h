#pragma once

// A private X server and a keyboard that presses keys on it, for tests of what sees the
// desktop's key state. Header-only; link X11 and Xtst.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <string>

namespace tarvix::test {

// A private X server for one test, on a display number it picks itself.
class XvfbServer {
 public:
  XvfbServer() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
      return;
    m_process.setProgram(xvfb);
    // -displayfd 1: the server writes its display number to stdout once it accepts.
    m_process.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    m_process.start();
    if (!m_process.waitForStarted(5000))
      return;
    std::string number;
    while (number.find('\n') == std::string::npos && m_process.waitForReadyRead(10000))
      number += m_process.readAllStandardOutput().toStdString();
    if (!number.empty() && number.back() == '\n')
      m_display = ":" + number.substr(0, number.size() - 1);
  }
  ~XvfbServer() {
    m_process.terminate();
    m_process.waitForFinished(5000);
  }
  const std::string& display() const { return m_display; }

 private:
  QProcess m_process;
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
