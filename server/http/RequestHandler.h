#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"

namespace tarvix::server::http {

// What the handler needs of a request.
struct HttpRequest {
  std::string path;      // the request path, percent-decoded
  std::string query;     // the text after the first "?" of the target, as received
  std::string clientIp;  // the client's address as text
};

// A file of the document folder, opened by the handler and sent by the server.
class OpenFile {
 public:
  // The regular file at path, opened for reading; nullptr for anything else (missing,
  // a folder, a device). Links are followed. Throws std::runtime_error when a regular
  // file is there but cannot be opened (no descriptor left, no right to read it).
  static std::shared_ptr<OpenFile> openRegular(const std::string& path);

  explicit OpenFile(int fd) : m_fd(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return m_fd; }
  std::uint64_t size() const { return m_size; }

 private:
  int m_fd;
  std::uint64_t m_size = 0;
};

// The reply: a file, a body, or nothing (status 200, "text/html", no body).
struct HttpReply {
  enum class Kind { Empty, Body, File };
  Kind kind = Kind::Empty;
  std::string contentType = "text/html";
  std::string body;
  std::shared_ptr<OpenFile> file;
};

// RFC 8259 escaping of the text between the quotation marks of a JSON string: the
// quotation mark, the reverse solidus and the control characters. Other bytes pass.
std::string JsonEscape(std::string_view text);

// The GETPAR reply body from the scan state's description, source product name, page
// size (in the number form) and resolution list.
std::string BuildParamsJson(const ScanState& state, char decimalSeparator);

// The content type of a served file from the extension of the request path (the text
// from its last "." on), compared with case.
std::string ContentTypeFor(std::string_view requestPath);

// Opens the file a request path names inside the document folder, or returns nullptr:
// for a folder, a missing file, or a path that could leave the folder (a ".." segment,
// a backslash, a NUL, no leading "/"). The path is joined to the folder as text; links
// inside the folder are followed. A file that is there but cannot be opened throws
// std::runtime_error (the server's status 500), so that it never passes for a command.
std::shared_ptr<OpenFile> OpenDocument(const std::string& documentFolder,
                                       const std::string& requestPath);

// The HTTP interface's request handler: a file of the document folder, else one of the
// four commands from the query, on the same scan state as the TCP command server.
// Runs on any connection thread, several at once; the window work goes through the
// main-thread hand-off.
class RequestHandler {
 public:
  RequestHandler(std::string documentFolder, GuardedScanState& state, MainThreadHandoff& handoff,
                 char decimalSeparator, std::function<double()> clock);

  HttpReply handle(const HttpRequest& request) const;

 private:
  HttpReply command(const HttpRequest& request) const;

  std::string m_documentFolder;
  GuardedScanState& m_state;
  MainThreadHandoff& m_handoff;
  char m_decimalSeparator;
  std::function<double()> m_clock;
};

}  // namespace tarvix::server::http
