// The discovery dialog on a network of its own: the client's namespace and two built
// servers, each in a namespace joined to the client's by a bridge, on the real broadcast
// address and ports. The test's main thread moves into the client's namespace, so the
// dialog's sockets (made on the main thread, its listener's thread started from there)
// and the scanner choice's GETPAR belong to it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <optional>

#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "tests/client/window/ClientFixture.h"
#include "tests/client/window/DiscoverySupport.h"

namespace tarvix::client {
namespace {

using test::Rows;
using test::SearchRows;

constexpr const char* kBackOffice = "10.231.15.3";
constexpr const char* kFrontDesk = "10.231.15.2";

class SearchNetworkTest : public test::ClientFixture {
 protected:
  void SetUp() override {
    if (!test::NetNamespace::available())
      GTEST_SKIP() << "needs root and ip netns";
    m_network.emplace();
    ASSERT_TRUE(m_network->ok());
    m_discovery = {};  // 255.255.255.255, 395 and 396, as the program has them
    m_options.commandPort = protocol::CommandPort;
  }

  std::optional<test::BridgedNetwork> m_network;
};

TEST_F(SearchNetworkTest, TwoServersAreListedOnceEachInTheOrderOfTheirFirstAnswers) {
  const test::NetNamespace* backOfficeHost = m_network->addHost(kBackOffice);
  const test::NetNamespace* frontDeskHost = m_network->addHost(kFrontDesk);
  ASSERT_TRUE(backOfficeHost && frontDeskHost);
  test::InsideNamespace inside(m_network->client());
  ASSERT_TRUE(inside.ok());
  test::ServerProgram backOffice(*backOfficeHost, "Back office");
  ASSERT_TRUE(backOffice.waitUntilServing(kBackOffice)) << backOffice.errors();
  std::optional<test::ServerProgram> frontDesk;

  auto form = create();
  TScanchF* choice = form->windows().ScanchF;
  TSearchF* search = form->windows().SearchF;
  test::WhenShown(choice, [&] {
    test::WhenShown(search, [&] {
      EXPECT_TRUE(test::SearchUntilRows(*search, 1));
      // The second server starts later, so it answers first after the first has
      // answered several times; the list keeps that order, not the addresses'.
      frontDesk.emplace(*frontDeskHost, "Front desk");
      EXPECT_TRUE(frontDesk->waitUntilServing(kFrontDesk)) << frontDesk->errors();
      EXPECT_TRUE(test::SearchUntilRows(*search, 2));
      for (int resend = 0; resend < 3; ++resend) {
        search->Timer1Timer();
        test::WaitForRows(*search, 3, std::chrono::milliseconds(300));
      }
      EXPECT_EQ(Rows(*search), (SearchRows{{kBackOffice, "Back office  (Tarvix Sample Scanner)"},
                                           {kFrontDesk, "Front desk  (Tarvix Sample Scanner)"}}));
      search->Button1->click();  // no row clicked: the first
    });
    choice->ToolButton2->click();
    EXPECT_EQ(choice->Edit2->text(), kBackOffice);
    choice->Button1->click();
  });
  form->ToolButton5->click();

  // OK asks the picked server for its parameters.
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join("\n").toStdString();
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Back office (Tarvix Sample Scanner)");
  backOffice.askToEnd();
  if (frontDesk)
    frontDesk->askToEnd();
}

}  // namespace
}  // namespace tarvix::client
