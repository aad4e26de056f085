#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/ScopedSlot.h"

class QWidget;

namespace tarvix::ui {

// What a save dialog is opened with.
struct SaveDialogRequest {
  QString fileName;       // the name the dialog starts with ("" for none)
  QString defaultSuffix;  // added to a chosen name without one ("jpg")
  QString filter;         // the one filter offered, in Qt's form ("Jpeg (*.jpg)")
  QString title;          // "" for the platform's own
};

// A name without "." in its last part gets ".suffix", as the dialog does when the user
// types one without an extension; any other name (and an empty suffix) leaves it as is.
QString WithDefaultSuffix(const QString& path, const QString& suffix);

// The one way windows ask for the name to save a file under. Normally a modal QFileDialog
// that does not ask before an existing file is chosen; while a handler is installed (a
// test), the handler answers instead and nothing is shown. Either way the answer is the
// chosen path with the default suffix added (WithDefaultSuffix), or nullopt for Cancel.
// Main thread only.
class FileDialog {
 public:
  using Handler =
      std::function<std::optional<QString>(QWidget* parent, const SaveDialogRequest& request)>;

  static std::optional<QString> getSaveFileName(QWidget* parent, const SaveDialogRequest& request);

  // Installs a handler for its lifetime; the one before it comes back afterwards.
  class ScopedHandler : ScopedSlot<Handler> {
   public:
    explicit ScopedHandler(Handler handler);
  };
};

// A handler for tests: answers the save dialogs in turn, each with the next answer given
// (a path, or a Cancel), and records what each was opened with. A dialog with no answer
// left is cancelled.
class ScriptedFileDialogs {
 public:
  ScriptedFileDialogs();

  void answer(const QString& path) { m_answers.push_back({false, path}); }
  void cancel() { m_answers.push_back({true, {}}); }
  const std::vector<SaveDialogRequest>& requests() const { return m_requests; }

 private:
  struct Answer {
    bool cancel;
    QString path;
  };
  std::deque<Answer> m_answers;
  std::vector<SaveDialogRequest> m_requests;
  FileDialog::ScopedHandler m_handler;
};

}  // namespace tarvix::ui
