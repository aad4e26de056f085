#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace tarvix::thread {

// Paces worker threads that do something once per period (an animation): each waitStep()
// returns when one period has passed. A clock without a period is driven by hand: a step
// passes only when tick() is called, so a test decides when time moves. shutDown() wakes
// every waiting thread for good, for an orderly end.
//
// waitStep() on any number of worker threads; tick(), shutDown() and waiting() on any
// thread.
class StepClock {
 public:
  // nullopt: driven by tick().
  explicit StepClock(std::optional<std::chrono::milliseconds> period);
  StepClock(const StepClock&) = delete;
  StepClock& operator=(const StepClock&) = delete;

  // Blocks until the next step; false, at once or as soon as it happens, once shut down.
  bool waitStep();

  // A clock driven by hand: the step of every thread waiting now passes.
  void tick();
  void shutDown();
  // How many threads are inside waitStep() now, and how many waits have ended in a step.
  int waiting() const;
  std::uint64_t steps() const;

 private:
  const std::optional<std::chrono::milliseconds> m_period;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint64_t m_ticks = 0;  // under m_mutex
  int m_waiting = 0;          // under m_mutex
  std::uint64_t m_steps = 0;  // under m_mutex
  bool m_shutDown = false;    // under m_mutex
};

}  // namespace tarvix::thread
