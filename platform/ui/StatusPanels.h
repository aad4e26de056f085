#pragma once

#include <initializer_list>
#include <vector>

class QLabel;
class QStatusBar;
class QWidget;

namespace tarvix::ui {

struct StatusPanels {
  QStatusBar* bar = nullptr;
  std::vector<QLabel*> panels;
};

// A status bar "StatusBar1" 20 pixels high along the bottom of a fixed-size window, with
// one text panel "StatusBar1Panel<i>" per width; a width of 0 takes the rest of the bar.
// The panels show their texts as plain text, never as rich text. Main thread.
StatusPanels MakeStatusBar(QWidget* window, std::initializer_list<int> widths);

}  // namespace tarvix::ui
