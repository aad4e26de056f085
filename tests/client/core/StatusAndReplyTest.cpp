/*
 * Checks how a server's reply becomes changes in the client. DecideReply takes the request, the
 * reply, the host and the decimal separator and returns a list of ReplyAction values without
 * touching any state; CommandFailure builds the list for a lost connection. RunReplyActions then
 * applies such a list to a ClientState and the window's seams. Order inside a list matters,
 * because later actions depend on state set by earlier ones, so the lists are compared element by
 * element.
 */
#include <gtest/gtest.h>

#include "client/core/CommandReply.h"
#include "client/core/ScannerStatus.h"
#include "tests/client/core/RecordingWindow.h"

namespace tarvix::client {
namespace {

TEST(ScannerStatus, TheTextFollowsTheStateAndTheLanguage) {
  struct Case {
    bool local;
    int source;
    bool connected;
    const char* expected;
  };
  const Case cases[] = {
      {true, -1, false, "Select a scanner"},
      {true, 2, true, "Flatbed 2"},  // the product name alone
      {false, 2, true, "Remote scanner: Office (Scanner A)"},
      {false, -1, false, "Remote scanner: Not connected"},
  };
  const LanguageTable english = BuiltInEnglish();
  for (const Case& c : cases) {
    ClientState state;
    state.LocalMode = c.local;
    state.SourceIndex = c.source;
    state.RemoteConnected = c.connected;
    state.RemoteScannerName = "Office (Scanner A)";
    EXPECT_EQ(ScannerStatusText(state, english, "Flatbed 2"), c.expected);
  }
  // A language without the keys: empty texts, the joiner stays.
  ClientState remote;
  // A default ClientState takes the remote path, whose text is two looked-up parts around ": ".
  // With neither key in the table both parts are empty.
  EXPECT_EQ(
      ScannerStatusText(remote, LanguageTable(std::vector<LanguageTable::Line>{{"m001", "x"}}), ""),
      ": ");
}

const std::string Host = "10.1.2.3";

std::vector<ReplyAction> Failure() {
  return CommandFailure(Host);
}

// Appends the tail to a copy of head from left to right; the comma fold guarantees that order, and
// the comparisons rely on it.
template <class... Tail>
std::vector<ReplyAction> Then(std::vector<ReplyAction> head, Tail... tail) {
  (head.push_back(tail), ...);
  return head;
}

TEST(DecideReply, GetParOkFillsTitlePageAndResolutions) {
  EXPECT_EQ(
      DecideReply("GETPAR", "OK;Office (Flatbed);8.5;11.69;75#150#300#", Host, '.'),
      (std::vector<ReplyAction>{SetRemoteScannerName{"Office (Flatbed)"}, SetPageWidth{8.5},
                                SetPageHeight{11.69}, SetRemoteConnected{true},
                                UpdateScannerStatus{}, FillResolutions{{"75", "150", "300"}}}));
  // The locale's comma.
  const auto comma = DecideReply("GETPAR", "OK;A (B);8,5;11,69;300#", Host, ',');
  // The count is asserted first because the lines below index into the list, which would be out of
  // range if the reply had been rejected.
  ASSERT_EQ(comma.size(), 6u);
  EXPECT_EQ(comma[1], ReplyAction(SetPageWidth{8.5}));
  EXPECT_EQ(comma[2], ReplyAction(SetPageHeight{11.69}));
}

TEST(DecideReply, TheResolutionListEndsAtItsFirstEmptyEntry) {
  struct Case {
    const char* list;
    std::vector<std::string> items;
  };
  // An empty entry ends the list even when more follow, so "75##300#" loses 300 and "#300#" yields
  // nothing. An empty list is still a valid reply and gives a FillResolutions without items.
  const Case cases[] = {
      {"", {}},
      {"75#150#", {"75", "150"}},
      {"75##300#", {"75"}},
      {"75#150", {"75", "150"}},  // no "#" after the last entry
      {"#300#", {}},
  };
  for (const Case& c : cases) {
    const auto actions = DecideReply("GETPAR", std::string("OK;T;1;2;") + c.list, Host, '.');
    ASSERT_EQ(actions.size(), 6u) << c.list;
    EXPECT_EQ(actions.back(), ReplyAction(FillResolutions{c.items})) << c.list;
  }
}

// Fields are turned into actions from left to right, and the first bad number breaks off with the
// four failure actions. Actions already produced stay in front: in "OK;Of;fice
// (Flatbed);8.5;11;75#" the width field is "fice (Flatbed)", so the title "Of" is set and then the
// failure follows.
TEST(DecideReply, APageSizeThatIsNoNumberFailsAfterTheTitle) {
  // A ";" in the description shifts the fields: the title is already replaced.
  EXPECT_EQ(DecideReply("GETPAR", "OK;Of;fice (Flatbed);8.5;11;75#", Host, '.'),
            Then(std::vector<ReplyAction>{SetRemoteScannerName{"Of"}}, Failure()[0], Failure()[1],
                 Failure()[2], Failure()[3]));
  // The other separator, and a height that fails after the width.
  EXPECT_EQ(DecideReply("GETPAR", "OK;T;8.5;11;", Host, ',').size(), 5u);
  // The width 8.5 is valid and keeps its action; "x" as height then fails, giving six actions in
  // all.
  EXPECT_EQ(DecideReply("GETPAR", "OK;T;8.5;x;", Host, '.'),
            Then(std::vector<ReplyAction>{SetRemoteScannerName{"T"}, SetPageWidth{8.5}},
                 Failure()[0], Failure()[1], Failure()[2], Failure()[3]));
  // With the fields absent the result has the same length as a failed width: the title action and
  // the four of the failure.
  EXPECT_EQ(DecideReply("GETPAR", "OK", Host, '.').size(), 5u);
}

// The first field must equal "OK" exactly, in case and length. A rejected GETPAR leaves the
// connection state as it was, unlike an "OK" with a bad page size, which reports a failure.
TEST(DecideReply, OtherRepliesAndRequestsDoNothing) {
  for (const char* reply : {"ERR;Bad params", "ok;T;1;2;75#", "OKAY;T;1;2;", "", "BUSY"})
    EXPECT_TRUE(DecideReply("GETPAR", reply, Host, '.').empty()) << reply;
  // The branches of the scan commands are not acted on here.
  EXPECT_TRUE(DecideReply("NOPE", "OK;T;1;2;75#", Host, '.').empty());
}

TEST(DecideReply, StartScanOkPollsAnythingElseIsBusy) {
  EXPECT_EQ(DecideReply("STARTSCAN;300;0|0|8.5|11;sz", "OK;45678.5208333333", Host, '.'),
            (std::vector<ReplyAction>{SetScanId{"45678.5208333333"}, StartPoll{}}));
  // The id is kept as received, whatever the separator.
  EXPECT_EQ(DecideReply("STARTSCAN;300;0|0|1|1;sz", "OK;45678,52", Host, '.').front(),
            ReplyAction(SetScanId{"45678,52"}));
  // The message comes first, the animation stops after it.
  for (const char* reply : {"BUSY", "ERR;Bad params", "", "ok;1", "OKAY;1"})
    EXPECT_EQ(DecideReply("STARTSCAN;300;0|0|1|1;sz", reply, Host, '.'),
              (std::vector<ReplyAction>{ShowMessage{"m020", ""}, StopProgress{}}))
        << '"' << reply << '"';
}

TEST(DecideReply, GetImageWaitsDownloadsOrEndsTheRun) {
  struct Case {
    const char* reply;
    std::vector<ReplyAction> actions;
  };
  // The next poll is started by "WAIT" alone, so an unknown reply ends the polling without a
  // message. Matching is exact in case, and "ERR;Bad params" acts like "ERR" because the text
  // after the first ";" is ignored.
  const Case cases[] = {
      {"WAIT", {StartPoll{}}},
      {"TRANS", {StartDownload{}}},
      {"ERR", {ShowMessage{"m021", ""}, StopProgress{}}},
      {"ERRS", {ShowMessage{"m034", ""}, StopProgress{}}},
      {"TRANS;extra", {StartDownload{}}},  // only field 1 counts
      // Anything else: nothing, and no further poll.
      {"", {}},
      {"wait", {}},
      {"OK", {}},
      {"ERR;Bad params", {ShowMessage{"m021", ""}, StopProgress{}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecideReply("GETIMAGE;45678.52", c.reply, Host, '.'), c.actions)
        << '"' << c.reply << '"';
}

// The connected flag is cleared before the status is refreshed, since the status text is made from
// that flag; the other way round it would still show the old scanner.
TEST(CommandFailure, NamesTheHost) {
  EXPECT_EQ(
      CommandFailure(Host),
      (std::vector<ReplyAction>{SetRemoteConnected{false}, StopProgress{},
                                ShowMessage{"m022", " ( 10.1.2.3 )"}, UpdateScannerStatus{}}));
}

TEST(RunReplyActions, CarriesTheActionsOutInOrder) {
  ClientState state;
  RecordingWindow seams;
  // The recorder looks at the same ClientState that the actions change, so "status connected" also
  // depends on the flag being set before the refresh.
  seams.state = &state;
  // One object stands behind all five seams, so a single event list shows the order of calls
  // across them.
  const ReplySeams reach{seams, seams, seams, seams, seams};
  const LanguageTable english = BuiltInEnglish();

  RunReplyActions(DecideReply("GETPAR", "OK;Office (A);8.5;11;100#200#", Host, '.'), state, english,
                  reach);
  EXPECT_EQ(state.RemoteScannerName, "Office (A)");
  EXPECT_EQ(state.PageWidth, 8.5L);
  EXPECT_EQ(state.PageHeight, 11.0L);
  // Title and page size change the state without an event. Filling the resolutions makes two: the
  // items, then the selection, which is 0 for a filled list and -1 for an empty one.
  EXPECT_EQ(seams.events,
            (std::vector<std::string>{"status connected", "items 100,200,", "select 0"}));

  seams.events.clear();
  RunReplyActions(DecideReply("GETPAR", "OK;T;1;2;", Host, '.'), state, english, reach);
  EXPECT_EQ(seams.events, (std::vector<std::string>{"status connected", "items ", "select -1"}));

  seams.events.clear();
  RunReplyActions(CommandFailure(Host), state, english, reach);
  EXPECT_FALSE(state.RemoteConnected);
  // The box text is the "m022" entry of the language table with the action's suffix, the host,
  // appended.
  EXPECT_EQ(seams.events,
            (std::vector<std::string>{"stop", "box No connection with the remote PC ( 10.1.2.3 )",
                                      "status not"}));

  seams.events.clear();
  RunReplyActions(DecideReply("STARTSCAN;300;0|0|1|1;sz", "OK;4567.8", Host, '.'), state, english,
                  reach);
  EXPECT_EQ(state.ScanId, "4567.8");
  RunReplyActions(DecideReply("GETIMAGE;4567.8", "TRANS", Host, '.'), state, english, reach);
  RunReplyActions(DecideReply("GETIMAGE;4567.8", "ERRS", Host, '.'), state, english, reach);
  RunReplyActions(DecideReply("STARTSCAN;300;0|0|1|1;sz", "BUSY", Host, '.'), state, english,
                  reach);
  EXPECT_EQ(state.ScanId, "4567.8");  // kept until the next "OK"
  // The events of four replies pile up here, as nothing is cleared in between: "poll" from "OK",
  // "download" from "TRANS", then a box and a stop each for "ERRS" and "BUSY".
  EXPECT_EQ(seams.events,
            (std::vector<std::string>{"poll", "download", "box A server side error occurred",
                                      "stop", "box Remote scanner is busy", "stop"}));
}

}  // namespace
}  // namespace tarvix::client
