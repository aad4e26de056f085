/*
 * Passes destination names between the client's std::string and the QString of ui::FileDialog,
 * with Cancel kept as an empty optional both ways.
 */
#include "client/window/SaveDialog.h"

namespace tarvix::client {

std::optional<std::string> SaveDialog1(QWidget* parent, const std::string& fileName) {
  const std::optional<QString> chosen = ui::FileDialog::getSaveFileName(
      parent, {QString::fromStdString(fileName), "jpg", "Jpeg (*.jpg)", {}});
  if (!chosen)
    return std::nullopt;
  return chosen->toStdString();
}

// The answer is moved into the lambda, which then owns it, so the caller's own copy may go.
ScopedSaveDialogAnswer::ScopedSaveDialogAnswer(Answer answer)
    : m_handler([answer = std::move(answer)](
                    QWidget*, const ui::SaveDialogRequest& request) -> std::optional<QString> {
        const std::optional<std::string> chosen = answer(request.fileName.toStdString());
        if (!chosen)
          return std::nullopt;
        return QString::fromStdString(*chosen);
      }) {}

}  // namespace tarvix::client
