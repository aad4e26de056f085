#include <gtest/gtest.h>

#include "server/window/TForm1.h"
#include "tests/support/TestSupport.h"

namespace tarvix::server {
namespace {

TEST(TForm1, ShowingSetsTheCaption) {
  TForm1 window;
  EXPECT_EQ(window.objectName(), "Form1");
  EXPECT_TRUE(window.windowTitle().isEmpty());
  window.show();
  EXPECT_EQ(window.windowTitle(), "Tarvix Server v3.0");
}

TEST(TForm1, AppMessageRestoresAndActivatesTheWindow) {
  TForm1 window;
  window.showMinimized();
  ASSERT_TRUE(test::WaitUntil([&] { return window.isMinimized(); }));
  window.AppMessage();
  EXPECT_TRUE(test::WaitUntil([&] { return !window.isMinimized() && window.isActiveWindow(); }));
  EXPECT_EQ(window.windowTitle(), "Tarvix Server v3.0");
}

}  // namespace
}  // namespace tarvix::server
