/*
 * Drives the client's windows against test servers and saves grabs of them as PNG files. Each test
 * sets up its server first, creates the form, brings a window into the wanted state through its
 * buttons, regions and timers, and only then grabs it. Dialogs are handled by callbacks registered
 * before the click that opens them, and a flag tells the test afterwards whether the picture was
 * saved. Without a folder in the environment the fixture skips every test.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "client/window/DestinationList.h"
#include "client/window/PictureBox.h"
#include "client/window/ProgressBarAnimation.h"
#include "client/window/TLanguageF.h"
#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "client/window/TViewF.h"
#include "platform/registry/Registry.h"
#include "tests/client/window/ClientFixture.h"
#include "tests/client/window/DiscoverySupport.h"

namespace tarvix::client {
namespace {

// Pictures of the client's windows for the documentation, written only when
// TARVIX_SCREENSHOTS names a folder (scripts/screenshots.sh does).
class Screenshots : public test::ClientFixture {
 protected:
  void SetUp() override {
    m_folder = qEnvironmentVariable("TARVIX_SCREENSHOTS");
    // GTEST_SKIP returns from SetUp and the test body is not run, so a skip creates no folder and
    // copies no languages.ini.
    if (m_folder.isEmpty())
      GTEST_SKIP() << "TARVIX_SCREENSHOTS is not set";
    // QPixmap::save creates no folders, so the whole path has to exist first; mkpath also succeeds
    // when it already does.
    QDir().mkpath(m_folder);
    test::WriteFile(m_programDir.filePath("languages.ini").toStdString(),
                    test::ReadFile(TARVIX_SHIPPED_LANGUAGES));
  }
  QString m_folder;
};

TEST_F(Screenshots, MainWindowScannerChoiceAndLanguages) {
  const QString& folder = m_folder;
  test::LoopbackServer server("Front desk", '.', "Tarvix Sample Scanner");
  // Has to come before create(): the form is expected to be connected as soon as it is shown.
  useServer(server.port());
  auto form = create();
  form->show();
  ASSERT_TRUE(form->state().RemoteConnected);
  ASSERT_TRUE(form->grab().save(folder + "/client-main.png"));

  TScanchF* choice = form->windows().ScanchF;
  // Stays false if the dialog never shows or the save fails, so the check after the click catches
  // both.
  bool chosen = false;
  test::WhenShown(choice, [&] {
    chosen = choice->grab().save(folder + "/client-scanner-choice.png");
    choice->Button2->click();
  });
  form->ToolButton5->click();
  ASSERT_TRUE(chosen);

  // The language dialog with its list open: the popup is a window of its own, so the
  // picture puts it under the box.
  TLanguageF* languages = form->windows().LanguageF;
  bool listed = false;
  test::WhenShown(languages, [&] {
    languages->ComboBox1->showPopup();
    QWidget* popup = languages->ComboBox1->view()->window();
    // If the list never appears, listed stays false, but the dialog is still closed below, so the
    // test can go on and fail.
    if (test::WaitUntil([&] { return popup->isVisible(); })) {
      const QPixmap dialog = languages->grab();
      const QPixmap list = popup->grab();
      // QRect::bottom() is the last row inside the box, so one more pixel gives the first row
      // under it: a box at y 40 and 24 high has bottom 63, and the list goes to y 64.
      const QPoint below = languages->ComboBox1->geometry().bottomLeft() + QPoint(0, 1);
      // Grows only when the list hangs out of the dialog: a dialog 200 high with a list of 180
      // from y 64 gives a picture 244 high.
      QPixmap picture(dialog.width(), std::max(dialog.height(), below.y() + list.height()));
      // A new QPixmap has undefined content, which would show wherever neither grab is drawn.
      picture.fill(languages->palette().color(QPalette::Window));
      QPainter painter(&picture);
      painter.drawPixmap(0, 0, dialog);
      painter.drawPixmap(below, list);
      painter.end();
      listed = picture.save(folder + "/client-language.png");
    }
    languages->ComboBox1->hidePopup();
    languages->close();
  });
  form->ToolButton15->click();
  ASSERT_TRUE(listed);
}

TEST_F(Screenshots, MainWindowAfterAScan) {
  const QString& folder = m_folder;
  // Its folder is the current one: the bare destination names land there.
  test::ScanningServer server("Front desk");
  useServer(server.port());
  {
    registry::Registry reg(registry::RootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles", true));
    reg.writeString("F0", "letter.jpg");
    reg.writeString("F1", "/home/scans/invoices/march.jpg");  // no such folder: red
  }
  auto form = create();
  form->show();
  ASSERT_TRUE(form->state().RemoteConnected);

  form->ToolButton6->click();
  ASSERT_TRUE(test::DriveRun(*form, [&] { return form->Image1->hasPicture(); }));
  form->NextGrid2CellClick(0, 0);
  form->NextGrid2->setCurrentCell(0, 0);
  // QRect's right and bottom are inclusive, so the first drag runs from 20,30 to 279,139 and the
  // second from 20,160 to 139,359. Two regions make two jobs, hence the two rows awaited below.
  for (const QRect r : {QRect(20, 30, 260, 110), QRect(20, 160, 120, 200)}) {
    form->regions().press(r.left(), r.top());
    form->regions().move(r.right(), r.bottom(), true);
    form->regions().release();
  }
  form->ToolButton7->click();
  ASSERT_TRUE(test::DriveRun(*form, [&] { return form->NextGrid1->rowCount() == 2; }));
  form->progress().stop();
  // One more step after the stop, then a wait for the threads, so that the grab shows the window
  // at rest.
  test::AnimationStep(*form);
  ASSERT_TRUE(test::WaitUntil([&] { return form->progress().threads() == 0; }));
  ASSERT_TRUE(form->grab().save(folder + "/client-after-scan.png"));
}

TEST_F(Screenshots, PictureWindow) {
  const QString& folder = m_folder;
  test::ScanningServer server("Front desk");
  useServer(server.port());
  auto form = create();
  form->show();
  ASSERT_TRUE(form->state().RemoteConnected);
  form->ToolButton6->click();
  ASSERT_TRUE(test::DriveRun(*form, [&] { return form->Image1->hasPicture(); }));
  // The colour and grey swatches and the top of the colour field, at 100 dpi.
  form->regions().press(15, 25);
  form->regions().move(285, 250, true);
  form->regions().release();
  form->ComboBox2->setCurrentIndex(2);
  form->destinations().setCurrent("chart.jpg");
  form->ToolButton7->click();
  ASSERT_TRUE(test::DriveRun(*form, [&] { return form->NextGrid1->rowCount() == 1; }));
  form->progress().stop();
  test::AnimationStep(*form);
  ASSERT_TRUE(test::WaitUntil([&] { return form->progress().threads() == 0; }));

  // A click on the saved picture opens it.
  QTableWidget* grid = form->NextGrid1;
  // Item views take mouse events on their viewport, and visualRect() is in the viewport's
  // coordinates.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(0, 0)).center());
  TViewF* view = form->windows().ViewF;
  ASSERT_TRUE(view->isVisible()) << m_boxes.texts().join("|").toStdString();
  ASSERT_TRUE(view->grab().save(folder + "/client-picture.png"));
}

// Two built servers on a network of namespaces of the test's own, found by the real
// broadcast.
TEST_F(Screenshots, DiscoveryWithTwoServers) {
  const QString& folder = m_folder;
  if (!test::NetNamespace::available())
    GTEST_SKIP() << "needs root and ip netns";

  test::BridgedNetwork network;
  const test::NetNamespace* frontDeskHost = network.addHost("10.231.15.20");
  const test::NetNamespace* backOfficeHost = network.addHost("10.231.15.31");
  ASSERT_TRUE(network.ok() && frontDeskHost && backOfficeHost);
  // Entered before the form is created, so that its sockets belong to the client's side of the
  // network. Being declared after the network, it is also left before the network is taken down.
  test::InsideNamespace inside(network.client());
  ASSERT_TRUE(inside.ok());
  test::ServerProgram frontDesk(*frontDeskHost, "Front desk");
  ASSERT_TRUE(frontDesk.waitUntilServing("10.231.15.20")) << frontDesk.errors();
  test::ServerProgram backOffice(*backOfficeHost, "Back office");
  ASSERT_TRUE(backOffice.waitUntilServing("10.231.15.31")) << backOffice.errors();

  m_discovery = {};
  auto form = create();
  form->show();  // every window gets its texts
  TSearchF* search = form->windows().SearchF;
  search->show();
  ASSERT_TRUE(test::SearchUntilRows(*search, 2));
  // Steps the progress bar by hand, so the picture shows it partly filled without waiting for the
  // timer.
  for (int step = 0; step < 6; ++step)
    search->Timer2Timer();
  ASSERT_TRUE(search->grab().save(folder + "/client-search.png"));
  search->hide();
  frontDesk.askToEnd();
  backOffice.askToEnd();
}

}  // namespace
}  // namespace tarvix::client
