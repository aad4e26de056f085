#pragma once

#include <QDialog>
#include <QString>

#include "client/core/LanguageTable.h"

class QFrame;
class QLabel;

namespace tarvix::ui {
class LinkLabel;
}

namespace tarvix::client {

// The about box: the maker's notice, a separator, a short note and the link to the
// maker's web address. Its labels keep these texts in every language; only the title
// comes from the language table. A click on its free area closes it. A small tool window
// centred on the main window. Main thread.
class TaboutF : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kNotice = QStringLiteral("Tarvix v1.23 by Ostrel");
  static inline const QString kNote =
      QStringLiteral("Scans from your own scanner or from a Tarvix Server.");
  static inline const QString kWebAddress = QStringLiteral("https://tarvix.example.org/");

  explicit TaboutF(QWidget* parent = nullptr);

  void FormClick();
  void ApplyTexts(const LanguageTable& language);

  QLabel* Label1 = nullptr;  // the notice
  QFrame* Bevel1 = nullptr;
  QLabel* Label2 = nullptr;  // the note
  ui::LinkLabel* CHAdvancedLabel1 = nullptr;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace tarvix::client
