#pragma once

// Printing a picture at its physical size: its pixels at a given density, centred on the
// printable area of one page, never scaled down. Main thread (Qt's painting).

#include <QImage>
#include <QPrinter>
#include <functional>
#include <memory>
#include <stdexcept>

#include "client/core/Printing.h"

namespace tarvix::client {

class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's default printer, or nothing when none is set up.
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
