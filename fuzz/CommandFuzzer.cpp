// Feeds bytes through the line assembler and serves every whole line with the command
// dispatch, on one scan state, checking what must hold for any input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Protocol.h"
#include "platform/net/LineAssembler.h"
#include "server/net/CommandDispatch.h"

namespace {

using tarvix::server::CommandAction;
using Kind = CommandAction::Kind;

// Aborting makes the fuzzer record the input as a crash, and unlike assert it still works with
// NDEBUG defined.
void Check(bool condition) {
  if (!condition)
    std::abort();
}

bool IsReplyKeyword(std::string_view keyword) {
  return keyword == "OK" || keyword == "BUSY" || keyword == "WAIT" || keyword == "TRANS" ||
         keyword == "ERR" || keyword == "ERRS";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes steer the run; the rest is the stream of lines.
  if (size < 2)
    return 0;
  // Byte 0: the separator, whether image sends succeed, the side's own changes between
  // lines (image ready, scan failed). Byte 1: the size of the pieces fed.
  const std::uint8_t flags = data[0];
  // Gives pieces of 1 to 64 bytes: a byte of 63 gives 64, and 64 gives 1 again.
  const std::size_t piece = 1 + data[1] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  // One state serves the whole input, so an earlier line can change how a later one is answered.
  tarvix::server::GuardedScanState state;
  state.locked([](tarvix::server::ScanState& s) {
    s.serverRunning = true;
    s.description = "Office";
    s.sourceProductName = "Flatbed";
    s.pageWidth = 8.5;
    s.pageHeight = 11.69;
    s.resolutionList = {"75", "300"};
    s.imagePath = "tmp/1.jpg";
  });
  double now = 45000.5;
  // The clock captures now by reference, so the step at the end of each round reaches the
  // dispatch.
  const tarvix::server::CommandContext context{(flags & 1) ? ',' : '.', [&] { return now; }};
  const bool sendsSucceed = flags & 2;

  tarvix::netio::LineAssembler assembler(tarvix::protocol::MaxLineBytes);
  while (!bytes.empty()) {
    const auto fed = assembler.feed(bytes.substr(0, piece));
    // Drops only what the assembler took; the remainder of the piece is fed again next round.
    bytes.remove_prefix(fed.consumed);
    if (fed.status == tarvix::netio::LineStatus::TooLong)
      break;
    if (fed.status == tarvix::netio::LineStatus::NeedMore)
      continue;

    // Copied, because the assembler is reset before the line is dispatched.
    const std::string line = assembler.line();
    Check(line.size() <= tarvix::protocol::MaxLineBytes);
    Check(line.find('\n') == std::string::npos);
    assembler.reset();

    // Read before the dispatch, which may itself set scanBusy; the checks on OK and BUSY need the
    // earlier value.
    const bool wasBusy = state.snapshot().scanBusy;
    const auto actions = tarvix::server::DispatchCommand(line, "127.0.0.1", state, context);
    int replies = 0;
    bool timer2Off = false;
    bool sendFailed = false;
    // Plays the caller's part by carrying out the actions in order; after a failed image send the
    // rest are skipped.
    for (const CommandAction& action : actions) {
      if (sendFailed)
        break;
      switch (action.kind) {
        case Kind::Reply: {
          ++replies;
          // With no semicolon, find gives npos and the whole text is the keyword.
          const std::string keyword = action.text.substr(0, action.text.find(';'));
          Check(IsReplyKeyword(keyword));
          // The image drop must have been stopped earlier in the same list.
          if (keyword == "TRANS")
            Check(timer2Off);
          if (keyword == "OK" && line.size() >= 9 &&
              tarvix::protocol::UpperCaseAscii(line.substr(0, 9)) == "STARTSCAN")
            Check(!wasBusy && state.snapshot().scanBusy);
          if (keyword == "BUSY")
            Check(wasBusy);
          break;
        }
        case Kind::StopImageDrop:
          timer2Off = true;
          break;
        case Kind::SendImage:
          sendFailed = !sendsSucceed;
          break;
        case Kind::ClearBusy:
          state.locked([](tarvix::server::ScanState& s) { s.scanBusy = false; });
          break;
        case Kind::Log:
        case Kind::StartScanTrigger:
          break;
      }
    }
    // A transfer is known only by the wording of its first log action, so changing that text in
    // the dispatch breaks the count below.
    const bool transfer = !actions.empty() && actions.front().kind == Kind::Log &&
                          actions.front().text.rfind("Begin an image transfer", 0) == 0;
    Check(replies == (transfer ? 0 : 1));

    // The TWAIN side moves on between requests.
    state.locked([&](tarvix::server::ScanState& s) {
      // imageReady is set before scanError reads it. With both bits on, the two flags cannot both
      // become true: a busy scan is then ready and has no error.
      if (flags & 4)
        s.imageReady = s.scanBusy;
      if (flags & 8)
        s.scanError = s.scanBusy && !s.imageReady;
    });
    now += 0.25;
  }
  return 0;
}
