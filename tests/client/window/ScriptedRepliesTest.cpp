// The scan road against a scripted server, for the replies a real one never gives or gives
// only by chance: busy, errors, unknown replies, and downloads that end badly.

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "client/window/DestinationList.h"
#include "client/window/GridRows.h"
#include "client/window/PictureBox.h"
#include "client/window/ProgressBarAnimation.h"
#include "tests/client/window/ClientFixture.h"
#include "tests/support/ScriptedServer.h"

namespace tarvix::client {
namespace {

using Answer = test::ScriptedServer::Answer;
using test::DriveRun;
using test::WaitUntil;

constexpr const char* kGetPar = "GETPAR";
// The request of a run without regions: the first resolution GETPAR offers and the whole 8.5 x 11
// area.
constexpr const char* kStartScan = "STARTSCAN;75;0|0|8.5|11;sz";
// Carries the value that followed OK; in the reply to STARTSCAN, so the two have to match.
constexpr const char* kGetImage = "GETIMAGE;45678.5";

// What the scripted server answers: GETPAR as a server of 8.5 x 11 inches at 75 and 150
// dpi, STARTSCAN and GETIMAGE with their replies in turn (the last one again after that),
// STARTTRANS with `transfer`.
struct Script {
  // Neither list may be empty: Serve takes size() - 1 as the last turn, which would wrap round and
  // index past the end.
  std::vector<std::string> startScan{"OK;45678.5"};
  std::vector<std::string> getImage{"TRANS"};
  Answer transfer{"picture bytes"};
};

test::ScriptedServer::Script Serve(Script script) {
  // The counters are shared because the lambda may be copied along with the std::function that
  // holds it, and all copies have to continue the same turns. Each Serve call starts afresh.
  auto turns = std::make_shared<std::map<std::string, std::size_t>>();
  return [script, turns](const std::string& request) {
    const auto next = [&](const std::vector<std::string>& replies, const char* kind) {
      const std::size_t turn = (*turns)[kind]++;
      // The turn stops at the last reply: with WAIT, WAIT, TRANS the calls 0, 1 and 2 take them in
      // order, and call 3 gets min(3, 2) = 2, TRANS again.
      return Answer{replies[std::min(turn, replies.size() - 1)] + "\r\n"};
    };
    if (request == kGetPar)
      return Answer{"OK;Scripted (S);8.5;11;75#150#\r\n"};
    if (request.rfind("STARTSCAN", 0) == 0)
      return next(script.startScan, "STARTSCAN");
    if (request.rfind("GETIMAGE", 0) == 0)
      return next(script.getImage, "GETIMAGE");
    // The transfer goes out as it stands, with no line end added, since the client stores the
    // bytes it receives.
    if (request == "STARTTRANS")
      return script.transfer;
    return Answer{"ERR;Bad params\r\n"};
  };
}

class ScriptedRepliesTest : public test::ClientFixture {
 protected:
  // The main window connected to the scripted server, with a destination and, when asked,
  // three regions, so that a run holds three jobs.
  std::unique_ptr<TScanF> connect(test::ScriptedServer& server, bool threeRegions = false) {
    useServer(server.port());
    auto form = create();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
    // return the form.
    EXPECT_TRUE(form->state().RemoteConnected);
    form->destinations().setCurrent(picture("scan.jpg"));
    if (threeRegions)
      for (const int left : {0, 100, 200}) {
        // The regions span 0 to 50, 100 to 150 and 200 to 250, so none overlaps or touches
        // another.
        form->regions().press(left, 0);
        form->regions().move(left + 50, 50, true);
        form->regions().release();
      }
    return form;
  }
  static long JobsLeft(TScanF& form) {
    // Each queued job ends with a semicolon, so counting them counts the jobs: "0|0|1|1;" is one.
    return std::count(form.run().ScanQueue.begin(), form.run().ScanQueue.end(), ';');
  }
  // Requests of the kind seen so far.
  static int Count(const test::ScriptedServer& server, const std::string& prefix) {
    int n = 0;
    for (const std::string& request : server.requests())
      n += request.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(ScriptedRepliesTest, WaitWaitTransPollsTwiceMore4000msApartThenDownloads) {
  Script script;
  script.getImage = {"WAIT", "WAIT", "TRANS"};
  test::ScriptedServer server(Serve(script));
  auto form = connect(server);
  form->ToolButton7->click();
  ASSERT_TRUE(WaitUntil([&] { return Count(server, "STARTSCAN") == 1; }));
  // The handler is called by hand, which spares the test three real waits of 4000 ms. Its request
  // is counted directly after the call, so the handler has to send it before it returns.
  for (int poll = 1; poll <= 3; ++poll) {
    SCOPED_TRACE(poll);
    // The poll is armed for 4000 ms and nothing is asked before it fires.
    ASSERT_TRUE(form->Timer2->isActive());
    EXPECT_EQ(form->Timer2->interval(), 4000);
    EXPECT_EQ(Count(server, "GETIMAGE"), poll - 1);
    form->Timer2Timer();
    EXPECT_EQ(Count(server, "GETIMAGE"), poll);
  }
  EXPECT_FALSE(form->Timer2->isActive());  // TRANS: no further poll
  ASSERT_TRUE(WaitUntil([&] { return form->NextGrid1->rowCount() == 1; }));
  // Compares the whole conversation, so an extra or misplaced request fails the test even when the
  // picture arrives.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{kGetPar, kStartScan, kGetImage, kGetImage,
                                                         kGetImage, "STARTTRANS"}));
  EXPECT_EQ(test::ReadFile(picture("scan.jpg")), "picture bytes");  // stored as it came
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(ScriptedRepliesTest, EveryFailureReplyEndsTheRunWithItsMessageAndKeepsTheRest) {
  struct Case {
    std::vector<std::string> startScan, getImage;
    const char* message;
  };
  // The first three fail at STARTSCAN, where a refusal, an error and an empty line all give the
  // busy message. The last two get past it and fail at the poll, where ERR and ERRS have messages
  // of their own.
  const Case cases[] = {
      {{"BUSY"}, {}, "Remote scanner is busy"},
      {{"ERR;Bad params"}, {}, "Remote scanner is busy"},
      {{""}, {}, "Remote scanner is busy"},
      {{"OK;45678.5"}, {"ERR"}, "Error occured"},
      {{"OK;45678.5"}, {"ERRS"}, "A server side error occurred"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startScan.front() + " " + (c.getImage.empty() ? "" : c.getImage.front()));
    Script script;
    script.startScan = c.startScan;
    // An empty list in the table means the script's default is kept, because Serve needs at least
    // one reply.
    if (!c.getImage.empty())
      script.getImage = c.getImage;
    test::ScriptedServer server(Serve(script));
    auto form = connect(server, true);
    // Drops what connecting may have reported, so only the run's own message is compared.
    m_boxes.clear();
    form->ToolButton7->click();
    ASSERT_TRUE(DriveRun(*form, [&] { return !m_boxes.texts().isEmpty(); }));
    EXPECT_EQ(m_boxes.texts(), QStringList{c.message});
    EXPECT_FALSE(form->progress().running());
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_FALSE(form->Timer3->isActive());
    // Three regions were queued and the failed job has already been taken off, which leaves 3 - 1
    // = 2.
    EXPECT_EQ(JobsLeft(*form), 2);  // the regions not yet scanned
    EXPECT_EQ(Count(server, "STARTTRANS"), 0);
  }
}

TEST_F(ScriptedRepliesTest, AnUnknownReplyToGetImageStopsThePollAndLeavesTheAnimation) {
  Script script;
  // OK is an answer to STARTSCAN but not one the poll acts on: no new poll, no message, no
  // download.
  script.getImage = {"OK"};
  test::ScriptedServer server(Serve(script));
  auto form = connect(server);
  form->ToolButton7->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return Count(server, "GETIMAGE") == 1; }));
  EXPECT_FALSE(form->Timer2->isActive());
  EXPECT_TRUE(form->progress().running());
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(ScriptedRepliesTest, ADownloadClosedAtOnceGivesAnEmptyPictureMovedAndListed) {
  Script script;
  // No bytes and then an orderly close. The close alone marks the end of a picture, so zero bytes
  // still count as a finished download.
  script.transfer = Answer{};
  test::ScriptedServer server(Serve(script));
  auto form = connect(server);
  form->ToolButton7->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return form->NextGrid1->rowCount() == 1; }));
  EXPECT_EQ(RowText(form->NextGrid1, 0), picture("scan.jpg"));
  EXPECT_EQ(test::ReadFile(picture("scan.jpg")), "");
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(ScriptedRepliesTest, ABrokenDownloadIsReportedAndNotListed) {
  Script script;
  // The reset is what makes this a failure: the same bytes followed by an orderly close would be
  // taken as a whole picture.
  script.transfer = Answer{.bytes = "part of a picture", .reset = true};
  test::ScriptedServer server(Serve(script));
  auto form = connect(server, true);
  form->ToolButton7->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return !m_boxes.texts().isEmpty(); }));
  EXPECT_EQ(m_boxes.texts(), QStringList{"No connection with the remote PC ( 127.0.0.1 )"});
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  // The download goes to a temporary file first, so a partial picture never reaches the
  // destination.
  EXPECT_FALSE(std::filesystem::exists(picture("scan.jpg")));
  EXPECT_FALSE(form->progress().running());
  EXPECT_EQ(JobsLeft(*form), 2);
}

TEST_F(ScriptedRepliesTest, ADownloadThatStallsEndsAfterItsTimeOut) {
  Script script;
  // Sends four bytes and then keeps the connection open, so neither a close nor a reset ends the
  // download and only the time-out can.
  script.transfer = Answer{.bytes = "part", .hold = true};
  test::ScriptedServer server(Serve(script));
  // Set before connect() creates the form, and short so that the test does not wait for the usual
  // limit.
  m_options.downloadTimeout = std::chrono::milliseconds(200);
  auto form = connect(server);
  form->ToolButton7->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return !m_boxes.texts().isEmpty(); }));
  EXPECT_EQ(m_boxes.texts(), QStringList{"No connection with the remote PC ( 127.0.0.1 )"});
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
}

TEST_F(ScriptedRepliesTest, APreviewThatCannotBeLoadedStillEndsTheJob) {
  test::ScriptedServer server(Serve({}));  // "picture bytes" are no JPEG
  auto form = connect(server);
  form->ToolButton6->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return !m_boxes.texts().isEmpty(); }));
  ASSERT_EQ(m_boxes.boxes().size(), 1u);
  EXPECT_EQ(m_boxes.boxes().front().kind, ui::MessageKind::Error);
  EXPECT_FALSE(form->Image1->hasPicture());
  EXPECT_FALSE(form->progress().running());
}

TEST_F(ScriptedRepliesTest, AMoveThatFailsIsReportedNotListedAndThePictureKept) {
  test::ScriptedServer server(Serve({}));
  auto form = connect(server, true);
  // The folder has to exist when the run starts, or the run would not get as far as the move.
  std::filesystem::create_directory(picture("gone"));
  form->destinations().setCurrent(picture("gone/scan.jpg"));
  form->ToolButton7->click();
  ASSERT_TRUE(WaitUntil([&] { return Count(server, "STARTSCAN") == 1; }));
  // remove() deletes only an empty directory, which holds here because the picture has not been
  // moved in yet.
  std::filesystem::remove(picture("gone"));  // after the check, before the picture comes
  ASSERT_TRUE(DriveRun(*form, [&] { return !m_boxes.texts().isEmpty(); }));
  // The picture is renamed from tempc.jpg, the name downloads are written to, so a later download
  // cannot overwrite it.
  const std::string kept = temp("tempc_1.jpg");
  EXPECT_EQ(m_boxes.texts(),
            QStringList{QString::fromStdString(
                "Cannot move " + temp("tempc.jpg") + " to " + picture("gone/scan.jpg") +
                ": No such file or directory\nThe picture is kept as " + kept)});
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  EXPECT_FALSE(form->progress().running());
  EXPECT_EQ(JobsLeft(*form), 2);

  // The next run's download does not touch the kept picture.
  m_boxes.clear();
  form->destinations().setCurrent(picture("scan.jpg"));
  // Without regions the next run is a single job for the whole area, hence the one row awaited.
  form->regions().clear();
  form->ToolButton7->click();
  ASSERT_TRUE(DriveRun(*form, [&] { return form->NextGrid1->rowCount() == 1; }));
  EXPECT_EQ(test::ReadFile(kept), "picture bytes");
  EXPECT_TRUE(m_boxes.texts().isEmpty());
}

TEST_F(ScriptedRepliesTest, AnUnreachableServerEndsTheRunWithNoConnection) {
  useServer(ClosedPort());
  auto form = create();
  form->destinations().setCurrent(picture("scan.jpg"));
  // Creating the form may already have reported the failed connection; only the run's message is
  // to count.
  m_boxes.clear();
  form->ToolButton7->click();
  ASSERT_TRUE(WaitUntil([&] { return !m_boxes.texts().isEmpty(); }));
  EXPECT_EQ(m_boxes.texts(), QStringList{"No connection with the remote PC ( 127.0.0.1 )"});
  EXPECT_FALSE(form->state().RemoteConnected);
  EXPECT_FALSE(form->progress().running());
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Not connected");
}

TEST_F(ScriptedRepliesTest, TheNextJobStartsFromItsTimerNotFromTheCompletion) {
  test::ScriptedServer server(Serve({}));
  auto form = connect(server);
  // One job is left waiting, so the completion has something to start next.
  form->run().ScanQueue = "0|0|1|1;";
  // TransferDone moves this file to the destination, so it has to exist although nothing was
  // downloaded.
  test::WriteFile(temp("tempc.jpg"), "picture bytes");
  DownloadResult done;
  done.DownloadPath = temp("tempc.jpg");
  done.end = DownloadResult::End::Closed;
  form->TransferDone(done);
  EXPECT_EQ(form->NextGrid1->rowCount(), 1);
  // No events are processed between TransferDone and these checks, so the timer cannot have fired
  // yet. The wait at the end lets it fire and send the request.
  EXPECT_TRUE(form->Timer3->isActive());
  EXPECT_EQ(Count(server, "STARTSCAN"), 0);  // not yet: 10 ms later
  ASSERT_TRUE(WaitUntil([&] { return Count(server, "STARTSCAN") == 1; }));
}

}  // namespace
}  // namespace tarvix::client
