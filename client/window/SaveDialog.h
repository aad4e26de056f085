#pragma once

// SaveDialog1, the save dialog of the destination list. Main thread.

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/FileDialog.h"

class QWidget;

namespace tarvix::client {

// Asks for a destination through ui::FileDialog: a modal save dialog that starts at
// fileName, offers the one filter "Jpeg (*.jpg)", has no title of its own and does not ask
// before an existing file is chosen (an existing picture may serve as destination). The
// chosen name with ".jpg" added when it has no extension (added by FileDialog itself:
// desktop portals ignore a dialog's default suffix), or nothing for Cancel. While a
// ScopedSaveDialogAnswer lives, it answers instead and no dialog is shown.
std::optional<std::string> SaveDialog1(QWidget* parent, const std::string& fileName);

// For tests: answers every save dialog for its lifetime, given the name it starts at.
class ScopedSaveDialogAnswer {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& fileName)>;
  explicit ScopedSaveDialogAnswer(Answer answer);

 private:
  ui::FileDialog::ScopedHandler m_handler;
};

}  // namespace tarvix::client
