/*
 * Checks how LineAssembler cuts a byte stream into lines: feed() takes one piece and reports a
 * status and how many bytes it used, line() gives the finished line, and reset() readies the
 * assembler for the next. A table covers what a single feed can meet; the other tests split a line
 * over several feeds, where the limit and the dropped CR have to work across pieces.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/net/LineAssembler.h"

namespace tarvix::netio {
namespace {

// The command protocol's limit; any other serves as well.
constexpr std::size_t kLimit = 16384;

struct LineCase {
  const char* name;
  std::string input;
  LineStatus status;
  std::string line;
  std::size_t consumed;
};

TEST(LineAssembler, OneFeed) {
  const std::string full(kLimit, 'a');
  // consumed counts the CR and LF too: "GETPAR\r\nSTART" uses 8 bytes for a line of 6 and leaves
  // the 5 of "START" to the caller. A refused line uses 0.
  const LineCase cases[] = {
      {"CR LF", "GETPAR\r\n", LineStatus::Line, "GETPAR", 8},
      {"LF alone", "GETPAR\n", LineStatus::Line, "GETPAR", 7},
      {"empty line", "\r\n", LineStatus::Line, "", 2},
      {"only one CR dropped", "A\r\r\n", LineStatus::Line, "A\r", 4},
      {"CR elsewhere kept", "A\rB\n", LineStatus::Line, "A\rB", 4},
      {"bytes after LF left", "GETPAR\r\nSTART", LineStatus::Line, "GETPAR", 8},
      {"no LF yet", "GETPAR\r", LineStatus::NeedMore, "", 7},
      {"exactly the limit", full + "\n", LineStatus::Line, full, kLimit + 1},
      {"limit counts the CR", full + "\r\n", LineStatus::TooLong, "", 0},
      {"one byte over", full + "a\n", LineStatus::TooLong, "", 0},
      {"over without LF", full + "a", LineStatus::TooLong, "", 0},
      {"limit without LF yet", full, LineStatus::NeedMore, "", kLimit},
  };
  for (const auto& c : cases) {
    LineAssembler assembler(kLimit);
    const auto result = assembler.feed(c.input);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.consumed, c.consumed) << c.name;
    if (c.status == LineStatus::Line) {
      EXPECT_EQ(assembler.line(), c.line) << c.name;
    }
  }
}

TEST(LineAssembler, PiecesAddUpAcrossFeeds) {
  LineAssembler assembler(kLimit);
  EXPECT_EQ(assembler.feed("GET").status, LineStatus::NeedMore);
  EXPECT_EQ(assembler.feed("PAR\r").status, LineStatus::NeedMore);
  // The CR arrived in an earlier piece than its LF: it is still dropped.
  const auto result = assembler.feed("\nrest");
  EXPECT_EQ(result.status, LineStatus::Line);
  EXPECT_EQ(result.consumed, 1u);
  EXPECT_EQ(assembler.line(), "GETPAR");
  // Stays done until reset.
  EXPECT_EQ(assembler.feed("x\n").consumed, 0u);
  assembler.reset();
  EXPECT_EQ(assembler.feed("x\n").status, LineStatus::Line);
  EXPECT_EQ(assembler.line(), "x");
}

TEST(LineAssembler, LimitReachedByPieces) {
  LineAssembler assembler(kLimit);
  const std::string half(kLimit / 2, 'b');
  EXPECT_EQ(assembler.feed(half).status, LineStatus::NeedMore);
  EXPECT_EQ(assembler.feed(half).status, LineStatus::NeedMore);
  // Two halves of 8192 fill the limit of 16384, so this CR is byte 16385: refused at once, though
  // an LF after it would have dropped it.
  EXPECT_EQ(assembler.feed("\r").status, LineStatus::TooLong);

  LineAssembler exact(kLimit);
  exact.feed(half);
  exact.feed(half);
  // The LF itself does not count towards the limit.
  EXPECT_EQ(exact.feed("\n").status, LineStatus::Line);
  EXPECT_EQ(exact.line().size(), kLimit);
}

}  // namespace
}  // namespace tarvix::netio
