#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tarvix::server {

// The window work that connection threads must not do themselves. The server window
// implements it; tests record it.
class MainThreadWork {
 public:
  virtual ~MainThreadWork() = default;
  virtual void addLog(const std::string& text) = 0;  // AddLog
  virtual void startScanTrigger() = 0;               // Timer1 on
  virtual void stopImageDrop() = 0;                  // Timer2 off
};

// Queues MainThreadWork onto the thread of a QObject (the server window's, i.e. the
// main thread). Safe to call from any thread; calls run on the main thread in the order
// they were queued, and the caller never waits for them. Must outlive the context's
// event processing (the window owns both).
class MainThreadHandoff {
 public:
  MainThreadHandoff(QObject* mainThreadContext, MainThreadWork& work)
      : m_context(mainThreadContext), m_work(work) {}

  void addLog(std::string text);
  void startScanTrigger();
  void stopImageDrop();

  // Any other main-thread work, queued in the same order as the calls above.
  void post(std::function<void()> job);

 private:
  void runQueued();

  QObject* m_context;
  MainThreadWork& m_work;
  // The jobs travel under our own lock; the queued call only wakes the main thread.
  // That keeps the hand-over visible to ThreadSanitizer, which cannot see Qt's locks.
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_jobs;
};

}  // namespace tarvix::server
