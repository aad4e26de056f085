#pragma once

// Printing a picture at its physical size: its pixels at a given density, centred on the
// printable area of one page, never scaled down. Main thread (Qt's painting).

#include <QImage>
#include <QPrinter>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "client/core/Printing.h"

namespace tarvix::client {

class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names a PDF file that takes every print job instead of the system's default printer,
// for tests and for trying the program without a printer, as TARVIX_SANE chooses SANE.
// Not a setting: the program reads it afresh at each print.
inline constexpr const char* kPrintToPdfVariable = "TARVIX_PRINT_PDF";

// A printer that writes one PDF file, A4 at 600 dots per inch; each job replaces the file.
std::unique_ptr<QPrinter> PdfPrinter(const std::string& path);

// The PDF printer of TARVIX_PRINT_PDF when it names a file, else the system's default
// printer, or nothing when none is set up.
std::unique_ptr<QPrinter> DefaultPrinter();

// Where the print jobs take their printer, asked at each print: nothing when no printer is
// set up.
using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;

// The printer source gives; throws PrintError, saying that no printer is set up, when it
// gives none.
std::unique_ptr<QPrinter> RequirePrinter(const PrinterSource& source);

// Prints picture as one page on printer at dpi dots per inch (0: the default density),
// portrait unless the picture is wider than the portrait page and wider than high.
// Returns where it was drawn, in printer dots of the printable area. Throws PrintError when
// the picture is empty or the job cannot begin; a job that has begun always ends.
PrintPlacement PrintPicture(const QImage& picture, int dpi, QPrinter& printer);

}  // namespace tarvix::client
