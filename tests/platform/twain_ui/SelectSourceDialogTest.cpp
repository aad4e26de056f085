/*
 * Drives the source selection dialog as a user would, first directly and then through a
 * TTwainManager. Showing the dialog blocks the test, so each answer is queued with AnswerDialog
 * before the call that opens it. The result is the index of the chosen row, or -1 without a
 * choice.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "platform/twain_ui/SelectSourceDialog.h"
#include "tests/support/FakeTwain.h"

namespace tarvix::twain_ui {
namespace {

std::vector<twain::TTwainIdentity> Sources() {
  twain::TTwainIdentity a, b;
  a.ProductName = "Flatbed";
  a.ProductFamily = "Virtual";
  b.ProductName = "Feeder";
  return {a, b};
}

// Answers the modal dialog once it is shown: picks a row and presses a button.
void AnswerDialog(int row, const char* button) {
  // The zero timer fires once an event loop runs, which here is the dialog's own. By then
  // AnswerDialog has returned, so row and button are captured by value.
  QTimer::singleShot(0, [row, button] {
    auto* dialog = qobject_cast<SelectSourceDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>("SourceList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Flatbed (Virtual)");
    EXPECT_EQ(list->item(1)->text(), "Feeder");
    list->setCurrentRow(row);
    dialog->findChild<QPushButton*>(button)->click();
  });
}

TEST(SelectSourceDialog, OkGivesTheRowCancelGivesMinusOne) {
  AnswerDialog(1, "OkButton");
  EXPECT_EQ(ShowSelectSourceDialog(Sources(), nullptr), 1);
  AnswerDialog(1, "CancelButton");
  EXPECT_EQ(ShowSelectSourceDialog(Sources(), nullptr), -1);
  // No answer is queued here, so an empty list has to return without waiting for a user.
  EXPECT_EQ(ShowSelectSourceDialog({}, nullptr), -1);
}

TEST(SelectSourceDialog, InstalledAsTheManagersDialog) {
  auto driver = std::make_shared<test::FakeDriver>();
  // Each maker keeps its own copy of id, because the loop variable is gone when the maker runs.
  for (const auto& id : Sources())
    driver->makers.push_back([id] {
      auto device = std::make_unique<test::FakeDevice>();
      device->id = id;
      return device;
    });
  twain::TTwainManager manager({driver});
  manager.setSourceManagerLoaded(true);
  InstallSelectSourceDialog(manager, nullptr);
  AnswerDialog(0, "OkButton");
  EXPECT_EQ(manager.selectSource(), 0);
}

}  // namespace
}  // namespace tarvix::twain_ui
