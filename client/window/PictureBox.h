#pragma once

// A picture control: it shows its picture stretched over its whole rectangle (the picture
// does not keep its own proportions). A picture loaded from a JPEG file keeps that file's
// bytes, so a later save or a cut from it starts from the data as it came; a bitmap from a
// scanner has none. Main thread.

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"

namespace tarvix::client {

// Bitmaps of the image layer as Qt images and back (deep copies). Grey stays 8-bit grey.
QImage ToQImage(const image::Bitmap& bitmap);
image::Bitmap FromQImage(const QImage& picture);

class PictureBox : public QWidget {
  Q_OBJECT

 public:
  explicit PictureBox(QWidget* parent = nullptr);

  // Loads a JPEG file. Throws jpeg::JpegError or image::ImageError, naming the file, when
  // it cannot be read or decoded; the box then keeps the picture it had.
  void loadFile(const std::string& path);
  // Shows a bitmap (a scanner's native transfer); there are no JPEG bytes then.
  void setBitmap(const image::Bitmap& bitmap);
  void clear();

  bool hasPicture() const { return !m_picture.isNull(); }
  const QImage& picture() const { return m_picture; }
  // The JPEG file's bytes of the picture; empty when it came as a bitmap.
  const std::vector<std::uint8_t>& jpegData() const { return m_jpegData; }

 Q_SIGNALS:
  // A new picture (or none) is shown; whatever was drawn over the old one is gone.
  void pictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_picture;
  std::vector<std::uint8_t> m_jpegData;
};

}  // namespace tarvix::client
