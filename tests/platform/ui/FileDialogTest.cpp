/*
 * Tests the save dialog in both of its forms: answered by a ScriptedFileDialogs object, and as a
 * real modal QFileDialog. A scripted object takes over the calls for as long as it lives, hands
 * out its answers in the order they were queued and records the requests. Both forms return the
 * path, or std::nullopt for a cancel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/ui/FileDialog.h"
#include "tests/support/TestSupport.h"

namespace tarvix::ui {
namespace {

SaveDialogRequest JpegRequest(const QString& fileName = {}) {
  return {fileName, "jpg", "Jpeg (*.jpg)", {}};
}

TEST(FileDialog, ATestAnswersWithAPathOrACancel) {
  ScriptedFileDialogs dialogs;
  dialogs.answer("/scans/page");
  dialogs.cancel();
  dialogs.answer("/scans/old.jpeg");
  EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest()), "/scans/page.jpg");
  EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest("/scans/page.jpg")), std::nullopt);
  EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest()), "/scans/old.jpeg");
  // With the three answers used up, a further call counts as a cancel, yet its request is still
  // recorded, hence the 4 below.
  EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest()), std::nullopt);  // none left
  ASSERT_EQ(dialogs.requests().size(), 4u);
  EXPECT_EQ(dialogs.requests()[1].fileName, "/scans/page.jpg");
  EXPECT_EQ(dialogs.requests()[1].filter, "Jpeg (*.jpg)");
}

TEST(FileDialog, InnerHandlerGivesWayToTheOuterOne) {
  ScriptedFileDialogs outer;
  outer.answer("/a.jpg");
  {
    ScriptedFileDialogs inner;
    inner.answer("/b.jpg");
    // The answer queued in outer must stay unused while inner exists, so that it is still there
    // after the block.
    EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest()), "/b.jpg");
  }
  EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest()), "/a.jpg");
}

TEST(FileDialog, TheDefaultSuffixGoesOnlyOnANameWithoutOne) {
  struct Case {
    QString path, suffix, result;
  };
  // Only a dot in the last path component counts as a suffix, so "/scan.d/page" still gets one. A
  // path ending in a slash has no name to extend, and an empty suffix must not leave a trailing
  // dot.
  const Case cases[] = {
      {"/scans/page", "jpg", "/scans/page.jpg"},
      {"/scans/page.jpg", "jpg", "/scans/page.jpg"},
      {"/scans/page.png", "jpg", "/scans/page.png"},
      {"/scan.d/page", "jpg", "/scan.d/page.jpg"},
      {"page", "jpg", "page.jpg"},
      {"/scans/page", "", "/scans/page"},
      {"/scans/", "jpg", "/scans/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithDefaultSuffix(c.path, c.suffix), c.result) << c.path.toStdString();
}

// Without a handler the user answers a real dialog: it starts at the name given and takes
// an existing file without asking.
TEST(FileDialog, WithoutHandlerAModalSaveDialogIsShown) {
  QTemporaryDir dir;
  const QString existing = dir.filePath("page.jpg");
  test::WriteFile(existing.toStdString(), "old picture");
  QString startedWith;
  // Queued before the call because getSaveFileName blocks until the dialog closes.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    startedWith = dialog->selectedFiles().value(0);
    // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
    // QFileDialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest(existing)), existing);
  EXPECT_EQ(startedWith, existing);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
      static_cast<QDialog*>(dialog)->reject();
  });
  EXPECT_EQ(FileDialog::getSaveFileName(nullptr, JpegRequest(existing)), std::nullopt);
}

}  // namespace
}  // namespace tarvix::ui
