#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace tarvix::server {

// The about box: the maker's one-line notice, a bevel and a link that opens the
// maker's web address in the default browser. A small tool window centred on its
// parent; it closes with its close button. Main thread.
class TAboutF : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kNotice =
      QStringLiteral("Tarvix Server 3.0 - shares your scanner on the local network");
  static inline const QString kWebAddress = QStringLiteral("https://tarvix.example.org/");

  explicit TAboutF(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tarvix::server
