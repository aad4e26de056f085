#pragma once

class QWidget;

namespace tarvix::ui {

// Moves a dialog so that it stands centred on its parent window's frame; nothing for a
// window without a parent. Call it when the dialog is shown. Main thread.
void CentreOnParent(QWidget* dialog);

// Moves a window so that its frame stands centred on the screen it is on (the available
// area, without panels). Main thread.
void CentreOnScreen(QWidget* window);

}  // namespace tarvix::ui
