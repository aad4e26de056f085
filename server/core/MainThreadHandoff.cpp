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
  // A closed queue drops the work: the window it was for is gone.
  m_queue.post(std::move(job));
}

}  // namespace tarvix::server
