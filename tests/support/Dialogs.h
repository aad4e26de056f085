#pragma once

// For the tests that drive windows: work inside a modal dialog.

#include <functional>

class QWidget;

namespace tarvix::test {

// Runs work once the dialog is shown (a modal dialog's exec() has started); gives up
// after 10 s. work must close the dialog.
void WhenShown(QWidget* dialog, std::function<void()> work);

}  // namespace tarvix::test
