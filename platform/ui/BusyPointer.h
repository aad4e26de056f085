#pragma once

namespace tarvix::ui {

// The busy pointer over every window of the application for the lifetime of the object,
// so that it goes again on every way out of the work. Nests. Main thread.
class BusyPointer {
 public:
  BusyPointer();
  ~BusyPointer();
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace tarvix::ui
