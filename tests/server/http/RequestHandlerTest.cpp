/*
 * Calls the request handler directly, without a socket, and checks the reply, the log lines, the
 * timer events and the scan state left behind. ask() passes one request on and then runs the
 * queued main-thread work, so the recorded work is up to date when it returns. Tests prepare the
 * shared state through state.locked() and read it with snapshot() afterwards. The remaining tests
 * pin down the JSON text and decide which request paths may open a document.
 */
#include "server/http/RequestHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "tests/server/http/HttpTestSupport.h"
#include "tests/support/TestSupport.h"

namespace tarvix::server::http {
namespace {

using tarvix::test::RecordingWork;
using test::RunQueued;

const char kIp[] = "10.0.0.7";

class RequestHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::DescribeExampleServer(state, docroot); }

  // The default path "/cmd" names no file in the document folder, so the query is run as a
  // command.
  HttpReply ask(const std::string& query, const std::string& path = "/cmd") {
    HttpReply reply = handler.handle({path, query, kIp});
    RunQueued();
    return reply;
  }

  // Reads the reply's open file from offset 0 with pread, which leaves the file position alone.
  // Without a file it records the failure and returns an empty text, so the test goes on instead
  // of following a null pointer.
  std::string contents(const HttpReply& reply) {
    EXPECT_EQ(reply.kind, HttpReply::Kind::File);
    if (!reply.file)
      return {};
    std::string bytes(reply.file->size(), '\0');
    EXPECT_EQ(::pread(reply.file->fd(), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    return bytes;
  }

  QTemporaryDir dir;
  std::string docroot = dir.path().toStdString() + "/docroot";
  QObject context;
  RecordingWork work;
  MainThreadHandoff handoff{&context, work};
  GuardedScanState state;
  // The handler's clock reads this member at each call, so a test gets a new scan id by changing
  // it between requests.
  double now = 46000.5;
  RequestHandler handler{docroot, state, handoff, '.', [this] { return now; }};
};

void ExpectJson(const HttpReply& reply, const std::string& body) {
  EXPECT_EQ(reply.kind, HttpReply::Kind::Body);
  EXPECT_EQ(reply.contentType, "application/json");
  EXPECT_EQ(reply.body, body);
}

// An empty reply still has a content type, text/html.
void ExpectEmpty(const HttpReply& reply) {
  EXPECT_EQ(reply.kind, HttpReply::Kind::Empty);
  EXPECT_EQ(reply.contentType, "text/html");
  EXPECT_EQ(reply.body, "");
}

TEST_F(RequestHandlerTest, CommandTable) {
  // Each row sets the state with before, sends query and compares the reply, the log lines, the
  // timer events and the busy flag.
  struct Row {
    const char* name;
    std::function<void(ScanState&)> before;
    std::string query;
    std::string body;  // "" for the empty reply
    std::vector<std::string> logs;
    std::vector<std::string> events;
    bool busyAfter;
  };
  // Sets only the fields that matter to its rows. All rows share one state, so the other fields
  // keep what earlier rows left in them.
  const auto idle = [](ScanState& s) {
    s.scanBusy = false;
    s.scanId = 46000.25;
  };
  // Clears the ready and error flags because rows before it may have set them, and the waiting
  // reply needs both to be off.
  const auto scanning = [](ScanState& s) {
    s.scanBusy = true;
    s.scanId = 46000.25;
    s.imageReady = false;
    s.scanError = false;
  };
  const auto ready = [](ScanState& s) {
    s.scanBusy = true;
    s.scanId = 46000.25;
    s.imageReady = true;
    s.scanError = false;
    s.imageUrl = "tmp/46000.25.jpg";
  };
  // The rows using this show that the id is checked before the error: "GETIMAGE;1" gets the empty
  // reply and the scan stays busy, while the matching id gets res 100 and frees the scanner.
  const auto failed = [](ScanState& s) {
    s.scanBusy = true;
    s.scanId = 46000.25;
    s.scanError = true;
  };
  const std::string ip = kIp;
  // An id has to match in full, so "46000.2" does not stand for 46000.25. The accepted STARTSCAN
  // answers with the clock's 46000.5 in place of the old id, and STARTTRANS frees the scanner
  // without naming an id.
  const Row rows[] = {
      {"GETPAR",
       idle,
       "getpar",
       R"j({ "res":"1","scanner":"Office (Flatbed A4)","width":"8.5","height":"11.69","resolutions":["75","150","300"]})j",
       {"Getting scanner parameters" + ip},
       {},
       false},
      {"STARTSCAN busy",
       scanning,
       "STARTSCAN;300;0|0|1|1;sz",
       R"({"res":"0","error":"Scan does not start...server is busy..."})",
       {"Scan does not start...server is busy..." + ip},
       {},
       true},
      {"STARTSCAN accepted",
       idle,
       "startscan;300;0|0|8.5|11.69;sz",
       R"({"res":"1","error":"Started...Work in progress...","id":"46000.5"})",
       {"Scan started..." + ip},
       {"Timer1 on"},
       true},
      {"GETIMAGE error",
       failed,
       "GETIMAGE;46000.25",
       R"({"res":"100","error":"Error...scanning is not complete..."})",
       {"Error...scanning is not complete..." + ip},
       {},
       false},
      {"GETIMAGE wait",
       scanning,
       "GETIMAGE;46000.25",
       R"({"res":"0","error":"Wait...scanning is not complete..."})",
       {"Wait...scanning is not complete..." + ip},
       {},
       true},
      {"GETIMAGE complete",
       ready,
       "getimage;46000.25",
       R"({"res":"1","error":"Complete","src":"tmp/46000.25.jpg"})",
       {},
       {"Timer2 off"},
       false},
      {"GETIMAGE old id",
       ready,
       "GETIMAGE;46000.2",
       "",
       {"Scan ID is not valid..." + ip + " 46000.25"},
       {},
       true},
      {"GETIMAGE without id",
       scanning,
       "GETIMAGE",
       "",
       {"Scan ID is not valid..." + ip + " 46000.25"},
       {},
       true},
      {"GETIMAGE error of another id",
       failed,
       "GETIMAGE;1",
       "",
       {"Scan ID is not valid..." + ip + " 46000.25"},
       {},
       true},
      {"STARTTRANS",
       ready,
       "starttrans",
       "",
       {"Begin an image transfer..." + ip, "Image transfer is complete..." + ip},
       {},
       false},
      {"unknown",
       scanning,
       "hello;World",
       "",
       {"Bad params: \"HELLO;WORLD\" from: " + ip},
       {},
       true},
      {"empty", scanning, "", "", {"Bad params: \"\" from: " + ip}, {}, true},
      {"GETPAR with trailing text is no command",
       idle,
       "GETPARX",
       "",
       {"Bad params: \"GETPARX\" from: " + ip},
       {},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Forgets the lines and events of the row before, since each row is compared with the complete
    // lists.
    work.clear();
    state.locked(row.before);
    const HttpReply reply = ask(row.query);
    if (row.body.empty())
      ExpectEmpty(reply);
    else
      ExpectJson(reply, row.body);
    EXPECT_EQ(work.logs, row.logs);
    EXPECT_EQ(work.timers, row.events);
    EXPECT_EQ(state.snapshot().scanBusy, row.busyAfter);
  }
}

TEST_F(RequestHandlerTest, AcceptStoresTheUpperCasedRequest) {
  // The fields are split at ";" and upper-cased, so "ff" is stored as "FF". A resolution that is
  // no number becomes 100 and does not refuse the scan.
  ask("startscan;abc;0|0|8.5|11.69;ff");
  const ScanState s = state.snapshot();
  EXPECT_EQ(s.scanResolution, 100);  // no whole number
  EXPECT_EQ(s.scanArea, "0|0|8.5|11.69");
  EXPECT_EQ(s.scanMode, "FF");
  EXPECT_DOUBLE_EQ(s.scanId, 46000.5);

  // Missing fields are stored empty.
  state.locked([](ScanState& st) { st.scanBusy = false; });
  // Accepted only because the busy flag was cleared just before; otherwise the request would be
  // refused and the first one's values would remain.
  ask("STARTSCAN;600");
  EXPECT_EQ(state.snapshot().scanResolution, 600);
  EXPECT_EQ(state.snapshot().scanArea, "");
  EXPECT_EQ(state.snapshot().scanMode, "");
}

TEST_F(RequestHandlerTest, CompleteTwiceAnswersCompleteAgainUntilANewScan) {
  ask("STARTSCAN;300;;SZ");
  // Plays the part of the finished scan, which names its picture and marks it as ready.
  state.locked([](ScanState& s) {
    s.imageUrl = "tmp/46000.5.jpg";
    s.imageReady = true;
  });
  const std::string complete = R"({"res":"1","error":"Complete","src":"tmp/46000.5.jpg"})";
  ExpectJson(ask("GETIMAGE;46000.5"), complete);
  // The first complete reply frees the scanner but keeps the id and the picture, so asking again
  // gives the same answer and a second "Timer2 off".
  ExpectJson(ask("GETIMAGE;46000.5"), complete);
  EXPECT_FALSE(state.snapshot().scanBusy);
  EXPECT_EQ(work.timers, (std::vector<std::string>{"Timer1 on", "Timer2 off", "Timer2 off"}));

  // A later clock gives the next scan the id 46001.5, and from then on the old id is no longer
  // valid.
  now = 46001.5;
  ask("STARTSCAN;300;;SZ");
  ExpectEmpty(ask("GETIMAGE;46000.5"));
}

TEST_F(RequestHandlerTest, StoppedServerAnswers99ToEveryCommandAndStillServesFiles) {
  state.locked([](ScanState& s) {
    s.serverRunning = false;
    s.scanBusy = false;
  });
  // The list also holds an empty and an unknown command. They leave no "Bad params" line, so the
  // check for a running server comes before the command is looked at.
  for (const std::string query :
       {"", "GETPAR", "STARTSCAN;300;0|0|1|1;SZ", "getimage;0", "STARTTRANS", "FOO;BAR"}) {
    SCOPED_TRACE(query);
    ExpectJson(ask(query), R"({"res":"99","error":"Server is not running!"})");
  }
  EXPECT_TRUE(work.logs.empty());
  EXPECT_TRUE(work.timers.empty());
  EXPECT_FALSE(state.snapshot().scanBusy);
  EXPECT_EQ(contents(ask("GETPAR", "/")), "<html>page</html>");
}

TEST_F(RequestHandlerTest, FilesComeFirstWithTheirTypeFromTheRequestPath) {
  // Each file contains its own name, so none of them is empty.
  for (const char* name :
       {"a.jpg", "b.JPG", "c.png", "d.gif", "e.htm", "f.html", "g.txt", "noext", "h.Png", "i.jpeg"})
    tarvix::test::WriteFile(docroot + "/tmp/" + name, name);
  // The extension is compared with its case: ".jpg", ".png" and ".gif" all give image/jpeg, while
  // ".JPG", ".Png" and also ".jpeg" fall back to text/html. The path "/" serves index.html.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/tmp/a.jpg", "image/jpeg"}, {"/tmp/b.JPG", "text/html"}, {"/tmp/c.png", "image/jpeg"},
      {"/tmp/d.gif", "image/jpeg"}, {"/tmp/e.htm", "text/html"}, {"/tmp/f.html", "text/html"},
      {"/tmp/g.txt", "text/html"},  {"/tmp/noext", "text/html"}, {"/tmp/h.Png", "text/html"},
      {"/tmp/i.jpeg", "text/html"}, {"/", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpReply reply = ask("GETPAR", c.path);  // the query of a file is ignored
    EXPECT_EQ(reply.contentType, c.type);
    EXPECT_FALSE(contents(reply).empty());
  }
  EXPECT_TRUE(work.logs.empty());

  // The same query on a path that names no file, or names a folder, runs the command.
  ExpectJson(ask("GETPAR", "/cmd"), BuildParamsJson(state.snapshot(), '.'));
  ExpectJson(ask("GETPAR", "/tmp"), BuildParamsJson(state.snapshot(), '.'));
  ExpectJson(ask("GETPAR", "/tmp/"), BuildParamsJson(state.snapshot(), '.'));
}

TEST_F(RequestHandlerTest, QueryIsNotPercentDecoded) {
  // With "%3B" left as it is there is no ";" to split at, so the whole query is one unknown
  // command and no scan starts.
  ExpectEmpty(ask("STARTSCAN%3B300%3B0|0|1|1%3BSZ"));
  EXPECT_EQ(work.logs,
            (std::vector<std::string>{"Bad params: \"STARTSCAN%3B300%3B0|0|1|1%3BSZ\" from: " +
                                      std::string(kIp)}));
  EXPECT_FALSE(state.snapshot().scanBusy);

  ask("STARTSCAN;300;0%7c0%7C8.5%7C11;sz");
  // The "%7c" comes back as "%7C": the query was upper-cased but not decoded.
  EXPECT_EQ(state.snapshot().scanArea, "0%7C0%7C8.5%7C11");
}

// A query arrives percent-encoded, but a browser's raw bytes and a long query must not
// make log lines of their own or hold up the log pane.
TEST_F(RequestHandlerTest, BadParamsLogsAtMost200BytesWithControlsEscaped) {
  // The length is given because a plain literal would end at its zero byte; the five bytes are X,
  // a carriage return, Y, zero and Z.
  ask(std::string("X\rY\0Z", 5));
  ask(std::string(8000, 'q'));
  // The carriage return is logged as "\r" and the zero byte as "\x00". Of the 8000 letters 200 are
  // kept, with "..." to mark the cut; the short query has no such mark.
  EXPECT_EQ(work.logs, (std::vector<std::string>{
                           "Bad params: \"X\\rY\\x00Z\" from: " + std::string(kIp),
                           "Bad params: \"" + std::string(200, 'Q') + "...\" from: " + kIp}));
}

// Only a path that names no file is a command: a file that is there but cannot be opened
// (here for want of a descriptor) is the server's failure, status 500.
TEST_F(RequestHandlerTest, AFileThatCannotBeOpenedIsNoCommand) {
  try {
    // The shortage lasts until the end of the try block, so it is over before the exception is
    // examined and the last request can open the file again.
    tarvix::test::DescriptorShortage shortage;
    handler.handle({"/", "GETPAR", kIp});
    ADD_FAILURE() << "answered as a command";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open the file: Too many open files");
  }
  // handle() was called without ask(), so the queue has to be run here before an empty log means
  // anything.
  RunQueued();
  EXPECT_TRUE(work.logs.empty());
  EXPECT_EQ(contents(ask("GETPAR", "/")), "<html>page</html>");
}

TEST(BuildParamsJson, ExactBytesEscapingAndSeparator) {
  ScanState s;
  s.description = "Off\"ice\\";
  s.sourceProductName = std::string("Flat\tbed\n\x01\x1f\x7f") + "\xc3\xa9";
  s.pageWidth = 8.5;
  s.pageHeight = 11.69;
  s.resolutionList = {"75", "a\"b"};
  // The separator "," turns 8.5 into "8,5". The sizes are quoted texts, so the comma does not
  // break the JSON.
  EXPECT_EQ(BuildParamsJson(s, ','),
            "{ \"res\":\"1\",\"scanner\":\"Off\\\"ice\\\\ (Flat\\tbed\\n\\u0001\\u001f\x7f"
            "\xc3\xa9)\",\"width\":\"8,5\",\"height\":\"11,69\",\"resolutions\":[\"75\","
            "\"a\\\"b\"]}");

  // A state nobody has filled still gives complete JSON: sizes of "0", an empty list and the bare
  // " ()" around two empty names.
  ScanState empty;
  EXPECT_EQ(BuildParamsJson(empty, '.'),
            R"j({ "res":"1","scanner":" ()","width":"0","height":"0","resolutions":[]})j");
}

TEST(JsonEscape, EveryControlCharacterIsEscaped) {
  for (int c = 0; c < 0x20; ++c) {
    // Built from a count and a character, so that the zero byte too makes a string of length 1.
    const std::string escaped = JsonEscape(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(escaped.front(), '\\') << c;
    // The shortest escape is a backslash and one letter, as for a newline.
    EXPECT_GE(escaped.size(), 2u);
  }
  EXPECT_EQ(JsonEscape(std::string("\0", 1)), "\\u0000");
  EXPECT_EQ(JsonEscape("\b\f/"), "\\b\\f/");
}

TEST_F(RequestHandlerTest, NoRequestPathReachesAFileOutsideTheDocumentFolder) {
  const std::string base = dir.path().toStdString();
  tarvix::test::WriteFile(base + "/secret", "secret");
  // The name of this neighbour begins with "docroot", so a check that only compares the start of
  // the full path would take it for the document folder.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(base + "/docroot2")));
  tarvix::test::WriteFile(base + "/docroot2/secret", "secret");
  // The given lengths keep the zero bytes: "/index.html" has 11 characters and a zero, 12 in all.
  // Cut at the zero it would name an existing file, so such a path has to be refused as a whole.
  const std::string attempts[] = {
      "/../secret",
      "/tmp/../../secret",
      "/..",
      "/tmp/..",
      "/a\\..\\..\\secret",
      "\\..\\secret",
      "2/secret",  // no leading "/": joined as text it would name a neighbour folder
      "/" + base + "/secret",
      "//" + base + "/secret",
      std::string("/index.html\0", 12),
      std::string("/../secret\0.jpg", 15),
      "",
  };
  for (const std::string& path : attempts) {
    SCOPED_TRACE(path);
    // Both levels are checked: OpenDocument must find nothing, and the handler must not reach a
    // file in some other way.
    EXPECT_EQ(OpenDocument(docroot, path), nullptr);
    const HttpReply reply = ask("", path);
    EXPECT_NE(reply.kind, HttpReply::Kind::File);
  }
  // Dots that are no ".." segment are ordinary names.
  tarvix::test::WriteFile(docroot + "/..x", "dots");
  tarvix::test::WriteFile(docroot + "/tmp/a..b", "dots");
  // A check that merely searched the path for ".." would refuse these names as well; only a whole
  // ".." segment is forbidden.
  EXPECT_NE(OpenDocument(docroot, "/..x"), nullptr);
  EXPECT_NE(OpenDocument(docroot, "/tmp/a..b"), nullptr);
  EXPECT_NE(OpenDocument(docroot, "/./index.html"), nullptr);
}

TEST_F(RequestHandlerTest, LinksPlacedInsideTheFolderAreFollowed) {
  const std::string base = dir.path().toStdString();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(base + "/pictures")));
  tarvix::test::WriteFile(base + "/pictures/p.png", "png");
  // Both links lead out of the document folder, one to a folder and one to a single file. The ban
  // on outside files concerns the path a client sends, not links that already stand in the folder.
  ASSERT_TRUE(QFile::link(QString::fromStdString(base + "/pictures"),
                          QString::fromStdString(docroot + "/pics")));
  ASSERT_TRUE(QFile::link(QString::fromStdString(base + "/pictures/p.png"),
                          QString::fromStdString(docroot + "/logo.png")));
  EXPECT_EQ(contents(ask("", "/pics/p.png")), "png");
  EXPECT_EQ(contents(ask("", "/logo.png")), "png");
  // A dangling link is no file.
  ASSERT_TRUE(QFile::link(QString::fromStdString(base + "/none"),
                          QString::fromStdString(docroot + "/dangling.html")));
  // The link itself exists, but its target does not, so there is nothing to open and the result is
  // null.
  EXPECT_EQ(OpenDocument(docroot, "/dangling.html"), nullptr);
}

}  // namespace
}  // namespace tarvix::server::http
