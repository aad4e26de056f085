/*
 * Converts between the image layer's bitmaps and Qt images, and holds the picture that the widget
 * paints. Loading, setting and clearing each change the picture and the JPEG bytes together before
 * they emit pictureChanged, so a slot sees both up to date.
 */
#include "client/window/PictureBox.h"

#include <QPainter>
#include <cstring>

#include "platform/jpeg/JpegImage.h"

namespace tarvix::client {

QImage ToQImage(const image::Bitmap& bitmap) {
  if (bitmap.empty())
    return {};
  const QImage::Format format = bitmap.format == image::PixelFormat::Gray8
                                    ? QImage::Format_Grayscale8
                                    : QImage::Format_RGB888;
  // The bitmap's rows are packed; QImage wants its own 4-byte aligned rows, so wrap and copy.
  return QImage(bitmap.pixels.data(), bitmap.width, bitmap.height,
                static_cast<qsizetype>(bitmap.rowBytes()), format)
      .copy();
}

image::Bitmap FromQImage(const QImage& picture) {
  if (picture.isNull())
    return {};
  const bool grey = picture.format() == QImage::Format_Grayscale8;
  const QImage source = grey ? picture : picture.convertToFormat(QImage::Format_RGB888);
  image::Bitmap bitmap =
      image::Bitmap::create(source.width(), source.height(),
                            grey ? image::PixelFormat::Gray8 : image::PixelFormat::Rgb24);
  // Copied row by row because QImage pads its lines: 5 RGB pixels are 15 bytes in the bitmap but
  // 16 in the image.
  for (int y = 0; y < source.height(); ++y)
    std::memcpy(bitmap.row(y), source.constScanLine(y), bitmap.rowBytes());
  return bitmap;
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::loadFile(const std::string& path) {
  jpeg::JpegImage jpeg;
  jpeg.loadFromFile(path);
  // Decoded into a local first, so that a throw while loading or decoding leaves the old picture
  // and its bytes in place.
  QImage picture = ToQImage(jpeg.decode());
  m_jpegData = jpeg.data();
  m_picture = std::move(picture);
  update();
  Q_EMIT pictureChanged();
}

void PictureBox::setBitmap(const image::Bitmap& bitmap) {
  m_picture = ToQImage(bitmap);
  m_jpegData.clear();
  update();
  Q_EMIT pictureChanged();
}

void PictureBox::clear() {
  m_picture = QImage();
  m_jpegData.clear();
  update();
  Q_EMIT pictureChanged();
}

void PictureBox::paintEvent(QPaintEvent*) {
  if (m_picture.isNull())
    return;
  QPainter painter(this);
  painter.drawImage(rect(), m_picture);
}

}  // namespace tarvix::client
