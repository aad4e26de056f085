/*
 * Tests message boxes with a recording handler and with real modal windows, and the helpers built
 * around them. While a RecordedMessageBoxes object lives, it answers the calls and keeps their
 * text and kind; the innermost one is in charge. Without one, the call blocks on a QMessageBox, so
 * the test queues a click beforehand. BringToFront is tested on real windows.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "platform/ui/MessageBox.h"
#include "tests/support/TestSupport.h"

namespace tarvix::ui {
namespace {

TEST(MessageBox, HandlerAnswersAndRecords) {
  RecordedMessageBoxes boxes(MessageAnswer::No);
  // The preset No applies to questions only: an information box still answers Ok.
  EXPECT_EQ(MessageBox::show(nullptr, "Select a scanner!!"), MessageAnswer::Ok);
  EXPECT_EQ(MessageBox::show(nullptr, "Overwrite?", MessageKind::Question), MessageAnswer::No);
  ASSERT_EQ(boxes.boxes().size(), 2u);
  EXPECT_EQ(boxes.texts(), (QStringList{"Select a scanner!!", "Overwrite?"}));
  EXPECT_EQ(boxes.boxes()[0].kind, MessageKind::Information);
  EXPECT_EQ(boxes.boxes()[1].kind, MessageKind::Question);
}

TEST(MessageBox, InnerHandlerGivesWayToTheOuterOne) {
  RecordedMessageBoxes outer;
  {
    RecordedMessageBoxes inner;
    MessageBox::show(nullptr, "inner");
    EXPECT_EQ(inner.texts(), QStringList{"inner"});
  }
  MessageBox::show(nullptr, "outer");
  EXPECT_EQ(outer.texts(), QStringList{"outer"});
}

TEST(MessageBox, StandardErrorBoxShowsTheExceptionsMessage) {
  RecordedMessageBoxes boxes;
  ShowErrorBox(nullptr, std::runtime_error("Not a JPEG file: starts with 0x42 0x4d"));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Not a JPEG file: starts with 0x42 0x4d");
  EXPECT_EQ(boxes.boxes()[0].kind, MessageKind::Error);
}

TEST(MessageBox, RunGuardedStopsTheWorkAtTheException) {
  RecordedMessageBoxes boxes;
  bool after = false;
  EXPECT_FALSE(RunGuarded(nullptr, [&] {
    throw std::invalid_argument("Cannot open pv.jpg");
    after = true;
  }));
  EXPECT_FALSE(after);
  // An int carries no message and is not a std::exception, so the box falls back to "Unknown
  // error".
  EXPECT_FALSE(RunGuarded(nullptr, [] { throw 42; }));
  EXPECT_TRUE(RunGuarded(nullptr, [&] { after = true; }));
  EXPECT_TRUE(after);
  // Three calls leave two texts: work that succeeds shows no box.
  EXPECT_EQ(boxes.texts(), (QStringList{"Cannot open pv.jpg", "Unknown error"}));
}

TEST(MessageBox, WithoutHandlerAModalBoxWithTheApplicationTitleIsShown) {
  SetApplicationTitle("TarvixServer v3.0");
  struct Seen {
    QString title, text;
    bool hasNo = false;
  };
  // Reads the open box and presses its default button, as a user would.
  auto answer = [](Seen* seen, QMessageBox::StandardButton button) {
    // The pointer and the button are copied into the timer's lambda, since answer has returned
    // when it runs. The Seen object itself must outlive the show call.
    QTimer::singleShot(0, [=] {
      // The timer may fire before the box has become the active modal widget, so wait for it
      // instead of looking once.
      test::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; });
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->hasNo = box->button(QMessageBox::No) != nullptr;
      box->button(button)->click();
    });
  };
  Seen plain, question;
  answer(&plain, QMessageBox::Ok);
  EXPECT_EQ(MessageBox::show(nullptr, "TWAIN is not installed!"), MessageAnswer::Ok);
  EXPECT_EQ(plain.title, "TarvixServer v3.0");
  EXPECT_EQ(plain.text, "TWAIN is not installed!");
  EXPECT_FALSE(plain.hasNo);

  answer(&question, QMessageBox::No);
  EXPECT_EQ(MessageBox::show(nullptr, "Go on?", MessageKind::Question), MessageAnswer::No);
  EXPECT_TRUE(question.hasNo);
}

TEST(BringToFront, RestoresAMinimisedWindowAndActivatesIt) {
  QWidget window;
  window.showMinimized();
  // The window system may apply the change of state later, so the test polls for it. Without this
  // wait, BringToFront could run on a window that is not minimised yet.
  ASSERT_TRUE(test::WaitUntil([&] { return window.isMinimized(); }));
  BringToFront(&window);
  EXPECT_TRUE(test::WaitUntil([&] { return !window.isMinimized() && window.isActiveWindow(); }));
  EXPECT_TRUE(window.isVisible());
  BringToFront(&window);  // again: no change
  EXPECT_FALSE(window.isMinimized());

  // A window that was never shown must become visible too.
  QWidget hidden;
  BringToFront(&hidden);
  EXPECT_TRUE(hidden.isVisible());
}

}  // namespace
}  // namespace tarvix::ui
