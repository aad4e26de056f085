/*
 * Checks a TScanF built directly, without the fixture: its names, and how AppMessage() brings it
 * back when minimised.
 */
#include <gtest/gtest.h>

#include "client/window/TScanF.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

TEST(TScanF, IsTheTarvixWindow) {
  TScanF window;
  EXPECT_EQ(window.windowTitle(), "Tarvix");
  EXPECT_EQ(window.objectName(), "ScanF");
}

TEST(TScanF, AppMessageRestoresAndActivatesTheWindow) {
  TScanF window;
  window.showMinimized();
  // Without this wait, AppMessage() might run before the window is minimised and have nothing to
  // restore.
  ASSERT_TRUE(test::WaitUntil([&] { return window.isMinimized(); }));
  window.AppMessage();
  EXPECT_TRUE(test::WaitUntil([&] { return !window.isMinimized() && window.isActiveWindow(); }));
  window.AppMessage();  // the activation may come more than once
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tarvix::client
