/*
 * Checks PeerText, which makes text fit for a single log line: control characters and Unicode line
 * breaks become visible escapes, other bytes pass, and long input is cut.
 */
#include "server/core/LogText.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvix::server {
namespace {

TEST(PeerText, ControlCharactersAreEscapedAndTheRestKept) {
  // The length 17 is needed because the text contains a NUL that would otherwise end it. The
  // literal with the line separators is split since b and c would be read as further hex digits.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"GETPARS", "GETPARS"},
      {"a\r\n2024-01-01 Server started", "a\\r\\n2024-01-01 Server started"},
      {std::string("nul\0tab\tesc\x1b del\x7f", 17), "nul\\x00tab\\tesc\\x1b del\\x7f"},
      {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 passes
      {"next\xc2\x85line", "next\\u0085line"},                   // C1 control NEL
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       "a\\u2028b\\u2029c"},     // line, paragraph
      {"\xff\xfe", "\xff\xfe"},  // no UTF-8: kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(PeerText(c.text), c.shown) << c.text;
}

TEST(PeerText, AtMostItsFirst200BytesThenAnEllipsis) {
  EXPECT_EQ(PeerText(std::string(200, 'x')), std::string(200, 'x'));
  EXPECT_EQ(PeerText(std::string(201, 'x')), std::string(200, 'x') + "...");
  // The limit counts input bytes, not output: 200 carriage returns become 400 characters before
  // the ellipsis.
  EXPECT_EQ(PeerText(std::string(100000, '\r')), [] {
    std::string escaped;
    for (int i = 0; i < 200; ++i)
      escaped += "\\r";
    return escaped + "...";
  }());
  // The cut does not split a character: 199 bytes and a two-byte "é" keep 199.
  EXPECT_EQ(PeerText(std::string(199, 'x') + "\xc3\xa9"), std::string(199, 'x') + "...");
}

}  // namespace
}  // namespace tarvix::server
