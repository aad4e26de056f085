/*
 * Finds a printer and puts one picture on one page. PrintPicture measures the printable area both
 * ways round, lets PlacePrint choose the orientation and the target rectangle from that, sets the
 * orientation and only then begins the job. Its errors, like RequirePrinter's for a missing
 * printer, come out as PrintError.
 */
#include "client/print/PicturePrinter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinterInfo>

#include "platform/env/Environment.h"

namespace tarvix::client {

namespace {

constexpr int kPdfDpi = 600;

// Leaves the printer turned to the orientation asked for, so a caller must set the one it wants
// after measuring.
ImageSize PrintableArea(QPrinter& printer, QPageLayout::Orientation orientation) {
  printer.setPageOrientation(orientation);
  const QRect area = printer.pageRect(QPrinter::DevicePixel).toRect();
  return {area.width(), area.height()};
}

}  // namespace

std::unique_ptr<QPrinter> PdfPrinter(const std::string& path) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setResolution(kPdfDpi);
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setOutputFileName(QString::fromStdString(path));
  return printer;
}

std::unique_ptr<QPrinter> DefaultPrinter() {
  // Checked first, so the system's printers are not even asked when the variable names a file; an
  // empty value counts as unset.
  if (const std::string pdf = env::ReadEnvVar(kPrintToPdfVariable); !pdf.empty())
    return PdfPrinter(pdf);
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull())
    return nullptr;
  return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

std::unique_ptr<QPrinter> RequirePrinter(const PrinterSource& source) {
  std::unique_ptr<QPrinter> printer = source();
  if (!printer)
    throw PrintError("No printer is set up: the page cannot be printed");
  return printer;
}

PrintPlacement PrintPicture(const QImage& picture, int dpi, QPrinter& printer) {
  if (picture.isNull())
    throw PrintError("There is no picture to print");

  PrinterMetrics metrics;
  metrics.dpiX = printer.logicalDpiX();
  metrics.dpiY = printer.logicalDpiY();
  metrics.landscapePage = PrintableArea(printer, QPageLayout::Landscape);
  metrics.portraitPage = PrintableArea(printer, QPageLayout::Portrait);
  const PrintPlacement placement = PlacePrint({picture.width(), picture.height()}, dpi, metrics);
  // Measuring left the printer in portrait. The chosen orientation has to be in place before
  // begin(), which starts the first page.
  printer.setPageOrientation(placement.orientation == PageOrientation::Landscape
                                 ? QPageLayout::Landscape
                                 : QPageLayout::Portrait);

  QPainter painter;
  if (!painter.begin(&printer))
    throw PrintError("The printer " + printer.printerName().toStdString() +
                     " cannot start a print job");
  // The painter's end() finishes the job, also when drawing throws.
  const QRect target(placement.target.x, placement.target.y, placement.target.width,
                     placement.target.height);
  // The target is in printer dots, so the picture is usually enlarged: 1000 pixels at 300 dpi
  // cover 2000 dots on a 600 dpi printer.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture);
  painter.end();
  return placement;
}

}  // namespace tarvix::client
