#include <gtest/gtest.h>

#include <string>

#include "common/Protocol.h"

namespace tarvix::protocol {
namespace {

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
