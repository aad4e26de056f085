#pragma once

#include <utility>

namespace tarvix::ui {

// Puts a handler into a hook's slot for its lifetime; the one it replaced comes back
// afterwards, so that handlers nest (a test's inside its fixture's). Main thread.
template <class Handler>
class ScopedSlot {
 public:
  ScopedSlot(Handler& slot, Handler handler)
      : m_slot(slot), m_previous(std::exchange(slot, std::move(handler))) {}
  ~ScopedSlot() { m_slot = std::move(m_previous); }
  ScopedSlot(const ScopedSlot&) = delete;
  ScopedSlot& operator=(const ScopedSlot&) = delete;

 private:
  Handler& m_slot;
  Handler m_previous;
};

}  // namespace tarvix::ui
