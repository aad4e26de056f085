/*
 * Feeds raw request heads to RequestHeadReader and compares its status, the head to pass on, the
 * bytes left over after it and what it learned of the body. Each table case runs twice through one
 * helper, whole and byte by byte, before its fields are compared. A second test works at the exact
 * limits on header lines and head bytes.
 */
#include "server/http/RequestHead.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvix::server::http {
namespace {

using Status = RequestHeadReader::Status;

// Fed whole and fed a byte at a time, the reader must come to the same end.
Status FeedWholeAndByByte(const std::string& bytes, RequestHeadReader& whole) {
  const Status all = whole.feed(bytes);
  RequestHeadReader bytewise;
  Status one = Status::NeedMore;
  // Feeding goes on past the end of the head, so bytes that follow it must pile up in rest()
  // without changing the status. For the "extra" case the reader gets five more one-byte feeds
  // after Complete.
  for (const char c : bytes)
    one = bytewise.feed(std::string_view(&c, 1));
  EXPECT_EQ(one, all);
  EXPECT_EQ(bytewise.head(), whole.head());
  EXPECT_EQ(bytewise.rest(), whole.rest());
  return all;
}

// Two Content-Length lines pass when they agree (7 and 7) and are refused when they differ (4 and
// 5). 99999999999999999999 is refused because it does not fit the 64-bit bodyLength.
TEST(RequestHeadReader, HeadsAndWhatTheySayOfTheBody) {
  const struct {
    std::string bytes;
    Status status;
    std::string head;  // as passed on
    std::string rest;
    std::uint64_t bodyLength;
    bool unknownLength;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Status::Complete, "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
       "", 0, false},
      {"GET / HTTP/1.1\nHost: x\n\nextra", Status::Complete, "GET / HTTP/1.1\nHost: x\n\n", "extra",
       0, false},
      {"GET / HTTP/1.1\r\nHost: x\r\n", Status::NeedMore, "GET / HTTP/1.1\r\nHost: x\r\n", "", 0,
       false},
      // Range requests are dropped whatever their case: files always go whole.
      {"GET /a.jpg HTTP/1.1\r\nRange: bytes=0-99\r\nrange :x\r\nIf-Range: y\r\nHost: x\r\n\r\n",
       Status::Complete, "GET /a.jpg HTTP/1.1\r\nHost: x\r\n\r\n", "", 0, false},
      {"POST /c HTTP/1.1\r\nContent-Length: 4\r\n\r\nbodyafter", Status::Complete,
       "POST /c HTTP/1.1\r\nContent-Length: 4\r\n\r\n", "bodyafter", 4, false},
      {"POST /c HTTP/1.1\r\ncontent-length:  7 \r\nContent-Length: 7\r\n\r\n", Status::Complete,
       "POST /c HTTP/1.1\r\ncontent-length:  7 \r\nContent-Length: 7\r\n\r\n", "", 7, false},
      {"POST /c HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n", Status::Complete,
       "POST /c HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n", "", 1073741824, false},
      {"POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Status::Complete,
       "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "", 0, true},
      {"POST /c HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", Status::BadBody, "",
       "", 4, false},
      {"POST /c HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Status::BadBody, "", "", 0, false},
      {"POST /c HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", Status::BadBody, "", "",
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    RequestHeadReader reader;
    EXPECT_EQ(FeedWholeAndByByte(c.bytes, reader), c.status);
    // After a refusal the table's head, rest and length are not compared; the helper has still
    // checked that both readers left the same head and rest.
    if (c.status == Status::BadBody)
      continue;
    EXPECT_EQ(reader.head(), c.head);
    EXPECT_EQ(reader.rest(), c.rest);
    EXPECT_EQ(reader.bodyLength(), c.bodyLength);
    EXPECT_EQ(reader.bodyOfUnknownLength(), c.unknownLength);
  }
}

TEST(RequestHeadReader, LimitsOfTheHead) {
  const std::string line = "GET / HTTP/1.1\r\n";
  const auto headers = [](int count) {
    std::string block;
    for (int i = 0; i < count; ++i)
      block += "X-" + std::to_string(i) + ": y\r\n";
    return block;
  };
  RequestHeadReader most;
  EXPECT_EQ(most.feed(line + headers(MaxRequestHeaderLines) + "\r\n"), Status::Complete);
  RequestHeadReader tooMany;
  EXPECT_EQ(tooMany.feed(line + headers(MaxRequestHeaderLines + 1) + "\r\n"), Status::TooLarge);

  // The 7 is "X: " (3), the CRLF of this header (2) and the empty line's CRLF (2), so the whole
  // head comes to exactly MaxRequestHeadBytes.
  const std::string filler =
      "X: " + std::string(MaxRequestHeadBytes - line.size() - 7, 'a') + "\r\n";
  RequestHeadReader largest;
  EXPECT_EQ(largest.feed(line + filler + "\r\n"), Status::Complete);
  EXPECT_EQ(largest.head().size(), MaxRequestHeadBytes);
  // Over the limit without an end in sight: refused at once, not once the end arrives.
  RequestHeadReader endless;
  EXPECT_EQ(endless.feed(line + std::string(MaxRequestHeadBytes, 'a')), Status::TooLarge);
  // The refusal sticks: an end of head that arrives later does not turn it into Complete.
  EXPECT_EQ(endless.feed("\r\n\r\n"), Status::TooLarge);
}

}  // namespace
}  // namespace tarvix::server::http
