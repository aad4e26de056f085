/*
 * Builds a status bar and its labels as children of the window, so Qt's parent ownership deletes
 * them and the returned pointers must not outlive it.
 */
#include "platform/ui/StatusPanels.h"

#include <QLabel>
#include <QStatusBar>
#include <QString>

namespace tarvix::ui {

StatusPanels MakeStatusBar(QWidget* window, std::initializer_list<int> widths) {
  constexpr int kHeight = 20;
  StatusPanels made;
  made.bar = new QStatusBar(window);
  made.bar->setObjectName("StatusBar1");
  made.bar->setSizeGripEnabled(false);
  // Computed once from the current size, so the window needs its final size before the call.
  made.bar->setGeometry(0, window->height() - kHeight, window->width(), kHeight);
  for (const int width : widths) {
    auto* panel = new QLabel(made.bar);
    panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(made.panels.size()));
    panel->setTextFormat(Qt::PlainText);
    if (width > 0)
      panel->setFixedWidth(width);
    // Widths {100, 0} give a fixed panel of 100 pixels and one with stretch 1 that fills the rest.
    made.bar->addWidget(panel, width > 0 ? 0 : 1);
    made.panels.push_back(panel);
  }
  return made;
}

}  // namespace tarvix::ui
