#pragma once

#include <QIcon>

namespace tarvix::client {

// The pictures of the client's buttons, drawn at kGlyphSize x kGlyphSize pixels with
// QPainter. Main thread.
inline constexpr int kGlyphSize = 24;

enum class Glyph {
  Scanner,      // the scanner choice
  Preview,      // an eye
  Scan,         // a page with an arrow into it
  QuickSave,    // a disk
  FullPage,     // a printer with a page
  Colour,       // three coloured dots
  Grey,         // three grey dots
  UnselectAll,  // a dashed frame, crossed out
  Add,          // a plus
  Remove,       // a minus
  Delete,       // a page, crossed out
  Language,     // a globe
  About,        // an "i"
  RotateLeft,
  RotateRight,
  Copy,    // two pages
  Print,   // a printer
  Actual,  // "1:1"
};

QIcon GlyphIcon(Glyph glyph);

// The program's icon: the scanner picture.
QIcon ClientApplicationIcon();

}  // namespace tarvix::client
