#pragma once

#include <QIcon>
#include <QList>

namespace tarvix::server {

// The pictures of the server window's tool bar, drawn at 32 x 32 pixels, by index:
// 0 a scanner (the source choice), 1 a stop square (shown while serving), 2 a play
// triangle (shown while stopped), 3 a plain stop square in grey (unused, keeps the
// indexes of the buttons), 4 an "i" (the about box). Main thread (draws with QPainter).
inline constexpr int kImageSize = 32;
QList<QIcon> MakeImageList1();

// The program's icon, for the window and the notification area: the scanner picture.
QIcon MakeApplicationIcon();

}  // namespace tarvix::server
