/*
 * Obtains a save path from the real dialog or from a handler installed in its place.
 * getSaveFileName chooses between the two and completes either answer with the default suffix.
 * ScriptedFileDialogs installs such a handler to record requests and answer them from a queue.
 */
#include "platform/ui/FileDialog.h"

#include <QFileDialog>
#include <utility>

namespace tarvix::ui {
namespace {

// Main-thread state only: the windows that use it live there.
FileDialog::Handler& CurrentHandler() {
  // Returned by reference, so ScopedHandler can work on the same slot that getSaveFileName reads.
  static FileDialog::Handler handler;
  return handler;
}

std::optional<QString> AskTheUser(QWidget* parent, const SaveDialogRequest& request) {
  QFileDialog dialog(parent, request.title, QString(), request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // An existing picture may serve as the destination: the new ones are numbered after it.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.fileName.isEmpty())
    dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace

QString WithDefaultSuffix(const QString& path, const QString& suffix) {
  // Only the part after the last slash is searched for a dot: "/a.b/scan" with suffix "png"
  // becomes "/a.b/scan.png", while "/a.b/scan.jpg" stays.
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (suffix.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('.')))
    return path;
  return path + QLatin1Char('.') + suffix;
}

std::optional<QString> FileDialog::getSaveFileName(QWidget* parent,
                                                   const SaveDialogRequest& request) {
  const Handler& handler = CurrentHandler();
  // An empty handler means none is installed, so the user is asked.
  const std::optional<QString> chosen =
      handler ? handler(parent, request) : AskTheUser(parent, request);
  if (!chosen)
    return std::nullopt;
  return WithDefaultSuffix(*chosen, request.defaultSuffix);
}

FileDialog::ScopedHandler::ScopedHandler(Handler handler)
    : ScopedSlot(CurrentHandler(), std::move(handler)) {}

ScriptedFileDialogs::ScriptedFileDialogs()
    : m_handler([this](QWidget*, const SaveDialogRequest& request) -> std::optional<QString> {
        // Recorded before answering, so cancelled requests are listed too. An exhausted queue
        // counts as cancel.
        m_requests.push_back(request);
        if (m_answers.empty())
          return std::nullopt;
        const Answer next = m_answers.front();
        m_answers.pop_front();
        if (next.cancel)
          return std::nullopt;
        return next.path;
      }) {}

}  // namespace tarvix::ui
