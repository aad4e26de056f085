/*
 * Paces a loop: waitStep() blocks for the period or, without one, until tick(), and returns false
 * once shutDown() has been called.
 */
#include "platform/thread/StepClock.h"

namespace tarvix::thread {

StepClock::StepClock(std::optional<std::chrono::milliseconds> period) : m_period(period) {}

bool StepClock::waitStep() {
  std::unique_lock<std::mutex> hold(m_mutex);
  ++m_waiting;
  // Only ticks after this point count: with 3 here, a tick to 4 ends the wait, and two ticks to 5
  // before it wakes still make one step.
  const std::uint64_t ticks = m_ticks;
  if (m_period)
    m_changed.wait_for(hold, *m_period, [&] { return m_shutDown; });
  else
    m_changed.wait(hold, [&] { return m_shutDown || m_ticks != ticks; });
  --m_waiting;
  if (m_shutDown)
    return false;
  ++m_steps;
  return true;
}

void StepClock::tick() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    ++m_ticks;
  }
  m_changed.notify_all();
}

void StepClock::shutDown() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_shutDown = true;
  }
  m_changed.notify_all();
}

int StepClock::waiting() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_waiting;
}

std::uint64_t StepClock::steps() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_steps;
}

}  // namespace tarvix::thread
