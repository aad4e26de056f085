#include "server/core/MainThreadHandoff.h"

namespace tarvix::server {

void MainThreadHandoff::addLog(std::string text) {
  post([this, text = std::move(text)] { m_work.addLog(text); });
}

void MainThreadHandoff::startScanTrigger() {
  post([this] { m_work.startScanTrigger(); });
}

void MainThreadHandoff::stopImageDrop() {
  post([this] { m_work.stopImageDrop(); });
}

void MainThreadHandoff::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  QMetaObject::invokeMethod(
      m_context, [this] { runQueued(); }, Qt::QueuedConnection);
}

void MainThreadHandoff::runQueued() {
  // One wake-up per post; a wake-up may find the jobs of later posts too, and then the
  // later wake-ups find nothing. Jobs run one at a time, in order, outside the lock.
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      if (m_jobs.empty())
        return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job();
  }
}

}  // namespace tarvix::server
