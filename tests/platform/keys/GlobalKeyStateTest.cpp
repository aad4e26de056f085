#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/keys/GlobalKeyState.h"
#include "tests/support/TestSupport.h"

#ifdef TARVIX_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace tarvix::keys {
namespace {

TEST(GlobalKeyState, NoDisplayMeansNoKeyState) {
  test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  GlobalKeyState state(":4711");  // nothing listens there
  EXPECT_FALSE(state.available());
  const KeysDown down = state.sample();
  EXPECT_FALSE(down.pause || down.control || down.p);
}

#ifdef TARVIX_HAVE_XTEST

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

class GlobalKeyStateX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (m_server.display().empty())
      GTEST_SKIP() << "Xvfb is not available";
  }
  XvfbServer m_server;
  test::ScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
  test::ScopedEnv m_session{"XDG_SESSION_TYPE", nullptr};
};

TEST_F(GlobalKeyStateX, SeesKeysPressedInAnyWindow) {
  GlobalKeyState state(m_server.display());
  ASSERT_TRUE(state.available());
  Keyboard keyboard(m_server.display());
  ASSERT_TRUE(keyboard.ok());

  EXPECT_FALSE(state.sample().pause);
  keyboard.set(XK_Pause, true);
  EXPECT_TRUE(state.sample().pause);
  keyboard.set(XK_Pause, false);
  EXPECT_FALSE(state.sample().pause);

  // Either Control key counts; P is reported on its own.
  for (const KeySym control : {XK_Control_L, XK_Control_R}) {
    keyboard.set(control, true);
    keyboard.set(XK_p, true);
    const KeysDown down = state.sample();
    EXPECT_TRUE(down.control);
    EXPECT_TRUE(down.p);
    EXPECT_FALSE(down.pause);
    keyboard.set(XK_p, false);
    keyboard.set(control, false);
    EXPECT_FALSE(state.sample().control);
  }
}

TEST_F(GlobalKeyStateX, AWaylandSessionHasNoGlobalKeyState) {
  test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  GlobalKeyState state(m_server.display());
  EXPECT_FALSE(state.available());
}

#endif

}  // namespace
}  // namespace tarvix::keys
