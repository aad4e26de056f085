// The hotkeys of the main window under a private X server, pressed with XTest while the
// window itself stays on the offscreen platform.

#include <gtest/gtest.h>

#include <QTimer>

#include "tests/client/window/ClientFixture.h"

#ifdef TARVIX_HAVE_XTEST
#include "tests/support/XServer.h"  // last: Xlib's macros

namespace tarvix::client {
namespace {

class HotkeysTest : public test::ClientFixture {
 protected:
  void SetUp() override {
    if (m_server.display().empty())
      GTEST_SKIP() << "Xvfb is not available";
    m_options.hotkeys = true;
    m_options.keyDisplay = m_server.display();
  }
  // Two samples of the key state with a poll after them, as the timers would run them.
  void press(KeySym key) {
    m_keyboard->set(key, true);
    m_form->sampleHotkeys();
    m_keyboard->set(key, false);
    m_form->sampleHotkeys();
  }

  test::XvfbServer m_server;
  test::ScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
  test::ScopedEnv m_session{"XDG_SESSION_TYPE", nullptr};
  std::unique_ptr<test::Keyboard> m_keyboard;
  std::unique_ptr<TScanF> m_form;
};

TEST_F(HotkeysTest, PauseRunsTheFullPageJobCtrlPAScanPAloneNothing) {
  m_form = create();  // remote, not connected, no destination
  m_keyboard = std::make_unique<test::Keyboard>(m_server.display());
  ASSERT_TRUE(m_keyboard->ok());
  ASSERT_NE(m_form->KeySampler, nullptr);
  EXPECT_EQ(m_form->KeySampler->interval(), 50);
  EXPECT_TRUE(m_form->Timer4->isActive());
  EXPECT_EQ(m_form->Timer4->interval(), 1000);

  // A press between two polls, shorter than a second, is seen at the next poll.
  press(XK_Pause);
  m_form->Timer4Timer();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Select a scanner!!"});  // the full page job refused
  m_form->Timer4Timer();
  EXPECT_EQ(m_boxes.texts().size(), 1);  // read once

  m_boxes.clear();
  m_keyboard->set(XK_Control_R, true);
  press(XK_p);
  m_keyboard->set(XK_Control_R, false);
  m_form->sampleHotkeys();
  m_form->Timer4Timer();
  EXPECT_EQ(m_boxes.texts(), QStringList{"Select a file name"});  // the scan's own check

  m_boxes.clear();
  press(XK_p);
  m_form->Timer4Timer();
  EXPECT_TRUE(m_boxes.texts().isEmpty());

  // Held across polls: once per poll.
  m_keyboard->set(XK_Pause, true);
  for (int poll = 0; poll < 3; ++poll) {
    m_form->sampleHotkeys();
    m_form->Timer4Timer();
  }
  m_keyboard->set(XK_Pause, false);
  EXPECT_EQ(m_boxes.texts().size(), 3);
}

TEST_F(HotkeysTest, TheClosedWindowStopsPolling) {
  m_form = create();
  m_form->close();
  EXPECT_FALSE(m_form->Timer4->isActive());
  EXPECT_FALSE(m_form->KeySampler->isActive());
}

}  // namespace
}  // namespace tarvix::client

#endif
