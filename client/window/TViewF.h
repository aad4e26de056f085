#pragma once

#include <QWidget>
#include <string>

#include "client/core/LanguageTable.h"
#include "client/core/PictureTurn.h"
#include "client/print/PicturePrinter.h"
#include "client/window/PictureBox.h"
#include "platform/jpeg/JpegImage.h"

class QScrollArea;
class QToolButton;

namespace tarvix::client {

class SavedPictures;

// The picture window: one saved picture, with buttons to turn it left or right, copy it,
// print it and switch between the fitted view and the actual size. A tool window that
// stays on top, shown modeless. The four picture buttons act on the file of the
// saved-pictures list's selected row and do nothing while none is selected; their
// failures end in the standard error box. Main thread.
class TViewF : public QWidget {
  Q_OBJECT

 public:
  // The longest side of the window's outer size in the fitted view.
  static constexpr int kFitBox = 500;

  // pictures is the list whose selected row the buttons act on; SharedJpeg the client's
  // one JPEG object, whose settings the turns and the copy use; printer the print jobs'.
  TViewF(const SavedPictures& pictures, jpeg::JpegImage& SharedJpeg, PrinterSource printer,
         QWidget* parent = nullptr);

  // The button hints from the language table.
  void ApplyTexts(const LanguageTable& language);

  // Opens the window on a picture file in the fitted view, the file name as its caption;
  // centred on the screen when it was hidden. Throws (jpeg::JpegError) with the library's
  // message when the file cannot be read or decoded; the window then stays as it was.
  void openPicture(const std::string& fileName);

  // The buttons: turn right (clockwise) and left, copy, print, switch the view.
  void ToolButton1Click();
  void ToolButton2Click();
  void RotateSavedPicture(TurnDirection Direction);
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();

  // The actual size: Image1 at the picture's own size, scroll bars where it is larger than
  // the window. Otherwise the fitted view, Image1 filling the window.
  bool actualSize() const { return m_actualSize; }

  PictureBox* Image1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // turn left
  QToolButton* SpeedButton2 = nullptr;  // turn right
  QToolButton* SpeedButton3 = nullptr;  // copy to the clipboard
  QToolButton* SpeedButton4 = nullptr;  // print
  QToolButton* SpeedButton5 = nullptr;  // fitted view or actual size

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // After Image1 has loaded a file: its name as the caption, the picture's own size in the
  // actual size, the window fitted to it.
  void pictureLoaded(const std::string& fileName);
  void showFitted();
  void showActualSize();
  void fitWindow();
  void setSizeable(bool sizeable);

  const SavedPictures& m_pictures;
  jpeg::JpegImage& m_sharedJpeg;
  PrinterSource m_printer;
  std::string m_shownFile;          // the file Image1 shows
  QScrollArea* m_scroll = nullptr;  // the client area, which holds Image1
  bool m_actualSize = false;
  // A frame the user may resize: from the first switch to the actual size until the next
  // switch back (an opening shows the fitted view in it).
  bool m_sizeable = false;
};

}  // namespace tarvix::client
