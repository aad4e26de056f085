/*
 * Tests the accept and poll steps of a scan on a GuardedScanState shared between connections.
 * AcceptScan claims the state and stores the request under an id; PollScan compares the id asked
 * for with the stored one and reports how far the scan is. The tests play the scanner's part by
 * setting flags such as imageReady inside locked, and read results from a snapshot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/core/ScanSteps.h"

namespace tarvix::server {
namespace {

TEST(ScanSteps, OnlyOneOfManySimultaneousAcceptsWins) {
  GuardedScanState state;
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 100; ++i)
    threads.emplace_back([&] {
      // Testing for a busy scan and claiming it must be one step under the lock. If they were
      // separate, two threads could both find the state free and the count would exceed 1.
      if (AcceptScan(state, {"300", "0|0|1|1", "SZ"}, 46000.5, '.').accepted)
        ++accepted;
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(accepted.load(), 1);
}

TEST(ScanSteps, AcceptStoresRequestAndFallsBackTo100Dpi) {
  GuardedScanState state;
  // "ABC" is no number, so the resolution becomes 100. The last argument is the decimal separator
  // of the id text: 46000.25 with ',' gives "46000,25".
  const auto result = AcceptScan(state, {"ABC", "0|0|8,5|11", "FF"}, 46000.25, ',');
  ASSERT_TRUE(result.accepted);
  EXPECT_EQ(result.idText, "46000,25");
  const ScanState s = state.snapshot();
  EXPECT_TRUE(s.scanBusy);
  EXPECT_EQ(s.scanResolution, 100);
  EXPECT_EQ(s.scanArea, "0|0|8,5|11");
  EXPECT_EQ(s.scanMode, "FF");
}

// A Stop that comes between a connection's look at ServerRunning and its accept step wins.
TEST(ScanSteps, AStoppedServerAcceptsNothingWhenAskedToCheck) {
  GuardedScanState state;
  // The final true asks for the check of serverRunning, which is false in a fresh state. The other
  // tests leave it out and are accepted without a running server.
  const auto refused = AcceptScan(state, {"300", "", ""}, 2.5, '.', true);
  EXPECT_FALSE(refused.accepted);
  EXPECT_TRUE(refused.stopped);
  EXPECT_FALSE(state.snapshot().scanBusy);
  state.locked([](ScanState& s) { s.serverRunning = true; });
  EXPECT_TRUE(AcceptScan(state, {"300", "", ""}, 2.5, '.', true).accepted);
}

TEST(ScanSteps, PollOrderAndNothingResetOnTheWayBack) {
  GuardedScanState state;
  // Before any scan the id "0" waits and every other id is foreign.
  EXPECT_EQ(PollScan(state, "0", PollChannel::Tcp, '.').outcome, PollOutcome::Wait);
  EXPECT_EQ(PollScan(state, "1", PollChannel::Tcp, '.').outcome, PollOutcome::Err);

  AcceptScan(state, {"300", "", ""}, 2.5, '.');
  EXPECT_EQ(PollScan(state, "2.5", PollChannel::Tcp, '.').outcome, PollOutcome::Wait);
  state.locked([](ScanState& s) { s.imageReady = true; });
  EXPECT_EQ(PollScan(state, "2.5", PollChannel::Tcp, '.').outcome, PollOutcome::Trans);
  EXPECT_TRUE(state.snapshot().scanBusy);                  // TCP stays busy until STARTTRANS
  // Clearing scanBusy also lets the accept of 3.5 further down succeed; the finished id 2.5 still
  // gets Trans.
  state.locked([](ScanState& s) { s.scanBusy = false; });  // the drop
  EXPECT_EQ(PollScan(state, "2.5", PollChannel::Tcp, '.').outcome, PollOutcome::Trans);

  const auto err = PollScan(state, "2.4", PollChannel::Tcp, '.');
  EXPECT_EQ(err.outcome, PollOutcome::Err);
  EXPECT_EQ(err.currentIdText, "2.5");

  AcceptScan(state, {"300", "", ""}, 3.5, '.');
  // Both flags are set to show that the error is looked at before the image: the answer is Errs,
  // not Trans. It also frees the server, and asking again gives the same answer.
  state.locked([](ScanState& s) {
    s.scanError = true;
    s.imageReady = true;
  });
  EXPECT_EQ(PollScan(state, "3.5", PollChannel::Tcp, '.').outcome, PollOutcome::Errs);
  EXPECT_FALSE(state.snapshot().scanBusy);
  EXPECT_EQ(PollScan(state, "3.5", PollChannel::Tcp, '.').outcome, PollOutcome::Errs);
}

TEST(ScanSteps, HttpCompleteFreesTheServer) {
  GuardedScanState state;
  AcceptScan(state, {"300", "", ""}, 2.5, '.');
  state.locked([](ScanState& s) { s.imageReady = true; });
  // Over HTTP the Trans answer itself clears scanBusy, whereas the same poll over TCP leaves it
  // set.
  EXPECT_EQ(PollScan(state, "2.5", PollChannel::Http, '.').outcome, PollOutcome::Trans);
  EXPECT_FALSE(state.snapshot().scanBusy);
}

}  // namespace
}  // namespace tarvix::server
