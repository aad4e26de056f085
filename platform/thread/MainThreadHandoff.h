#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace tarvix::thread {

// Hands work from any thread to the thread of a context object (a program's main window,
// so the main thread), where it runs in the order it was handed over, one job at a time.
//
// post() queues the work and returns at once: for threads that must never wait for the
// main thread (the server's connection threads). call() returns only once the work has run
// there: for a worker that hands its result over and may go on only afterwards (the
// client's download thread).
//
// Neither can hang on a main thread that has stopped taking work. The hand-off closes when
// close() is called, when the context object is destroyed, when the application leaves
// its event loop, and when the hand-off itself is destroyed: queued work is dropped
// without running, later work is refused, and every call() still waiting returns false.
// Whoever joins a thread that may be inside call() closes the hand-off first.
//
// The jobs run outside the hand-off's lock, so a job may post again. A job must not throw
// (an escaping exception is logged and dropped, never let into Qt's event loop) and must
// not destroy the hand-off that runs it.
//
// Create, close and destroy it on the context's thread; post() and call() from any thread.
// The work travels under the hand-off's own lock and the queued call only wakes the
// context's thread: that keeps every hand-over visible to ThreadSanitizer, which cannot
// see Qt's locks.
class MainThreadHandoff {
 public:
  explicit MainThreadHandoff(QObject* context);
  ~MainThreadHandoff();
  MainThreadHandoff(const MainThreadHandoff&) = delete;
  MainThreadHandoff& operator=(const MainThreadHandoff&) = delete;

  // Queues job for the context's thread. False, and the job is dropped, once closed.
  bool post(std::function<void()> job);

  // Runs job on the context's thread and returns when it has run: true. False when the
  // hand-off was closed before the job began; it then never runs. On the context's thread
  // itself the job runs at once (after any work queued before it has not: a call from
  // there cannot wait for the queue).
  bool call(std::function<void()> job);

  // Drops the queued work and releases every waiting call(). Context thread.
  void close();
  bool isClosed() const;

 private:
  enum class State { Queued, Running, Done, Dropped };
  struct Job {
    std::function<void()> work;
    State* state = nullptr;  // the waiting call()'s, none for post()
  };

  // Under m_mutex: queues and wakes the context's thread.
  void enqueueLocked(Job job);
  void runQueued();

  QThread* m_thread;
  // Receives the wake-ups and ends with the hand-off, so a wake-up still queued when the
  // hand-off goes away is dropped with it.
  std::unique_ptr<QObject> m_receiver;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Job> m_jobs;  // under m_mutex
  bool m_closed = false;   // under m_mutex
  int m_waiting = 0;       // call()s inside their wait, under m_mutex
};

}  // namespace tarvix::thread
