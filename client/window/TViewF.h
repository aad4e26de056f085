#pragma once

#include <QWidget>

#include "client/core/LanguageTable.h"
#include "client/window/PictureBox.h"

class QLabel;
class QToolButton;

namespace tarvix::client {

// The picture window: one saved picture, with buttons to turn it left or right, copy it,
// print it and switch between the fitted view and the actual size. A tool window that
// stays on top, shown modeless. Main thread.
class TViewF : public QWidget {
  Q_OBJECT

 public:
  explicit TViewF(QWidget* parent = nullptr);

  // The button hints from the language table.
  void ApplyTexts(const LanguageTable& language);

  PictureBox* Image1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // turn left
  QToolButton* SpeedButton2 = nullptr;  // turn right
  QToolButton* SpeedButton3 = nullptr;  // copy to the clipboard
  QToolButton* SpeedButton4 = nullptr;  // print
  QToolButton* SpeedButton5 = nullptr;  // fitted view or actual size
};

}  // namespace tarvix::client
