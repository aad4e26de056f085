// Both programs together, as people use them. The built server serves in a network
// namespace of its own (its sample scanner, or SANE's test scanner; the web page on), and
// the client's windows, made in this process after its main thread has moved into a
// second namespace joined to the first by a veth pair, are driven with the mouse through a
// whole session: the scanner choice and the search for servers, a destination, a preview,
// three regions, a grey scan, the picture window's turn and print, the full page print,
// the quick save, another language, and a second start. Each step's result is checked in
// the files, the printed PDF and the windows.
//
// With TARVIX_SCREENSHOTS naming a folder, the session with the sample scanner also
// pictures its steps there (scripts/screenshots.sh: the README's walkthrough).

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/Printing.h"
#include "client/print/PicturePrinter.h"
#include "client/window/ClientWindows.h"
#include "client/window/DestinationList.h"
#include "client/window/GridRows.h"
#include "client/window/PictureBox.h"
#include "client/window/ProgressBarAnimation.h"
#include "client/window/TLanguageF.h"
#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "client/window/TViewF.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/net/Socket.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/Dialogs.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PrintedPdf.h"
#include "tests/support/ServerProgram.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

constexpr const char* kServerAddress = "10.231.16.1";
constexpr const char* kClientAddress = "10.231.16.2";
constexpr const char* kDescription = "Office";
constexpr int kWebPort = 80;
// The resolution picked for the scan and the full page; the PDF printer's.
constexpr int kScanDpi = 100;
constexpr int kPdfDpi = 600;
// A run of one job takes the server's second before it scans, a few polls and the
// download; sanitizer builds take several times as long.
constexpr auto kRunTimeout = 90s;
// The client asks for a finished scan every 4 s; the session asks more often, so that it
// waits for the server rather than for the clock.
constexpr auto kSessionPoll = 250ms;

// The regions drawn on the preview (300 x 400 pixels), each over colour: the colour
// blocks, the grey steps with the top of the colour field, the colour field.
const std::vector<Region> kRegions = {{20, 30, 150, 75}, {160, 80, 280, 155}, {40, 200, 200, 360}};

// What a session scans from, and what its server reports of it.
struct Scanner {
  std::string productName;
  std::vector<std::string> resolutions;
  double pageWidth = 0;  // inches
  double pageHeight = 0;
  // A grey scan shows the luminance of the page the colour preview shows (the sample
  // scanner's chart; SANE's test pattern draws another pattern in grey).
  bool greyIsLuminance = false;
  // The components of a grey scan's file: one where the source writes the JPEG file
  // itself, three where the server converts the source's bitmap (as it always does).
  int greyComponents = 1;
};

const std::vector<std::string> kRangeResolutions = {"75",  "100", "150", "200",
                                                    "300", "600", "1200"};

// What the pixels of a picture show.
struct Measure {
  int spread = 0;  // the largest difference between two colour channels of one pixel
  int darkest = 255;
  int lightest = 0;
  double mean = 0;  // of the luminance
};

int Luminance(const std::uint8_t* rgb) {
  return (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000;
}

Measure MeasureOf(const image::Bitmap& bitmap, QRect area = {}) {
  if (area.isNull())
    area = QRect(0, 0, bitmap.width, bitmap.height);
  area &= QRect(0, 0, bitmap.width, bitmap.height);
  Measure m;
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const std::uint8_t* row = bitmap.row(y);
    for (int x = area.left(); x <= area.right(); ++x) {
      int grey = row[x];
      if (bitmap.format == image::PixelFormat::Rgb24) {
        const std::uint8_t* p = row + 3 * x;
        grey = Luminance(p);
        m.spread = std::max(
            {m.spread, std::abs(p[0] - p[1]), std::abs(p[1] - p[2]), std::abs(p[0] - p[2])});
      }
      m.darkest = std::min(m.darkest, grey);
      m.lightest = std::max(m.lightest, grey);
      sum += grey;
    }
  }
  m.mean = area.isEmpty() ? 0 : sum / (static_cast<double>(area.width()) * area.height());
  return m;
}

// A JPEG file as the session finds it on disk.
struct PictureFile {
  jpeg::JpegInfo info;
  image::Bitmap pixels;
};

PictureFile ReadPicture(const std::string& path) {
  PictureFile picture;
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << path << " is missing";
    return picture;
  }
  const std::string bytes = test::ReadFile(path);
  picture.info = jpeg::ReadJpegInfo({bytes.begin(), bytes.end()});
  jpeg::JpegImage decoder;
  decoder.loadFromData({bytes.begin(), bytes.end()});
  picture.pixels = decoder.decode();
  return picture;
}

image::Bitmap Decode(const std::vector<std::uint8_t>& data) {
  jpeg::JpegImage decoder;
  decoder.loadFromData(data);
  return decoder.decode();
}

// Grey by its pixels, and showing something of the page rather than a blank.
void ExpectGrey(const Measure& m, const std::string& what) {
  EXPECT_LE(m.spread, 3) << what << " is not grey";
  EXPECT_GE(m.lightest - m.darkest, 40) << what << " shows nothing of the page";
}

void ExpectDensity(const jpeg::JpegInfo& info, int dpi, const std::string& what) {
  EXPECT_TRUE(info.jfif) << what;
  EXPECT_EQ(info.densityUnit, 1) << what << ": dots per inch";
  EXPECT_EQ(info.xDensity, dpi) << what;
  EXPECT_EQ(info.yDensity, dpi) << what;
}

QStringList Rows(const QTableWidget* grid) {
  QStringList rows;
  for (int row = 0; row < grid->rowCount(); ++row)
    rows << QString::fromStdString(RowText(grid, row));
  return rows;
}

void Click(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

void ClickRow(QTableWidget* grid, int row) {
  grid->scrollToItem(grid->item(row, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(row, 0)).center());
}

// Opens the box's list and clicks the item with that text.
void ChooseFromList(QComboBox* box, const QString& text) {
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->showPopup();
  QAbstractItemView* list = box->view();
  ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }));
  // The list takes no click for a double click's time after it opens: that would be the
  // release of the click that opened it.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  // The middle of the item's row within the list's width (a row may be wider).
  const QRect row = list->visualRect(list->model()->index(index, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    {list->viewport()->width() / 2, row.center().y()});
}

// A left-button drag from one corner to the other, through a point between them.
void DrawRegion(QWidget* preview, const Region& r) {
  QTest::mousePress(preview, Qt::LeftButton, {}, {r.Left, r.Top});
  QTest::mouseMove(preview, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  QTest::mouseMove(preview, {r.Right, r.Bottom});
  QTest::mouseRelease(preview, Qt::LeftButton, {}, {r.Right, r.Bottom});
}

// Runs work once the dialog is shown; a dialog the work leaves open (a failed check) is
// closed, so that the session goes on to its end.
void InDialog(QWidget* dialog, std::function<void()> work) {
  test::WhenShown(dialog, [dialog, work = std::move(work)] {
    work();
    if (dialog->isVisible())
      dialog->close();
  });
}

// A page of the web interface, asked for from the calling thread's namespace.
std::string WebPage(const std::string& address, std::uint16_t port) {
  try {
    netio::TcpConnection connection = netio::connectTcp(address, port, 2s);
    connection.writeAll("GET / HTTP/1.1\r\nHost: " + address + "\r\n\r\n");
    return connection.readAll(5s).value_or("");
  } catch (const netio::NetError&) {
    return {};
  }
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::NetNamespace::available()) {
      // CI sets TARVIX_REQUIRE_SESSION_TEST: there the session must run, so it fails instead.
      if (const char* required = std::getenv("TARVIX_REQUIRE_SESSION_TEST");
          required && *required && std::string(required) != "0")
        FAIL() << "the session cannot run: it needs root and ip netns";
      GTEST_SKIP() << "needs root and ip netns";
    }
    ASSERT_TRUE(m_serverNs.ok() && m_clientNs.ok());
    ASSERT_TRUE(test::ConnectVeth(m_serverNs, kServerAddress, m_clientNs, kClientAddress));
    m_home.setSetting("WebClient", "1");
    m_home.setSetting("WebPort", std::to_string(kWebPort));
    // Before any window exists: every socket of the client, and every thread it starts,
    // belongs to the client's namespace.
    m_inside.emplace(m_clientNs);
    ASSERT_TRUE(m_inside->ok());
  }

  void TearDown() override {
    if (m_server) {
      m_server->end();
      const std::string errors = m_server->errors();
      EXPECT_FALSE(test::SanitizerReported(errors)) << errors;
      EXPECT_EQ(m_server->exitCode(), 0) << errors;
    }
    m_inside.reset();
  }

  // The server of the session, serving its web page.
  void startServer(const test::ServerStart& start = {}) {
    m_server.emplace(m_serverNs, m_home, start);
    ASSERT_TRUE(m_server->waitUntilServing(kServerAddress)) << m_server->errors();
    std::string page;
    WaitUntil(
        [&] {
          page = WebPage(kServerAddress, kWebPort);
          return !page.empty();
        },
        30s);
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page.substr(0, 200);
    EXPECT_NE(page.find("<title>Tarvix Server</title>"), std::string::npos);
  }

  // The client's windows as the program makes them, shown and active; only the keys of
  // the desk this runs on are kept away.
  std::unique_ptr<TScanF> startClient() {
    TScanFOptions options;
    options.programFolder = TARVIX_CLIENT_FOLDER;  // the language file beside the program
    options.hotkeys = false;
    auto form = CreateClientWindows(std::move(options));
    form->Timer2->setInterval(kSessionPoll);
    form->show();
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(WaitUntil([&] { return form->isActiveWindow(); }));
    return form;
  }

  // Runs the event loop until done() holds and the run is over (at most kRunTimeout).
  bool finish(TScanF& form, const std::function<bool()>& done) {
    return WaitUntil([&] { return done() && !form.progress().running(); }, kRunTimeout);
  }

  void shot(QWidget* window, const char* name) {
    if (!m_shots.isEmpty()) {
      EXPECT_TRUE(window->grab().save(m_shots + "/" + name)) << name;
    }
  }

  std::string picture(const std::string& name) const {
    return m_pictures.filePath(QString::fromStdString(name)).toStdString();
  }
  std::string printed() const { return m_printDir.filePath("printed.pdf").toStdString(); }
  QString boxes() const { return m_boxes.texts().join("\n"); }

  void session(const Scanner& scanner);
  void chooseTheServer(TScanF& form, const Scanner& scanner);
  void addDestination(TScanF& form);
  void preview(TScanF& form, const Scanner& scanner);
  void drawRegions(TScanF& form);
  void scanRegions(TScanF& form, const Scanner& scanner);
  void turnAndPrint(TScanF& form);
  void printFullPage(TScanF& form, const Scanner& scanner);
  void quickSave(TScanF& form);
  void switchLanguage(TScanF& form, const Scanner& scanner);
  void startAgain(std::unique_ptr<TScanF>& form, const Scanner& scanner);

  test::ServerHome m_home{kDescription};
  test::NetNamespace m_serverNs;
  test::NetNamespace m_clientNs;
  std::optional<test::InsideNamespace> m_inside;
  std::optional<test::ServerProgram> m_server;

  test::IsolatedConfig m_config;
  QTemporaryDir m_temp;
  test::ScopedEnv m_tempVariable{"temp", m_temp.path().toLocal8Bit().constData()};
  QTemporaryDir m_pictures{QDir::tempPath() + "/scans-XXXXXX"};
  QTemporaryDir m_printDir;
  test::ScopedEnv m_printVariable{kPrintToPdfVariable, printed().c_str()};
  ui::RecordedMessageBoxes m_boxes;
  ui::ScriptedFileDialogs m_saveDialogs;
  ui::RecordedUrlOpens m_urls;
  QString m_shots;
  // The preview picture, decoded, and the regions as drawn last.
  image::Bitmap m_preview;
};

void SessionTest::session(const Scanner& scanner) {
  auto form = startClient();
  EXPECT_EQ(form->statusPanel(0), "Remote scanner: Not connected");
  EXPECT_EQ(form->statusPanel(1), "");
  TScanF& f = *form;
  const std::vector<std::function<void()>> steps = {
      [&] { chooseTheServer(f, scanner); },
      [&] {
        addDestination(f);
        shot(&f, "walkthrough-destination.png");
      },
      [&] { preview(f, scanner); },
      [&] {
        drawRegions(f);
        shot(&f, "walkthrough-regions.png");
      },
      [&] { scanRegions(f, scanner); },
      [&] { turnAndPrint(f); },
      [&] { printFullPage(f, scanner); },
      [&] { drawRegions(f); },  // the full page print has forgotten them
      [&] { quickSave(f); },
      [&] { switchLanguage(f, scanner); },
  };
  // A step that cannot go on ends the session: the later ones would only fail with it.
  for (const auto& step : steps) {
    step();
    if (HasFatalFailure())
      return;
  }
  startAgain(form, scanner);
  EXPECT_TRUE(m_urls.urls().isEmpty());
  form->close();
}

// The scanner choice, its search for servers, the server picked and OK.
void SessionTest::chooseTheServer(TScanF& form, const Scanner& scanner) {
  TScanchF* choice = form.windows().ScanchF;
  TSearchF* search = form.windows().SearchF;
  const QString title = QString("%1  (%2)").arg(kDescription).arg(scanner.productName.c_str());
  bool searched = false;
  bool chosen = false;
  InDialog(choice, [&] {
    InDialog(search, [&] {
      // The request goes out as the search opens; the server is serving already.
      ASSERT_TRUE(WaitUntil([&] { return search->NextGrid1->rowCount() > 0; }, 15s));
      ASSERT_EQ(search->NextGrid1->rowCount(), 1);
      EXPECT_EQ(search->NextGrid1->item(0, 0)->text(), kServerAddress);
      EXPECT_EQ(search->NextGrid1->item(0, 1)->text(), title);
      shot(search, "walkthrough-search.png");
      ClickRow(search->NextGrid1, 0);
      Click(search->Button1);
      searched = !search->isVisible();
    });
    Click(choice->ToolButton2);  // the button beside the remote box
    EXPECT_EQ(choice->Edit2->text(), kServerAddress);
    EXPECT_TRUE(choice->Edit2->isEnabled());
    shot(choice, "walkthrough-choice.png");
    Click(choice->Button1);
    chosen = !choice->isVisible();
  });
  Click(form.ToolButton5);
  ASSERT_TRUE(searched && chosen) << boxes().toStdString();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  EXPECT_EQ(form.statusPanel(0).toStdString(),
            std::string("Remote scanner: ") + kDescription + " (" + scanner.productName + ")");
  // As near as the scanner's fixed-point numbers come.
  EXPECT_NEAR(form.state().PageWidth, scanner.pageWidth, 1.0 / 65536);
  EXPECT_NEAR(form.state().PageHeight, scanner.pageHeight, 1.0 / 65536);
  std::vector<std::string> resolutions;
  for (int i = 0; i < form.ComboBox2->count(); ++i)
    resolutions.push_back(form.ComboBox2->itemText(i).toStdString());
  EXPECT_EQ(resolutions, scanner.resolutions);
}

// The "+" beside the destinations and a name without ".jpg" typed into its save dialog.
void SessionTest::addDestination(TScanF& form) {
  m_saveDialogs.answer(QString::fromStdString(picture("letter")));
  Click(form.ToolButton2);
  EXPECT_EQ(Rows(form.NextGrid2), QStringList{QString::fromStdString(picture("letter.jpg"))});
  EXPECT_EQ(form.statusPanel(1).toStdString(), picture("letter.jpg"));
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
}

// The whole page at the first resolution, in colour, stretched over the preview.
void SessionTest::preview(TScanF& form, const Scanner& scanner) {
  Click(form.ToolButton6);
  ASSERT_TRUE(finish(form, [&] { return form.Image1->hasPicture(); })) << boxes().toStdString();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  const std::vector<std::uint8_t>& data = form.Image1->jpegData();
  const jpeg::JpegInfo info = jpeg::ReadJpegInfo(data);
  const int first = std::stoi(scanner.resolutions.front());
  EXPECT_NEAR(info.width, scanner.pageWidth * first, 1);
  EXPECT_NEAR(info.height, scanner.pageHeight * first, 1);
  EXPECT_EQ(info.components, 3);
  m_preview = Decode(data);
  EXPECT_GT(MeasureOf(m_preview).spread, 100) << "the preview is in colour";
  EXPECT_EQ(form.Image1->size(), QSize(300, 400));
}

void SessionTest::drawRegions(TScanF& form) {
  for (const Region& r : kRegions)
    DrawRegion(form.Image1, r);
  const std::span<const Region> drawn = form.regions().Regions();
  EXPECT_EQ(std::vector<Region>(drawn.begin(), drawn.end()), kRegions);
}

// Grey, 100 dpi, Scan: three pictures under the destination, numbered after it.
void SessionTest::scanRegions(TScanF& form, const Scanner& scanner) {
  Click(form.ToolButton11);
  EXPECT_TRUE(form.ToolButton11->isChecked());
  EXPECT_FALSE(form.ToolButton10->isChecked());
  ChooseFromList(form.ComboBox2, QString::number(kScanDpi));
  EXPECT_EQ(form.ComboBox2->currentText(), QString::number(kScanDpi));

  Click(form.ToolButton7);
  ASSERT_TRUE(finish(form, [&] { return form.NextGrid1->rowCount() == 3; }))
      << boxes().toStdString();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  const std::vector<std::string> names = {picture("letter.jpg"), picture("letter_1.jpg"),
                                          picture("letter_2.jpg")};
  EXPECT_EQ(Rows(form.NextGrid1),
            (QStringList{QString::fromStdString(names[0]), QString::fromStdString(names[1]),
                         QString::fromStdString(names[2])}));
  EXPECT_EQ(SelectedRow(form.NextGrid1), 2);
  EXPECT_FALSE(form.windows().ViewF->isVisible());
  shot(&form, "walkthrough-scanned.png");

  const double inchesPerX = scanner.pageWidth / 300;
  const double inchesPerY = scanner.pageHeight / 400;
  const double previewPerX = m_preview.width / 300.0;
  const double previewPerY = m_preview.height / 400.0;
  for (std::size_t i = 0; i < kRegions.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Region& r = kRegions[i];
    const PictureFile file = ReadPicture(names[i]);
    // The region's area of the page at the job's resolution.
    EXPECT_NEAR(file.info.width, (r.Right - r.Left) * inchesPerX * kScanDpi, 1);
    EXPECT_NEAR(file.info.height, (r.Bottom - r.Top) * inchesPerY * kScanDpi, 1);
    EXPECT_EQ(file.info.components, scanner.greyComponents);
    ExpectDensity(file.info, kScanDpi, names[i]);
    const Measure scanned = MeasureOf(file.pixels);
    ExpectGrey(scanned, names[i]);
    if (scanner.greyIsLuminance) {
      // The part of the page the region marks on the preview.
      const QRect marked(static_cast<int>(r.Left * previewPerX),
                         static_cast<int>(r.Top * previewPerY),
                         static_cast<int>((r.Right - r.Left) * previewPerX),
                         static_cast<int>((r.Bottom - r.Top) * previewPerY));
      EXPECT_NEAR(scanned.mean, MeasureOf(m_preview, marked).mean, 6);
    }
  }
}

// A click on the second picture opens it; turned right, then printed.
void SessionTest::turnAndPrint(TScanF& form) {
  const std::string name = picture("letter_1.jpg");
  const PictureFile before = ReadPicture(name);
  ClickRow(form.NextGrid1, 1);
  TViewF* view = form.windows().ViewF;
  ASSERT_TRUE(view->isVisible()) << boxes().toStdString();
  EXPECT_EQ(view->windowTitle().toStdString(), name);

  Click(view->SpeedButton2);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  const PictureFile after = ReadPicture(name);
  EXPECT_EQ(after.info.width, before.info.height);
  EXPECT_EQ(after.info.height, before.info.width);
  EXPECT_EQ(view->Image1->picture().size(), QSize(after.info.width, after.info.height));
  ExpectDensity(after.info, kScanDpi, "the turned picture");
  ExpectGrey(MeasureOf(after.pixels), "the turned picture");
  // A quarter turn to the right: the top left corner goes to the top right.
  const int w = before.info.width, h = before.info.height;
  EXPECT_NEAR(MeasureOf(before.pixels, QRect(0, 0, w / 2, h / 2)).mean,
              MeasureOf(after.pixels, QRect(h - h / 2, 0, h / 2, w / 2)).mean, 4);
  shot(view, "walkthrough-picture.png");

  std::filesystem::remove(printed());
  Click(view->SpeedButton4);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  EXPECT_EQ(test::PdfPageCount(printed()), 1);
  // At the density the file records.
  const QSizeF drawn = test::DrawnPictureSize(printed());
  EXPECT_NEAR(drawn.width(), after.info.width * kPdfDpi / kScanDpi, 0.5);
  EXPECT_NEAR(drawn.height(), after.info.height * kPdfDpi / kScanDpi, 0.5);
  view->close();
}

// The printer button: the whole page in colour, printed at its physical size.
void SessionTest::printFullPage(TScanF& form, const Scanner& scanner) {
  std::filesystem::remove(printed());
  Click(form.ToolButton17);
  ASSERT_TRUE(finish(form, [&] { return test::PdfPageCount(printed()) > 0; }))
      << boxes().toStdString();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  EXPECT_EQ(test::PdfPageCount(printed()), 1);
  const QImage& page = form.Image2->picture();
  EXPECT_NEAR(page.width(), scanner.pageWidth * kScanDpi, 1);
  EXPECT_NEAR(page.height(), scanner.pageHeight * kScanDpi, 1);
  EXPECT_GT(MeasureOf(Decode(form.Image2->jpegData())).spread, 100) << "the page is in colour";
  const QSizeF drawn = test::DrawnPictureSize(printed());
  EXPECT_NEAR(drawn.width(), page.width() * kPdfDpi / kScanDpi, 0.5);
  EXPECT_NEAR(drawn.height(), page.height() * kPdfDpi / kScanDpi, 0.5);
  EXPECT_EQ(form.regions().RegionCount(), 0);
  EXPECT_EQ(form.NextGrid1->rowCount(), 3);
}

// The disk: the regions cut from the preview, in grey, at the last job's resolution.
void SessionTest::quickSave(TScanF& form) {
  Click(form.ToolButton9);
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  ASSERT_EQ(form.NextGrid1->rowCount(), 6);
  const double sx = m_preview.width / 300.0;
  const double sy = m_preview.height / 400.0;
  for (std::size_t i = 0; i < kRegions.size(); ++i) {
    const std::string name = picture("letter_" + std::to_string(i + 3) + ".jpg");
    SCOPED_TRACE(name);
    EXPECT_EQ(RowText(form.NextGrid1, static_cast<int>(i) + 3), name);
    const Region& r = kRegions[i];
    const PictureFile file = ReadPicture(name);
    const QRect cut(static_cast<int>(std::nearbyint(r.Left * sx)),
                    static_cast<int>(std::nearbyint(r.Top * sy)),
                    static_cast<int>(std::nearbyint((r.Right - r.Left) * sx)),
                    static_cast<int>(std::nearbyint((r.Bottom - r.Top) * sy)));
    EXPECT_EQ(file.info.width, cut.width());
    EXPECT_EQ(file.info.height, cut.height());
    EXPECT_EQ(file.info.components, 1);
    ExpectDensity(file.info, kScanDpi, name);
    const Measure saved = MeasureOf(file.pixels);
    ExpectGrey(saved, name);
    EXPECT_NEAR(saved.mean, MeasureOf(m_preview, cut).mean, 2);
  }
  EXPECT_EQ(SelectedRow(form.NextGrid1), 5);
  EXPECT_FALSE(form.windows().ViewF->isVisible());
  shot(&form, "walkthrough-quick-save.png");
}

// The globe: "deutsch" from the list, and every text changes at once.
void SessionTest::switchLanguage(TScanF& form, const Scanner& scanner) {
  TLanguageF* languages = form.windows().LanguageF;
  bool closed = false;
  InDialog(languages, [&] {
    ChooseFromList(languages->ComboBox1, "deutsch");
    closed = WaitUntil([&] { return !languages->isVisible(); });
  });
  Click(form.ToolButton15);
  EXPECT_TRUE(closed);
  EXPECT_EQ(form.LanguageName, "deutsch");
  EXPECT_EQ(form.ToolButton6->toolTip(), "Vorschau");
  EXPECT_EQ(form.NxTextColumn1()->text(), "Gespeicherte Bilder");
  EXPECT_EQ(form.statusPanel(0).toStdString(),
            std::string("Entfernter Scanner: ") + kDescription + " (" + scanner.productName + ")");
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
}

// Closed and started again: the destinations, the server and the language are kept, the
// saved pictures and the current destination are not.
void SessionTest::startAgain(std::unique_ptr<TScanF>& form, const Scanner& scanner) {
  form->close();
  form.reset();
  form = startClient();
  EXPECT_TRUE(m_boxes.texts().isEmpty()) << boxes().toStdString();
  EXPECT_EQ(Rows(form->NextGrid2), QStringList{QString::fromStdString(picture("letter.jpg"))});
  EXPECT_EQ(form->statusPanel(1), "");
  EXPECT_EQ(form->NextGrid1->rowCount(), 0);
  EXPECT_EQ(form->LanguageName, "deutsch");
  EXPECT_EQ(form->ToolButton6->toolTip(), "Vorschau");
  EXPECT_EQ(form->statusPanel(0).toStdString(),
            std::string("Entfernter Scanner: ") + kDescription + " (" + scanner.productName + ")");
  shot(form.get(), "walkthrough-again.png");
  // No destination is current: a scan asks for one.
  Click(form->ToolButton7);
  EXPECT_EQ(m_boxes.texts(), QStringList{"Dateinamen wählen"});
  m_boxes.clear();
}

TEST_F(SessionTest, WithTheSampleScanner) {
  m_shots = qEnvironmentVariable("TARVIX_SCREENSHOTS");
  if (!m_shots.isEmpty())
    QDir().mkpath(m_shots);
  startServer();
  session({test::kSampleScanner, kRangeResolutions, 8.27, 11.69, true, 1});
}

// SANE's test back end in the server, loaded from a private configuration that lists only
// it (the stock one probes the network), drawing its colour pattern; the server's stored
// Scanner names its device by its model.
TEST_F(SessionTest, WithSanesTestScanner) {
  QTemporaryDir sane;
  test::WriteFile(sane.filePath("dll.conf").toStdString(), "test\n");
  // The stock test.conf but for the picture and a geometry without steps (an inch is
  // exactly 25.4 mm); a value it leaves out would not take its stock default.
  test::WriteFile(sane.filePath("test.conf").toStdString(), R"(number_of_devices 2
mode Gray
depth 8
hand-scanner false
three-pass false
three-pass-order RGB
resolution_min 1.0
resolution_max 1200.0
resolution_quant 1.0
resolution 50.0
test-picture "Color pattern"
invert-endianess false
read-limit false
read-limit-size 1
read-delay false
read-delay-duration 1000
read-status-code "Default"
fuzzy-parameters false
ppl-loss 0
non-blocking false
select-fd false
enable-test-options false
geometry_min 0.0
geometry_max 200.0
geometry_quant 0.0
tl_x 0.0
tl_y 0.0
br_x 80.0
br_y 100.0
)");
  m_home.setSetting("Scanner", "frontend-tester");
  test::ServerStart start;
  start.environment = {{"TARVIX_SANE", std::nullopt},
                       {"SANE_CONFIG_DIR", sane.path().toStdString()}};
  startServer(start);
  const double page = 200 / 25.4;
  session({"frontend-tester", kRangeResolutions, page, page, false, 3});
}

}  // namespace
}  // namespace tarvix::client
