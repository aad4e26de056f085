#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvix::twain {

// One worker thread that runs jobs in order, for the device reads of a source. Owned and
// driven by the main thread; the thread starts with the first job and is joined by stop()
// and the destructor (jobs not yet started are dropped).
class PageWorker {
 public:
  PageWorker() = default;
  ~PageWorker() { stop(); }
  PageWorker(const PageWorker&) = delete;
  PageWorker& operator=(const PageWorker&) = delete;

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
      if (!m_thread.joinable()) {
        m_stopping = false;
        m_thread = std::thread([this] { run(); });
      }
    }
    m_wake.notify_one();
  }

  // Waits for the running job to end, drops the others and joins the thread.
  void stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      m_jobs.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable())
      m_thread.join();
  }

 private:
  void run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_stopping)
        return;
      std::function<void()> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace tarvix::twain
