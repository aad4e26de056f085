#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvix::twain {

// How long the main thread waits for a device's read to end once asked to stop. A device
// that takes longer is let go (see PageWorker::finish), so the program never hangs on it.
inline constexpr std::chrono::milliseconds kDeviceStopWait{500};

// Runs the device reads of one source, one at a time, each on a thread of its own. Owned
// and driven by the main thread. A read that does not end in time is let go: its thread
// finishes on its own, so a job must own (share) everything it touches.
class PageWorker {
 public:
  PageWorker() = default;
  ~PageWorker() { finish(kDeviceStopWait); }
  PageWorker(const PageWorker&) = delete;
  PageWorker& operator=(const PageWorker&) = delete;

  // Runs job on a new thread. The previous job must have handed over its result; its
  // thread is joined first.
  void start(std::function<void()> job) {
    finish(kDeviceStopWait);
    m_state = std::make_shared<State>();
    m_thread = std::thread([state = m_state, job = std::move(job)] {
      job();
      std::lock_guard lock(state->mutex);
      state->ended = true;
      state->wake.notify_all();
    });
  }

  // Waits at most `limit` for the job: true when no job runs any more (its thread is
  // joined). Otherwise the thread is let go to end on its own, and false returned.
  bool finish(std::chrono::milliseconds limit) {
    if (!m_thread.joinable())
      return true;
    bool ended = false;
    {
      std::unique_lock lock(m_state->mutex);
      ended = m_state->wake.wait_for(lock, limit, [this] { return m_state->ended; });
    }
    if (ended)
      m_thread.join();
    else
      m_thread.detach();
    m_state.reset();
    return ended;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool ended = false;
  };
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace tarvix::twain
