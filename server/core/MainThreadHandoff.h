#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "platform/thread/MainThreadHandoff.h"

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
// they were queued, and the caller never waits for them. Work still queued when the
// context object goes away, or the application leaves its event loop, is dropped.
class MainThreadHandoff {
 public:
  MainThreadHandoff(QObject* mainThreadContext, MainThreadWork& work)
      : m_queue(mainThreadContext), m_work(work) {}

  void addLog(std::string text);
  void startScanTrigger();
  void stopImageDrop();

  // Any other main-thread work, queued in the same order as the calls above.
  void post(std::function<void()> job);

 private:
  thread::MainThreadHandoff m_queue;
  MainThreadWork& m_work;
};

}  // namespace tarvix::server
