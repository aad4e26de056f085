#include <gtest/gtest.h>

#include <string>

#include "common/Protocol.h"

namespace tarvix::protocol {
namespace {

struct LineCase {
  const char* name;
  std::string input;
  LineStatus status;
  std::string line;
  std::size_t consumed;
};

TEST(LineAssembler, OneFeed) {
  const std::string full(MaxLineBytes, 'a');
  const LineCase cases[] = {
      {"CR LF", "GETPAR\r\n", LineStatus::Line, "GETPAR", 8},
      {"LF alone", "GETPAR\n", LineStatus::Line, "GETPAR", 7},
      {"empty line", "\r\n", LineStatus::Line, "", 2},
      {"only one CR dropped", "A\r\r\n", LineStatus::Line, "A\r", 4},
      {"CR elsewhere kept", "A\rB\n", LineStatus::Line, "A\rB", 4},
      {"bytes after LF left", "GETPAR\r\nSTART", LineStatus::Line, "GETPAR", 8},
      {"no LF yet", "GETPAR\r", LineStatus::NeedMore, "", 7},
      {"exactly the limit", full + "\n", LineStatus::Line, full, MaxLineBytes + 1},
      {"limit counts the CR", full + "\r\n", LineStatus::TooLong, "", 0},
      {"one byte over", full + "a\n", LineStatus::TooLong, "", 0},
      {"over without LF", full + "a", LineStatus::TooLong, "", 0},
      {"limit without LF yet", full, LineStatus::NeedMore, "", MaxLineBytes},
  };
  for (const auto& c : cases) {
    LineAssembler assembler;
    const auto result = assembler.feed(c.input);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.consumed, c.consumed) << c.name;
    if (c.status == LineStatus::Line) {
      EXPECT_EQ(assembler.line(), c.line) << c.name;
    }
  }
}

TEST(LineAssembler, PiecesAddUpAcrossFeeds) {
  LineAssembler assembler;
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
  LineAssembler assembler;
  const std::string half(MaxLineBytes / 2, 'b');
  EXPECT_EQ(assembler.feed(half).status, LineStatus::NeedMore);
  EXPECT_EQ(assembler.feed(half).status, LineStatus::NeedMore);
  EXPECT_EQ(assembler.feed("\r").status, LineStatus::TooLong);

  LineAssembler exact;
  exact.feed(half);
  exact.feed(half);
  EXPECT_EQ(exact.feed("\n").status, LineStatus::Line);
  EXPECT_EQ(exact.line().size(), MaxLineBytes);
}

TEST(Protocol, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseAscii("startscan;300;0|0|8.5|11;sz"), "STARTSCAN;300;0|0|8.5|11;SZ");
  EXPECT_EQ(UpperCaseAscii("\xc3\xa4z{`"), "\xc3\xa4Z{`");
}

TEST(Protocol, TitleAndDiscoveryText) {
  EXPECT_EQ(ScannerTitle("Office", "Flatbed 1"), "Office (Flatbed 1)");
  EXPECT_EQ(DiscoveryText("Office", "Flatbed 1"), "Office  (Flatbed 1)");
  EXPECT_EQ(DiscoveryText("", ""), "  ()");
}

TEST(Protocol, DiscoveryRequestRecognition) {
  const std::string request = BuildDiscoveryRequest();
  EXPECT_EQ(request, std::string("\x00\x10\x70\x60", 4));
  EXPECT_TRUE(IsDiscoveryRequest(request));
  EXPECT_TRUE(IsDiscoveryRequest(request + "extra"));
  EXPECT_FALSE(IsDiscoveryRequest(request.substr(0, 3)));
  EXPECT_FALSE(IsDiscoveryRequest(""));
  EXPECT_FALSE(IsDiscoveryRequest(std::string("\x99\x10\x70\x60", 4)));
  EXPECT_FALSE(IsDiscoveryRequest(std::string("\x00\x10\x70\x61", 4)));
}

TEST(Protocol, DiscoveryReplyIsCappedAt1001Bytes) {
  const std::string header("\x99\x10\x70\x60", 4);
  EXPECT_EQ(BuildDiscoveryReply("Office  (Flatbed)"), header + "Office  (Flatbed)");
  EXPECT_EQ(BuildDiscoveryReply(""), header);

  const std::string long_text(2000, 'x');
  EXPECT_EQ(BuildDiscoveryReply(long_text), header + std::string(997, 'x'));

  // A two-byte character across the cut is left out whole.
  const std::string split = std::string(996, 'x') + "\xc3\xa4" + "tail";
  EXPECT_EQ(BuildDiscoveryReply(split), header + std::string(996, 'x'));
  // One that ends exactly at the cut is kept.
  const std::string fits = std::string(995, 'x') + "\xc3\xa4" + "tail";
  EXPECT_EQ(BuildDiscoveryReply(fits), header + std::string(995, 'x') + "\xc3\xa4");
}

TEST(Protocol, ClientKeeps97BytesOfReplyText) {
  const std::string header("\x99\x10\x70\x60", 4);
  EXPECT_EQ(ReadDiscoveryReply(header + "Office  (Flatbed)"), "Office  (Flatbed)");
  EXPECT_EQ(ReadDiscoveryReply(header), "");
  EXPECT_EQ(ReadDiscoveryReply(header + std::string(300, 'y')), std::string(97, 'y'));
  // A three-byte character (the euro sign) across byte 97 goes whole.
  EXPECT_EQ(ReadDiscoveryReply(header + std::string(95, 'y') + "\xe2\x82\xac"),
            std::string(95, 'y'));
  EXPECT_FALSE(ReadDiscoveryReply(std::string("\x00\x10\x70\x60", 4) + "text"));
  EXPECT_FALSE(ReadDiscoveryReply(header.substr(0, 3)));
}

TEST(Protocol, CutUtf8) {
  EXPECT_EQ(CutUtf8("abc", 5), "abc");
  EXPECT_EQ(CutUtf8("abc", 2), "ab");
  // Four-byte character: every cut inside it backs up to its start.
  const std::string emoji = "a\xf0\x9f\x98\x80";
  for (std::size_t cut = 1; cut < 5; ++cut)
    EXPECT_EQ(CutUtf8(emoji, cut), "a") << cut;
  // Bytes that are no UTF-8 are cut where they stand.
  const std::string junk(10, '\x80');
  EXPECT_EQ(CutUtf8(junk, 6).size(), 6u);
}

}  // namespace
}  // namespace tarvix::protocol
