/*
 * Checks that the Pause, Control and P keys can be read from an X server whichever window has the
 * focus. The first test needs no server; the others are built only with TARVIX_HAVE_XTEST and use
 * an Xvfb server, where a test keyboard presses and releases keys between samples.
 */
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/keys/GlobalKeyState.h"
#include "tests/support/TestSupport.h"

#ifdef TARVIX_HAVE_XTEST
#include "tests/support/XServer.h"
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

class GlobalKeyStateX : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are built before SetUp() runs, so an empty display name already tells that no
    // server came up. The test is then skipped, not failed.
    if (m_server.display().empty())
      GTEST_SKIP() << "Xvfb is not available";
  }
  test::XvfbServer m_server;
  test::ScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
  test::ScopedEnv m_session{"XDG_SESSION_TYPE", nullptr};
};

TEST_F(GlobalKeyStateX, SeesKeysPressedInAnyWindow) {
  GlobalKeyState state(m_server.display());
  ASSERT_TRUE(state.available());
  test::Keyboard keyboard(m_server.display());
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
    // Both keys are released before the next round; otherwise the left Control key would still
    // count while the right one is tested.
    keyboard.set(XK_p, false);
    keyboard.set(control, false);
    EXPECT_FALSE(state.sample().control);
  }
}

TEST_F(GlobalKeyStateX, AWaylandSessionHasNoGlobalKeyState) {
  test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  GlobalKeyState state(m_server.display());
  // The X server can be reached here, so WAYLAND_DISPLAY alone makes the state unavailable.
  EXPECT_FALSE(state.available());
}

#endif

}  // namespace
}  // namespace tarvix::keys
