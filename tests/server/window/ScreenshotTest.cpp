#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTcpSocket>
#include <QToolButton>

#include "tests/server/window/WindowFixture.h"

namespace tarvix::server {
namespace {

// Pictures of the window for the documentation, written only when TARVIX_SCREENSHOTS
// names a folder (scripts/screenshots.sh does).
class Screenshots : public test::WindowFixture {};

TEST_F(Screenshots, StoppedAndServing) {
  const QString folder = qEnvironmentVariable("TARVIX_SCREENSHOTS");
  if (folder.isEmpty())
    GTEST_SKIP() << "TARVIX_SCREENSHOTS is not set";
  QDir().mkpath(folder);

  addSource("flatbed", "Tarvix Sample Scanner");
  setSetting("Scanner", "Tarvix Sample Scanner");
  setSetting("Description", "Front desk");
  setSetting("WebPort", "80");
  auto form = create();
  form->show();
  ASSERT_TRUE(form->grab().save(folder + "/server-stopped.png"));

  form->ToolButton3->click();
  ASSERT_TRUE(test::WaitUntil([&] { return form->NetThread()->tcpPort() != 0; }));
  // A client asks for the scanner's parameters over loopback, as a real one would.
  QTcpSocket client;
  client.connectToHost("127.0.0.1", form->NetThread()->tcpPort());
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("GETPAR\r\n");
  ASSERT_TRUE(client.waitForReadyRead(5000));
  ASSERT_TRUE(test::WaitUntil([&] { return form->logLines().last().contains("127.0.0.1"); }));
  ASSERT_TRUE(form->grab().save(folder + "/server-serving.png"));
}

}  // namespace
}  // namespace tarvix::server
