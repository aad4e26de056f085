/*
 * Checks that LinkLabel looks like a link and opens its address on a left click, with
 * RecordedUrlOpens collecting the opened addresses for comparison.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "platform/ui/LinkLabel.h"

namespace tarvix::ui {
namespace {

TEST(LinkLabel, ShowsTheAddressAsALink) {
  LinkLabel label(QUrl("https://tarvix.example.org/"));
  EXPECT_EQ(label.text(), "https://tarvix.example.org/");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

TEST(LinkLabel, ALeftClickOpensTheAddress) {
  RecordedUrlOpens opens;
  QWidget window;
  window.resize(300, 40);
  // The window is the parent and deletes the label.
  auto* label = new LinkLabel(QUrl("https://tarvix.example.org/"), &window);
  label->setGeometry(0, 0, 300, 20);
  window.show();

  QTest::mouseClick(label, Qt::RightButton);
  EXPECT_TRUE(opens.urls().isEmpty());
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_EQ(opens.urls(), QList<QUrl>{QUrl("https://tarvix.example.org/")});
  // A press that is released outside the label opens nothing.
  QTest::mousePress(label, Qt::LeftButton);
  // The position is relative to the label, so -5, -5 lies beyond its top left corner. The count
  // stays at 1 from the earlier click.
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(opens.urls().size(), 1);
}

}  // namespace
}  // namespace tarvix::ui
