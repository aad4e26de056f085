/*
 * Answers one request of the web interface: it tries to open the request path as a file of the
 * document folder and, when that yields no file, takes the query as a command. Commands reach the
 * shared scan state through GuardedScanState and pass log lines and window work to the hand-off,
 * since several connection threads run here at once. A scan spans several requests: STARTSCAN
 * returns an id, GETIMAGE polls with it until the reply carries the image's URL, and STARTTRANS
 * clears the busy flag.
 */
#include "server/http/RequestHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/GetField.h"
#include "common/NumberForm.h"
#include "platform/text/Ascii.h"
#include "server/core/LogText.h"
#include "server/core/ScanSteps.h"

namespace tarvix::server::http {
namespace {

constexpr char kJson[] = "application/json";
constexpr char kNotRunning[] = R"({"res":"99","error":"Server is not running!"})";

HttpReply Json(std::string body) {
  HttpReply reply;
  reply.kind = HttpReply::Kind::Body;
  reply.contentType = kJson;
  reply.body = std::move(body);
  return reply;
}

// Whether a decoded request path may name a file inside the document folder.
bool IsSafeRequestPath(std::string_view path) {
  if (path.empty() || path.front() != '/')
    return false;
  // open takes a C string that ends at the first NUL, so the name opened would differ from the one
  // checked here.
  if (path.find('\0') != std::string_view::npos)
    return false;
  if (path.find('\\') != std::string_view::npos)
    return false;
  std::size_t start = 1;
  // Only a whole segment equal to ".." is refused: "/a/../b" fails at its second segment, while
  // "/a..b" passes. With no further "/", end is the path's size and start moves past it, which
  // ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    if (path.substr(start, end - start) == "..")
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::shared_ptr<OpenFile> OpenFile::openRegular(const std::string& path) {
  // O_NONBLOCK: a FIFO placed in the folder must not hang the connection on open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Kept at once, because the stat call below may overwrite errno before strerror reads it.
  const int error = errno;
  struct stat info {};
  if (fd < 0) {
    // The message names no path: the request's path is the peer's text.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      throw std::runtime_error(std::string("Cannot open the file: ") + std::strerror(error));
    return nullptr;
  }
  auto file = std::make_shared<OpenFile>(fd);
  // Opening a folder for reading succeeds too, so the type is checked on the descriptor itself;
  // type and size then belong to the file that was opened, even if the path is replaced meanwhile.
  // The early return closes the descriptor through file.
  if (::fstat(file->m_fd, &info) != 0 || !S_ISREG(info.st_mode))
    return nullptr;
  file->m_size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

OpenFile::~OpenFile() {
  if (m_fd >= 0)
    ::close(m_fd);
}

std::string JsonEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // Unsigned, because where char is signed the bytes from 0x80 up would be negative and be escaped
  // as control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Page sizes go out as quoted strings, since a decimal separator other than a point would not make
// a JSON number.
std::string BuildParamsJson(const ScanState& state, char decimalSeparator) {
  std::string json = "{ \"res\":\"1\",\"scanner\":\"";
  json += JsonEscape(state.description + " (" + state.sourceProductName + ")");
  json += "\",\"width\":\"" + JsonEscape(FormatNumber(state.pageWidth, decimalSeparator));
  json += "\",\"height\":\"" + JsonEscape(FormatNumber(state.pageHeight, decimalSeparator));
  json += "\",\"resolutions\":[";
  for (std::size_t i = 0; i < state.resolutionList.size(); ++i) {
    if (i > 0)
      json += ',';
    json += '"' + JsonEscape(state.resolutionList[i]) + '"';
  }
  json += "]}";
  return json;
}

// The path "/" has no dot and so gets text/html, which fits the index.html served for it.
std::string ContentTypeFor(std::string_view requestPath) {
  const std::size_t dot = requestPath.rfind('.');
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : requestPath.substr(dot);
  if (ext == ".jpg" || ext == ".gif" || ext == ".png")
    return "image/jpeg";
  return "text/html";  // ".htm", ".html" and everything else
}

std::shared_ptr<OpenFile> OpenDocument(const std::string& documentFolder,
                                       const std::string& requestPath) {
  if (!IsSafeRequestPath(requestPath))
    return nullptr;
  const std::string path =
      documentFolder + (requestPath == "/" ? std::string("/index.html") : requestPath);
  return OpenFile::openRegular(path);
}

RequestHandler::RequestHandler(std::string documentFolder, GuardedScanState& state,
                               MainThreadHandoff& handoff, char decimalSeparator,
                               std::function<double()> clock)
    : m_documentFolder(std::move(documentFolder)),
      m_state(state),
      m_handoff(handoff),
      m_decimalSeparator(decimalSeparator),
      m_clock(std::move(clock)) {}

HttpReply RequestHandler::handle(const HttpRequest& request) const {
  // A file wins over a command: when the path names one, the query is not looked at.
  if (auto file = OpenDocument(m_documentFolder, request.path)) {
    HttpReply reply;
    reply.kind = HttpReply::Kind::File;
    reply.contentType = ContentTypeFor(request.path);
    reply.file = std::move(file);
    return reply;
  }
  return command(request);
}

HttpReply RequestHandler::command(const HttpRequest& request) const {
  // Commands match in any letter case; the fields cut from q below are upper case as well.
  const std::string q = text::UpperCaseAscii(request.query);
  const std::string command = GetField(q, ';', 1);
  const std::string& ip = request.clientIp;
  const char sep = m_decimalSeparator;

  if (!m_state.locked([](const ScanState& s) { return s.serverRunning; }))
    return Json(kNotRunning);

  if (command == "GETPAR") {
    // Built under the lock, so that all values come from one state.
    std::string json =
        m_state.locked([sep](const ScanState& s) { return BuildParamsJson(s, sep); });
    m_handoff.addLog("Getting scanner parameters" + ip);
    return Json(std::move(json));
  }
  if (command == "STARTSCAN") {
    const ScanRequest scan{GetField(q, ';', 2), GetField(q, ';', 3), GetField(q, ';', 4)};
    const AcceptResult accepted = AcceptScan(m_state, scan, m_clock(), sep, true);
    // The server can stop between the check above and this call, so the same answer is given here
    // too.
    if (accepted.stopped)
      return Json(kNotRunning);
    if (!accepted.accepted) {
      m_handoff.addLog("Scan does not start...server is busy..." + ip);
      return Json(R"({"res":"0","error":"Scan does not start...server is busy..."})");
    }
    m_handoff.startScanTrigger();
    m_handoff.addLog("Scan started..." + ip);
    return Json(R"({"res":"1","error":"Started...Work in progress...","id":")" +
                JsonEscape(accepted.idText) + "\"}");
  }
  if (command == "GETIMAGE") {
    const PollResult poll = PollScan(m_state, GetField(q, ';', 2), PollChannel::Http, sep);
    switch (poll.outcome) {
      case PollOutcome::Errs:
        m_handoff.addLog("Error...scanning is not complete..." + ip);
        return Json(R"({"res":"100","error":"Error...scanning is not complete..."})");
      case PollOutcome::Wait:
        m_handoff.addLog("Wait...scanning is not complete..." + ip);
        return Json(R"({"res":"0","error":"Wait...scanning is not complete..."})");
      case PollOutcome::Trans: {
        // The URL is set before ImageReady and only replaced by a later scan's image.
        const std::string url = m_state.locked([](const ScanState& s) { return s.imageUrl; });
        m_handoff.stopImageDrop();
        return Json(R"({"res":"1","error":"Complete","src":")" + JsonEscape(url) + "\"}");
      }
      case PollOutcome::Err:
        m_handoff.addLog("Scan ID is not valid..." + ip + " " + poll.currentIdText);
        return {};
    }
  }
  // No image bytes pass here: the command only clears scanBusy, and both log lines are written at
  // once.
  if (command == "STARTTRANS") {
    m_state.locked([](ScanState& s) { s.scanBusy = false; });
    m_handoff.addLog("Begin an image transfer..." + ip);
    m_handoff.addLog("Image transfer is complete..." + ip);
    return {};
  }
  // A path with no file and no known command ends here too, so a missing page gets status 200 with
  // an empty body, not 404.
  m_handoff.addLog("Bad params: \"" + PeerText(q) + "\" from: " + ip);
  return {};
}

}  // namespace tarvix::server::http
