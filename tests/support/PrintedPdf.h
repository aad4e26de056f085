#pragma once

// What a PDF file that Qt's PDF printer wrote says of its pages, for the tests that print.

#include <QSizeF>
#include <string>

namespace tarvix::test {

// The pages of the file; 0 when there is no file.
int PdfPageCount(const std::string& path);

// The size in printer dots at which the file draws its first picture: the scale of the
// drawing's transformation times the picture's pixels. Empty when it draws none.
QSizeF DrawnPictureSize(const std::string& path);

}  // namespace tarvix::test
