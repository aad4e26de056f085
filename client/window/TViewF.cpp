#include "client/window/TViewF.h"

#include <QLabel>
#include <QToolButton>

#include "client/window/ButtonImages.h"

namespace tarvix::client {

TViewF::TViewF(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("ViewF");
  setFixedSize(227, 252);

  Image1 = new PictureBox(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(-4, 0, 230, 251);

  // The buttons float over the top-left corner of the picture.
  const auto button = [this](const char* name, int left, Glyph glyph) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setGeometry(left, 12, 28, 20);
    b->setIcon(GlyphIcon(glyph));
    b->setIconSize(QSize(16, 16));
    b->raise();
    return b;
  };
  SpeedButton1 = button("SpeedButton1", 8, Glyph::RotateLeft);
  SpeedButton2 = button("SpeedButton2", 40, Glyph::RotateRight);
  SpeedButton3 = button("SpeedButton3", 80, Glyph::Copy);
  SpeedButton4 = button("SpeedButton4", 116, Glyph::Print);
  SpeedButton5 = button("SpeedButton5", 152, Glyph::Actual);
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

}  // namespace tarvix::client
