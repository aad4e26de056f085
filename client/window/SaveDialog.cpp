#include "client/window/SaveDialog.h"

#include <QFileDialog>

#include "client/core/Destinations.h"

namespace tarvix::client {
namespace {

ScopedSaveDialogAnswer::Answer& Installed() {
  static ScopedSaveDialogAnswer::Answer answer;
  return answer;
}

std::optional<std::string> AskTheUser(QWidget* parent, const std::string& fileName) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilter("Jpeg (*.jpg)");
  dialog.setDefaultSuffix("jpg");
  if (!fileName.empty())
    dialog.selectFile(QString::fromStdString(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace

std::optional<std::string> SaveDialog1(QWidget* parent, const std::string& fileName) {
  const std::optional<std::string> chosen =
      Installed() ? Installed()(fileName) : AskTheUser(parent, fileName);
  if (!chosen)
    return std::nullopt;
  return WithJpegExtension(*chosen);
}

ScopedSaveDialogAnswer::ScopedSaveDialogAnswer(Answer answer)
    : m_previous(std::exchange(Installed(), std::move(answer))) {}

ScopedSaveDialogAnswer::~ScopedSaveDialogAnswer() {
  Installed() = std::move(m_previous);
}

}  // namespace tarvix::client
