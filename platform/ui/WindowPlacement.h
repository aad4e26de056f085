#pragma once

class QWidget;

namespace tarvix::ui {

// Moves a dialog so that it stands centred on its parent window's frame; nothing for a
// window without a parent. Call it when the dialog is shown. Main thread.
void CentreOnParent(QWidget* dialog);

}  // namespace tarvix::ui
