/*
 * Shows one saved picture and runs the buttons that turn, copy, print and zoom it. Two names
 * matter here: m_shownFile is the file Image1 loaded last, while the list's selected name is what
 * turning and copying work on, and the two can differ. Opening and turning both load into Image1
 * and then call pictureLoaded, which updates the name, the caption and the sizes. m_actualSize
 * holds the view and m_sizeable the frame; they are separate because opening a picture resets only
 * the view.
 */
#include "client/window/TViewF.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollArea>
#include <QToolButton>
#include <optional>
#include <stdexcept>

#include "client/core/LocalScan.h"
#include "client/core/Printing.h"
#include "client/window/ButtonImages.h"
#include "client/window/SavedPictures.h"
#include "platform/ui/BusyPointer.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

namespace tarvix::client {

namespace {

// Replaces the clipboard's contents with the picture; throws when the clipboard does not
// take it.
void PutOnClipboard(const QImage& picture) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard != nullptr)
    clipboard->setImage(picture);
  // setImage returns no result, so the clipboard is read back to find out whether it holds an
  // image. A missing clipboard ends in the same exception.
  const QMimeData* held = clipboard != nullptr ? clipboard->mimeData() : nullptr;
  if (held == nullptr || !held->hasImage())
    throw std::runtime_error("The picture cannot be put on the clipboard");
}

}  // namespace

TViewF::TViewF(const SavedPictures& pictures, jpeg::JpegImage& SharedJpeg, PrinterSource printer,
               QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_pictures(pictures),
      m_sharedJpeg(SharedJpeg),
      m_printer(std::move(printer)) {
  setObjectName("ViewF");
  // The list keeps the keyboard while the window opens on its pictures.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(227, 252);

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName("ScrollBox");
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setGeometry(rect());
  Image1 = new PictureBox;
  Image1->setObjectName("Image1");
  // The scroll area takes ownership of Image1 here, which is why Image1 is created without a
  // parent.
  m_scroll->setWidget(Image1);

  // The buttons float over the top-left corner of the picture, also while it scrolls.
  const auto button = [this](const char* name, int left, Glyph glyph, void (TViewF::*handler)()) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setGeometry(left, 12, 28, 20);
    b->setIcon(GlyphIcon(glyph));
    b->setIconSize(QSize(16, 16));
    b->raise();
    connect(b, &QToolButton::clicked, this,
            [this, handler] { ui::RunGuarded(this, [&] { (this->*handler)(); }); });
    return b;
  };
  // The numbers cross over: SpeedButton1 turns left through ToolButton2Click, and SpeedButton2
  // turns right through ToolButton1Click.
  SpeedButton1 = button("SpeedButton1", 8, Glyph::RotateLeft, &TViewF::ToolButton2Click);
  SpeedButton2 = button("SpeedButton2", 40, Glyph::RotateRight, &TViewF::ToolButton1Click);
  SpeedButton3 = button("SpeedButton3", 80, Glyph::Copy, &TViewF::SpeedButton3Click);
  SpeedButton4 = button("SpeedButton4", 116, Glyph::Print, &TViewF::SpeedButton4Click);
  SpeedButton5 = button("SpeedButton5", 152, Glyph::Actual, &TViewF::SpeedButton5Click);
  SpeedButton5->setCheckable(true);  // down in the actual size
  showFitted();
}

void TViewF::ApplyTexts(const LanguageTable& language) {
  const auto text = [&language](const char* key) {
    return QString::fromStdString(language.text(key));
  };
  SpeedButton1->setToolTip(text("m037"));
  SpeedButton2->setToolTip(text("m038"));
  SpeedButton3->setToolTip(text("m039"));
  SpeedButton4->setToolTip(text("m041"));
}

void TViewF::openPicture(const std::string& fileName) {
  // Taken before show changes it. A visible window keeps its place and gets its size from
  // pictureLoaded alone.
  const bool wasHidden = !isVisible();
  Image1->loadFile(fileName);  // a failure changes nothing
  // Every opening shows the fitted view; a sizeable frame stays as it is.
  showFitted();
  pictureLoaded(fileName);
  if (wasHidden) {
    show();
    fitWindow();  // the frame is known once the window is shown
    ui::CentreOnScreen(this);
  }
}

void TViewF::ToolButton1Click() {
  RotateSavedPicture(TurnDirection::Right);
}

void TViewF::ToolButton2Click() {
  RotateSavedPicture(TurnDirection::Left);
}

void TViewF::RotateSavedPicture(TurnDirection Direction) {
  const std::optional<std::string> name = m_pictures.selectedName();
  if (!name)
    return;
  const ui::BusyPointer busy;
  // The file is turned first and then loaded again, so Image1 shows what is now on disk. The name
  // is the selected one: if another file was on show, the window changes over to the selected
  // file.
  TurnPictureFile(m_sharedJpeg, *name, Direction);
  Image1->loadFile(*name);
  pictureLoaded(*name);
}

void TViewF::SpeedButton3Click() {
  const std::optional<std::string> name = m_pictures.selectedName();
  if (!name)
    return;
  const ui::BusyPointer busy;
  // Loads the selected file afresh through the shared JPEG object instead of taking the picture
  // from Image1.
  PutOnClipboard(ToQImage(LoadWithSettings(m_sharedJpeg, *name)));
}

void TViewF::SpeedButton4Click() {
  // The selection only decides whether printing happens at all. What prints is the picture in
  // Image1, so its density has to come from m_shownFile, which is empty until a first load
  // succeeds.
  if (!m_pictures.selectedName() || m_shownFile.empty())
    return;
  const ui::BusyPointer busy;
  // The density of the picture that prints: after a save the list's selection may already
  // name a newer file than the one shown here.
  const std::uint16_t dpi = DensityOrDefault(ReadJfifDensity(m_shownFile));
  const std::unique_ptr<QPrinter> printer = RequirePrinter(m_printer);
  PrintPicture(Image1->picture(), dpi, *printer);
}

void TViewF::SpeedButton5Click() {
  if (m_actualSize) {
    showFitted();
    // m_sizeable must be false before fitWindow runs, because fitWindow reads it to choose between
    // a fixed size and a plain resize. In the other direction the window keeps its size and only
    // the limits are lifted.
    setSizeable(false);
    fitWindow();
  } else {
    setSizeable(true);
    showActualSize();
  }
}

void TViewF::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the scroll area, so it has to follow the window by hand. Qt holds resize
  // events back while a window is hidden, so the constructor's setFixedSize does not lead here
  // while m_scroll is still null.
  m_scroll->setGeometry(rect());
}

void TViewF::pictureLoaded(const std::string& fileName) {
  m_shownFile = fileName;
  setWindowTitle(QString::fromStdString(fileName));
  // In the actual size the scroll area leaves Image1 alone, so a new picture needs a new box: 640
  // x 480 turned on its side needs 480 x 640.
  if (m_actualSize)
    Image1->resize(Image1->picture().size());
  fitWindow();
}

void TViewF::showFitted() {
  m_actualSize = false;
  // setChecked does not emit clicked, so setting the button here does not run SpeedButton5Click
  // again.
  SpeedButton5->setChecked(false);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setWidgetResizable(true);
}

void TViewF::showActualSize() {
  m_actualSize = true;
  SpeedButton5->setChecked(true);
  // This has to be off before the resize below; while it is on, the scroll area sets the size of
  // Image1 itself.
  m_scroll->setWidgetResizable(false);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Image1->resize(Image1->picture().size());
}

void TViewF::fitWindow() {
  const QImage& picture = Image1->picture();
  if (picture.isNull())
    return;
  const BoxSize outer = FitToBox(kFitBox, kFitBox, picture.width(), picture.height());
  // Qt sizes the client area; the box is for the window with its frame and caption.
  const QSize frame = frameGeometry().size() - size();
  // Example: an outer size of 500 x 400 with a frame of 16 x 39 leaves 484 x 361. For a very flat
  // picture, 500 x 20, the height would be -19 and is raised to 1.
  const QSize client = (QSize(outer.width, outer.height) - frame).expandedTo(QSize(1, 1));
  // setFixedSize on a sizeable window would bring back the limits that setSizeable lifted.
  if (m_sizeable)
    resize(client);
  else
    setFixedSize(client);
}

void TViewF::setSizeable(bool sizeable) {
  m_sizeable = sizeable;
  if (sizeable) {
    // setFixedSize has set the minimum and the maximum to the same value, so both must be opened
    // before the user can drag the frame.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    setFixedSize(size());
  }
}

}  // namespace tarvix::client
