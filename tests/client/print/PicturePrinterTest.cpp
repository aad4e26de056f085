/*
 * Prints pictures into PDF files and compares the placement PrintPicture returns with what the
 * written file says of its pages. At the printer's 600 dpi a 300 dpi picture takes two dots for
 * each pixel, which gives most of the expected numbers. ReadPdf searches the raw bytes of the file
 * instead of parsing it, so it works only while the page entries are stored uncompressed.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>

#include "client/print/PicturePrinter.h"
#include "tests/support/TestSupport.h"

namespace tarvix::client {
namespace {

// What a PDF file says of its pages.
struct PdfPages {
  int count = 0;
  bool landscape = false;  // the first page is wider than high
  QString text;
};

PdfPages ReadPdf(const std::string& path) {
  PdfPages pages;
  // Latin-1 turns each byte into one character, so the binary streams in the file cannot upset the
  // search.
  pages.text = QString::fromLatin1(test::ReadFile(path));
  // The [^s] keeps the "/Type /Pages" node of the page tree from being counted as a page.
  pages.count = static_cast<int>(pages.text.count(QRegularExpression("/Type\\s*/Page[^s]")));
  // Finds the first page box: "[0 0 595 842" captures 595 and 842, which is portrait. Without a
  // match landscape stays false.
  const auto box =
      QRegularExpression("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)").match(pages.text);
  if (box.hasMatch())
    pages.landscape = box.captured(1).toDouble() > box.captured(2).toDouble();
  return pages;
}

// A PDF printer of known resolution: 600 dpi, A4, whose printable area is 4792 x 6851 dots.
class PicturePrinterTest : public ::testing::Test {
 protected:
  PicturePrinterTest() : m_printer(QPrinter::HighResolution) {
    m_printer.setOutputFormat(QPrinter::PdfFormat);
    m_printer.setResolution(600);
    m_printer.setPageSize(QPageSize(QPageSize::A4));
    m_printer.setOutputFileName(QString::fromStdString(pdf()));
  }
  std::string pdf() const { return m_dir.filePath("page.pdf").toStdString(); }
  static QImage Picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::darkCyan);
    return image;
  }

  // Declared before the printer and so destroyed after it: the folder is there for as long as the
  // printer may use its file.
  QTemporaryDir m_dir;
  QPrinter m_printer;
};

TEST_F(PicturePrinterTest, APageLargerThanThePrintableAreaStartsAtItsCorner) {
  const PrintPlacement placement = PrintPicture(Picture(2480, 3508), 300, m_printer);
  EXPECT_EQ(placement.orientation, PageOrientation::Portrait);
  // 2480 x 3508 pixels become 4960 x 7016 dots, more than the 4792 x 6851 printable. Centring
  // would give a negative start, (4792 - 4960) / 2 = -84, so it is held at 0.
  EXPECT_EQ(placement.target, (PixelRect{0, 0, 4960, 7016}));
  // The printer object still exists here, so PrintPicture must have finished the file by the time
  // it returns.
  const PdfPages pages = ReadPdf(pdf());
  EXPECT_EQ(pages.count, 1);
  EXPECT_FALSE(pages.landscape);
  // The picture is embedded with its own 2480 pixels, not scaled up to dots beforehand.
  EXPECT_TRUE(pages.text.contains(QRegularExpression("/Width\\s+2480")));
}

TEST_F(PicturePrinterTest, AOneInchSquareIsCentredAtItsDensity) {
  const PrintPlacement placement = PrintPicture(Picture(300, 300), 300, m_printer);
  const QRect area = m_printer.pageRect(QPrinter::DevicePixel).toRect();
  // With an area of 4792 x 6851 the square starts at 2096, 3125; the odd half dot is dropped.
  EXPECT_EQ(placement.target,
            (PixelRect{(area.width() - 600) / 2, (area.height() - 600) / 2, 600, 600}));
  EXPECT_EQ(ReadPdf(pdf()).count, 1);
}

TEST_F(PicturePrinterTest, AWidePicturePrintsInLandscape) {
  const PrintPlacement placement = PrintPicture(Picture(4000, 1000), 300, m_printer);
  EXPECT_EQ(placement.orientation, PageOrientation::Landscape);
  // 4000 pixels become 8000 dots, wider than even the turned page: density is kept and the picture
  // is not shrunk to fit.
  EXPECT_EQ(placement.target.width, 8000);
  const PdfPages pages = ReadPdf(pdf());
  EXPECT_EQ(pages.count, 1);
  EXPECT_TRUE(pages.landscape);
}

TEST_F(PicturePrinterTest, NoDensityPrintsAtTheDefault) {
  const PrintPlacement placement = PrintPicture(Picture(300, 300), 0, m_printer);
  EXPECT_EQ(placement.target.width, 600 * kDefaultDpi / 300);
}

TEST_F(PicturePrinterTest, NoPictureIsAnErrorAndStartsNoJob) {
  EXPECT_THROW(PrintPicture(QImage(), 300, m_printer), PrintError);
  // The error must come before the job starts, since starting one would create the file.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf())));
}

TEST(DefaultPrinterTest, APdfFileNamedByTheEnvironmentTakesEveryPrintJob) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("jobs.pdf").toStdString();
  const test::ScopedEnv pdf(kPrintToPdfVariable, path.c_str());
  // Each round asks for a new printer on the same path. If the second job were appended, the count
  // would be 2.
  for (int job = 0; job < 2; ++job) {
    const std::unique_ptr<QPrinter> printer = DefaultPrinter();
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer->outputFileName().toStdString(), path);
    EXPECT_EQ(printer->resolution(), 600);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
    QImage picture(300, 300, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    const PrintPlacement placement = PrintPicture(picture, 300, *printer);
    EXPECT_EQ(placement.target.width, 600);
    EXPECT_EQ(ReadPdf(path).count, 1) << "each job replaces the file";
  }
}

TEST(DefaultPrinterTest, AnEmptyNameLeavesTheSystemsPrinter) {
  const test::ScopedEnv pdf(kPrintToPdfVariable, "");
  const std::unique_ptr<QPrinter> printer = DefaultPrinter();
  // No printer may be set up here at all.
  if (printer) {
    EXPECT_EQ(printer->outputFormat(), QPrinter::NativeFormat);
  }
}

}  // namespace
}  // namespace tarvix::client
