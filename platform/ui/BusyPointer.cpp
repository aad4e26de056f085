/*
 * Pushes a wait cursor onto Qt's override stack on construction and pops it on destruction.
 */
#include "platform/ui/BusyPointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace tarvix::ui {

BusyPointer::BusyPointer() {
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyPointer::~BusyPointer() {
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace tarvix::ui
