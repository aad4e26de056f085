/*
 * Checks the steps that turn a scan command into jobs, all on plain values without a window or
 * scanner. The path runs from ScannerReady through SetRunKind, which sets resolution and flags, to
 * the queue text of "left|top|right|bottom;" entries in inches, which TakeNextJob then eats from
 * the front. The ScanRun is the state these steps share: the queue and the flags are set
 * separately, and both must be in place before a job is taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/ScanRun.h"

namespace tarvix::client {
namespace {

TEST(JobResolution, WholeNumberBeforeTheSeparators) {
  struct Case {
    const char* text;
    std::uint16_t resolution;
  };
  // Reading stops at the first comma or point, so "1.200,5" gives 1. Text that is no whole number,
  // or one far too large, falls back to 100. A value just over 16 bits wraps instead: 65836 -
  // 65536 = 300, and 65536 becomes 0, which is not replaced by 100.
  const Case cases[] = {
      {"300", 300},   {"300,0", 300}, {"300.0", 300},  {"300.5", 300}, {"1.200,5", 1},
      {"", 100},      {"abc", 100},   {"75 dpi", 100}, {",300", 100},  {"99999999999", 100},
      {"65836", 300},  // its low 16 bits
      {"65536", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JobResolution(c.text), c.resolution) << '"' << c.text << '"';
}

TEST(ScannerReady, EachCommandsTest) {
  struct Case {
    bool local;
    int source;
    bool connected;
    bool scan, page;
  };
  const Case cases[] = {
      {true, -1, true, false, false},   // local, no source
      {true, 0, false, true, true},     // local with a source
      {false, -1, false, true, false},  // remote before any GETPAR answer
      {false, -1, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.local << c.source << c.connected);
    ClientState scanner;
    scanner.LocalMode = c.local;
    scanner.SourceIndex = c.source;
    scanner.RemoteConnected = c.connected;
    EXPECT_EQ(ScannerReady(RunKind::Scan, scanner), c.scan);
    EXPECT_EQ(ScannerReady(RunKind::Preview, scanner), c.page);
    EXPECT_EQ(ScannerReady(RunKind::FullPage, scanner), c.page);
  }
}

TEST(SetRunKind, FlagsAndResolutionLeaveTheQueue) {
  struct Case {
    RunKind kind;
    bool preview, print;
  };
  const Case cases[] = {{RunKind::Scan, false, false},
                        {RunKind::Preview, true, false},
                        {RunKind::FullPage, true, true}};
  for (const Case& c : cases) {
    // Both flags start as the opposite of what is expected and the resolution as 75, so a field
    // that SetRunKind left alone would show up.
    ScanRun run{"0|0|1|1;", 75, !c.preview, !c.print};
    SetRunKind(run, c.kind, "600,0");
    EXPECT_EQ(run.ScanResolution, 600);
    EXPECT_EQ(run.PreviewMode, c.preview);
    EXPECT_EQ(run.PrintMode, c.print);
    EXPECT_EQ(run.ScanQueue, "0|0|1|1;");
  }
}

TEST(BuildScanQueue, RegionsInInchesInTheLocalesForm) {
  const std::vector<Region> one{{30, 40, 150, 200}};
  // Worked for the first corner: 30 * 8.5 / 300 = 0.85 and 40 * 11 / 400 = 1.1.
  EXPECT_EQ(BuildScanQueue(one, 8.5L, 11, {300, 400}, '.'), "0.85|1.1|4.25|5.5;");
  EXPECT_EQ(BuildScanQueue(one, 8.5L, 11, {300, 400}, ','), "0,85|1,1|4,25|5,5;");

  const std::vector<Region> three{{0, 0, 150, 200}, {150, 200, 299, 399}, {30, 40, 150, 200}};
  // Pixel numbers are scaled as they are, so the last column gives 299 * 3 / 300 = 2.99, not 3.
  EXPECT_EQ(BuildScanQueue(three, 3, 4, {300, 400}, '.'),
            "0|0|1.5|2;1.5|2|2.99|3.99;0.3|0.4|1.5|2;");

  // The two factors are separate: a preview fitted to A4 maps its corners onto the page.
  const std::vector<Region> whole{{0, 0, 283, 400}};
  EXPECT_EQ(BuildScanQueue(whole, 8.27L, 11.69L, {283, 400}, '.'), "0|0|8.27|11.69;");
}

TEST(BuildScanQueue, WholePageWithoutRegions) {
  EXPECT_EQ(BuildScanQueue({}, 8.5L, 11.69L, {300, 400}, ','), "0|0|8,5|11,69;");
  EXPECT_EQ(BuildScanQueue({}, 0, 0, {300, 400}, '.'), "0|0|0|0;");  // no page size known yet
  EXPECT_EQ(WholePageJob(8.5L, 14, '.'), "0|0|8.5|14;");
}

TEST(TakeNextJob, OldestFirstWithTheModeAtItsStart) {
  ScanRun run{"0|0|1|1;2|2|3|3;", 300, false, false};
  EXPECT_EQ(TakeNextJob(run, true), (ScanJob{"0|0|1|1", "ff", 300}));
  EXPECT_EQ(run.ScanQueue, "2|2|3|3;");
  // The Grey button changed between the jobs.
  EXPECT_EQ(TakeNextJob(run, false), (ScanJob{"2|2|3|3", "sz", 300}));
  EXPECT_EQ(run.ScanQueue, "");
  EXPECT_EQ(TakeNextJob(run, true), std::nullopt);
}

TEST(TakeNextJob, PreviewAndFullPageScanInColour) {
  for (const RunKind kind : {RunKind::Preview, RunKind::FullPage}) {
    ScanRun run;
    SetRunKind(run, kind, "");
    run.ScanQueue = WholePageJob(8.5L, 11, '.');
    // The argument true would give "ff" in a plain scan; the preview flag overrides it. The 100
    // comes from the empty resolution text.
    EXPECT_EQ(TakeNextJob(run, true), (ScanJob{"0|0|8.5|11", "sz", 100}));
  }
}

TEST(TakeNextJob, QueueWithoutEndMarkIsTakenWhole) {
  ScanRun run{"0|0|1|1", 100, false, false};
  EXPECT_EQ(TakeNextJob(run, false), (ScanJob{"0|0|1|1", "sz", 100}));
  EXPECT_EQ(TakeNextJob(run, false), std::nullopt);
}

TEST(NextProgressPosition, OneToThirtyFiveThenRound) {
  std::vector<int> seen;
  int position = 0;  // where every animation starts; its first step comes at once
  for (int i = 0; i < 37; ++i)
    seen.push_back(position = NextProgressPosition(position));
  // Element i holds step i + 1, so the cycle has 36 positions, 0 to 35, and 0 comes back after 35.
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen[34], 35);
  EXPECT_EQ(seen[35], 0);
  EXPECT_EQ(seen[36], 1);
}

}  // namespace
}  // namespace tarvix::client
