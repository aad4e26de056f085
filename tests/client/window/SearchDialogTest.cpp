// The discovery dialog against scripted servers on loopback: the requests it sends, the
// replies it lists, Select and Cancel in the scanner choice, and a search that cannot run.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <optional>
#include <string>
#include <vector>

#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "common/Protocol.h"
#include "platform/net/Socket.h"
#include "tests/client/window/ClientFixture.h"
#include "tests/client/window/DiscoverySupport.h"

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;
using test::Rows;
using test::SearchRows;
using test::WaitForRows;

std::string Reply(const std::string& text) {
  return protocol::BuildDiscoveryReply(text);
}

// Sends bytes to the dialog's listener from a socket bound to `from` (127.0.0.0/8 is all
// this machine's), so each sender address stands for a server of its own.
void Answer(const TSearchF& search, const std::string& from, const std::string& bytes) {
  ASSERT_NE(search.listenerPort(), 0);
  netio::UdpSocket server(from, 0);
  ASSERT_TRUE(server.sendTo(bytes, "127.0.0.1", search.listenerPort()));
}

// Lets queued work run, such as a message a handler has queued.
void Settle() {
  QCoreApplication::processEvents();
}

// The servers' side is scripted: the dialog's requests arrive at one socket on loopback.
class SearchDialogTest : public test::ClientFixture {
 protected:
  SearchDialogTest() { m_discovery.requestPort = m_requests.port(); }

  // True when the next datagram at the servers' side is exactly a request.
  ::testing::AssertionResult requested() {
    const std::optional<netio::Datagram> got = m_requests.receiveFrom(5s);
    if (!got)
      return ::testing::AssertionFailure() << "no request";
    if (got->bytes != protocol::BuildDiscoveryRequest())
      return ::testing::AssertionFailure() << got->bytes.size() << " bytes that are no request";
    return ::testing::AssertionSuccess();
  }
  bool nothingRequested() { return !m_requests.receiveFrom(0ms); }

  netio::UdpSocket m_requests{"127.0.0.1", 0};
};

TEST_F(SearchDialogTest, AnOpeningSearchesAtOnceAndAgainAtEachResendUntilItIsHidden) {
  auto form = create();
  TSearchF& search = *form->windows().SearchF;
  search.show();
  EXPECT_FALSE(search.Button1->isEnabled());
  EXPECT_EQ(search.NextGrid1->rowCount(), 0);
  EXPECT_NE(search.listenerPort(), 0);
  EXPECT_TRUE(requested());
  EXPECT_TRUE(nothingRequested());
  EXPECT_EQ(search.QProgressBar1->value(), 0);
  EXPECT_TRUE(search.Timer1->isActive());
  EXPECT_EQ(search.Timer1->interval(), 5000);
  EXPECT_TRUE(search.Timer2->isActive());
  EXPECT_EQ(search.Timer2->interval(), 800);

  search.Timer1Timer();
  EXPECT_TRUE(requested());

  std::vector<int> steps;
  for (int i = 0; i < 17; ++i) {
    search.Timer2Timer();
    steps.push_back(search.QProgressBar1->value());
  }
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2}));

  search.hide();
  EXPECT_FALSE(search.Timer1->isActive());
  EXPECT_FALSE(search.Timer2->isActive());
  EXPECT_EQ(search.listenerPort(), 0);
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(SearchDialogTest, OnlyRepliesAreListedWithAtMost97BytesOfText) {
  auto form = create();
  TSearchF& search = *form->windows().SearchF;
  search.show();
  const std::string header(protocol::DiscoveryReplyHeader, 4);
  Answer(search, "127.0.0.2", protocol::BuildDiscoveryRequest() + "Office  (Flatbed)");
  Answer(search, "127.0.0.3", header.substr(0, 3));
  Answer(search, "127.0.0.4", std::string("\x98\x10\x70\x60", 4) + "Office  (Flatbed)");
  Answer(search, "127.0.0.5", header);
  Answer(search, "127.0.0.6", Reply(std::string(97, 'a') + "bcd"));
  // The one that was refused above is listed once it answers as a server does.
  Answer(search, "127.0.0.2", Reply("Office  (Flatbed)"));
  ASSERT_TRUE(WaitForRows(search, 3));
  EXPECT_EQ(Rows(search), (SearchRows{{"127.0.0.5", ""},
                                      {"127.0.0.6", QString(97, 'a')},
                                      {"127.0.0.2", "Office  (Flatbed)"}}));
  search.hide();
}

TEST_F(SearchDialogTest, EachServerHasOneRowHoweverOftenItAnswers) {
  auto form = create();
  TSearchF& search = *form->windows().SearchF;
  search.show();
  // A server that answers every request; the first answer's text stays.
  ASSERT_TRUE(requested());
  Answer(search, "127.0.0.2", Reply("Office  (Flatbed)"));
  for (int resend = 0; resend < 3; ++resend) {
    search.Timer1Timer();
    ASSERT_TRUE(requested());
    Answer(search, "127.0.0.2", Reply("Office again  (Flatbed)"));
  }
  // Whole addresses: neither is taken for the other.
  Answer(search, "127.0.0.10", Reply("Ten"));
  Answer(search, "127.0.0.1", Reply("One"));
  Answer(search, "127.0.0.10", Reply("Ten"));
  // Datagrams are read in order, so once the last is listed the ones before are handled.
  Answer(search, "127.0.0.3", Reply("Last"));
  ASSERT_TRUE(WaitForRows(search, 4));
  EXPECT_EQ(Rows(search), (SearchRows{{"127.0.0.2", "Office  (Flatbed)"},
                                      {"127.0.0.10", "Ten"},
                                      {"127.0.0.1", "One"},
                                      {"127.0.0.3", "Last"}}));
  // Repeated answers do not move the selection from the first row.
  EXPECT_EQ(search.NextGrid1->currentRow(), 0);
  search.hide();
}

TEST_F(SearchDialogTest, TheListStopsGrowingAtItsLimit) {
  auto form = create();
  TSearchF& search = *form->windows().SearchF;
  search.show();
  for (int i = 0; i < kMaxListedServers + 10; ++i)
    search.IdUDPServer1UDPRead(
        Reply("Server"), "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  EXPECT_EQ(search.NextGrid1->rowCount(), kMaxListedServers);
  EXPECT_EQ(search.NextGrid1->item(kMaxListedServers - 1, 0)->text(), "10.0.1.6");
  search.hide();
}

TEST_F(SearchDialogTest, SelectWritesTheChosenAddressIntoTheScannerChoice) {
  test::LoopbackServer server("Front desk");
  m_options.commandPort = server.port();
  auto form = create();
  TScanchF* choice = form->windows().ScanchF;
  TSearchF* search = form->windows().SearchF;
  bool chosen = false;
  test::WhenShown(choice, [&] {
    // A click on the second row picks that server.
    test::WhenShown(search, [&] {
      EXPECT_FALSE(search->Button1->isEnabled());
      Answer(*search, "127.0.0.1", Reply("Front desk  (Flatbed)"));
      EXPECT_TRUE(WaitForRows(*search, 1));
      EXPECT_TRUE(search->Button1->isEnabled());
      EXPECT_EQ(search->NextGrid1->currentRow(), 0);
      Answer(*search, "127.0.0.2", Reply("Back office  (Flatbed)"));
      if (WaitForRows(*search, 2)) {
        const QRect second = search->NextGrid1->visualItemRect(search->NextGrid1->item(1, 0));
        QTest::mouseClick(search->NextGrid1->viewport(), Qt::LeftButton, {}, second.center());
      }
      search->Timer2Timer();
      search->Timer2Timer();
      search->Button1->click();
    });
    choice->ToolButton2->click();
    EXPECT_EQ(choice->Edit2->text(), "127.0.0.2");

    // The next opening starts afresh; Select without a click takes the first row, before
    // either server has answered again.
    test::WhenShown(search, [&] {
      EXPECT_EQ(search->NextGrid1->rowCount(), 0);
      EXPECT_EQ(search->QProgressBar1->value(), 0);
      EXPECT_FALSE(search->Button1->isEnabled());
      Answer(*search, "127.0.0.1", Reply("Front desk  (Flatbed)"));
      Answer(*search, "127.0.0.2", Reply("Back office  (Flatbed)"));
      EXPECT_TRUE(WaitForRows(*search, 2));
      search->Button1->click();
    });
    choice->ToolButton2->click();
    EXPECT_EQ(choice->Edit2->text(), "127.0.0.1");
    chosen = true;
    choice->Button1->click();
  });
  form->ToolButton5->click();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(m_boxes.texts().isEmpty());
  EXPECT_EQ(setting("Remote"), "127.0.0.1");
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Front desk (Flatbed)");
}

TEST_F(SearchDialogTest, CancelLeavesTheAddressBoxAsItWas) {
  auto form = create();
  form->IdTCPClient1.host = "192.0.2.7";
  TScanchF* choice = form->windows().ScanchF;
  TSearchF* search = form->windows().SearchF;
  test::WhenShown(choice, [&] {
    test::WhenShown(search, [&] {
      Answer(*search, "127.0.0.2", Reply("Office  (Flatbed)"));
      EXPECT_TRUE(WaitForRows(*search, 1));
      search->Button2->click();
    });
    choice->ToolButton2->click();
    EXPECT_EQ(choice->Edit2->text(), "192.0.2.7");
    choice->Button2->click();
  });
  form->ToolButton5->click();
  EXPECT_FALSE(search->isVisible());
  EXPECT_EQ(search->listenerPort(), 0);
}

TEST_F(SearchDialogTest, APortThatIsTakenIsSaidOnceAndTheSearchKeepsTrying) {
  std::optional<netio::UdpSocket> squatter(std::in_place, "0.0.0.0", 0);
  const std::uint16_t port = squatter->port();
  m_discovery.replyPort = port;
  auto form = create();
  TSearchF& search = *form->windows().SearchF;
  search.show();
  ASSERT_TRUE(test::WaitUntil([&] { return !m_boxes.boxes().empty(); }));
  const QString text = m_boxes.texts().value(0);
  EXPECT_TRUE(text.contains(QString("UDP port %1: Address already in use.").arg(port)))
      << text.toStdString();
  EXPECT_TRUE(text.contains("Another program is using that port")) << text.toStdString();
  EXPECT_EQ(m_boxes.boxes()[0].kind, ui::MessageKind::Warning);
  // Without a listener nobody would hear the answers: nothing is sent.
  EXPECT_TRUE(nothingRequested());

  for (int resend = 0; resend < 3; ++resend) {
    search.Timer1Timer();
    Settle();
  }
  EXPECT_EQ(m_boxes.texts().size(), 1);
  EXPECT_TRUE(nothingRequested());
  EXPECT_TRUE(search.Timer1->isActive());

  // Once the port is free, the next resend takes it and the search goes on.
  squatter.reset();
  search.Timer1Timer();
  EXPECT_EQ(search.listenerPort(), port);
  EXPECT_TRUE(requested());
  Answer(search, "127.0.0.2", Reply("Office  (Flatbed)"));
  EXPECT_TRUE(WaitForRows(search, 1));
  search.hide();

  // Said once per opening: the next one says it again.
  squatter.emplace("0.0.0.0", port);
  search.show();
  EXPECT_TRUE(test::WaitUntil([&] { return m_boxes.boxes().size() == 2; }));
  search.hide();
}

TEST_F(SearchDialogTest, ABroadcastWithoutARouteIsSaidOnceAndSentOnceThereIsOne) {
  if (!test::NetNamespace::available())
    GTEST_SKIP() << "needs root and ip netns";
  test::NetNamespace unrouted;  // loopback only, no default route
  ASSERT_TRUE(unrouted.ok());
  test::InsideNamespace inside(unrouted);
  ASSERT_TRUE(inside.ok());
  netio::UdpSocket servers("0.0.0.0", 0);  // made inside, as the dialog's sockets are
  m_discovery = {"255.255.255.255", servers.port(), 0};
  auto form = create();
  TSearchF& search = *form->windows().SearchF;
  search.show();
  ASSERT_TRUE(test::WaitUntil([&] { return !m_boxes.boxes().empty(); }));
  const QString text = m_boxes.texts().value(0);
  EXPECT_TRUE(text.contains(
      QString("sent to 255.255.255.255, UDP port %1: Network is unreachable.").arg(servers.port())))
      << text.toStdString();
  EXPECT_TRUE(text.contains("default route")) << text.toStdString();

  for (int resend = 0; resend < 3; ++resend) {
    search.Timer1Timer();
    Settle();
  }
  EXPECT_EQ(m_boxes.texts().size(), 1);

  ASSERT_EQ(unrouted.exec("ip route add default dev lo src 127.0.0.1"), 0);
  search.Timer1Timer();
  const std::optional<netio::Datagram> request = servers.receiveFrom(5s);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->bytes, protocol::BuildDiscoveryRequest());
  netio::UdpSocket reply;
  ASSERT_TRUE(reply.sendTo(Reply("Office  (Flatbed)"), "127.0.0.1", search.listenerPort()));
  EXPECT_TRUE(WaitForRows(search, 1));
  EXPECT_EQ(m_boxes.texts().size(), 1);
  search.hide();
}

}  // namespace
}  // namespace tarvix::client
