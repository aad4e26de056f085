#include "platform/thread/MainThreadHandoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

namespace tarvix::thread {

MainThreadHandoff::MainThreadHandoff(QObject* context)
    : m_thread(context->thread()), m_receiver(std::make_unique<QObject>()) {
  m_receiver->moveToThread(m_thread);
  // Both connections go with the receiver, so they never outlive the hand-off.
  QObject::connect(context, &QObject::destroyed, m_receiver.get(), [this] { close(); });
  if (QCoreApplication* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, m_receiver.get(), [this] { close(); });
}

MainThreadHandoff::~MainThreadHandoff() {
  close();
  // The calls released by close() still take the lock on their way out.
  std::unique_lock<std::mutex> hold(m_mutex);
  m_changed.wait(hold, [this] { return m_waiting == 0; });
}

bool MainThreadHandoff::post(std::function<void()> job) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_closed)
    return false;
  enqueueLocked({std::move(job), nullptr});
  return true;
}

bool MainThreadHandoff::call(std::function<void()> job) {
  if (QThread::currentThread() == m_thread) {
    if (isClosed())
      return false;
    job();
    return true;
  }
  State state = State::Queued;
  std::unique_lock<std::mutex> hold(m_mutex);
  if (m_closed)
    return false;
  enqueueLocked({std::move(job), &state});
  ++m_waiting;
  // A job that has begun is waited for even when the hand-off closes meanwhile: it may
  // still be reading what the caller handed over.
  m_changed.wait(hold, [&] { return state == State::Done || state == State::Dropped; });
  --m_waiting;
  // Under the lock, so that a destructor waiting for this cannot end the hand-off first.
  m_changed.notify_all();
  return state == State::Done;
}

void MainThreadHandoff::close() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_closed = true;
    dropped.swap(m_jobs);
    for (Job& job : dropped)
      if (job.state)
        *job.state = State::Dropped;
  }
  m_changed.notify_all();
  // The dropped jobs (and what they captured) go here, outside the lock.
}

bool MainThreadHandoff::isClosed() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_closed;
}

void MainThreadHandoff::enqueueLocked(Job job) {
  m_jobs.push_back(std::move(job));
  // Under the lock: close() takes it too, so the receiver is alive while anyone posts.
  // One wake-up per job; one wake-up may find the jobs of later ones too, and then the
  // later wake-ups find nothing.
  QMetaObject::invokeMethod(
      m_receiver.get(), [this] { runQueued(); }, Qt::QueuedConnection);
}

void MainThreadHandoff::runQueued() {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      if (m_jobs.empty())
        return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      if (job.state)
        *job.state = State::Running;
    }
    try {
      job.work();
    } catch (const std::exception& e) {
      qCritical("main-thread work failed: %s", e.what());
    } catch (...) {
      qCritical("main-thread work failed");
    }
    if (job.state) {
      {
        std::lock_guard<std::mutex> hold(m_mutex);
        *job.state = State::Done;
      }
      m_changed.notify_all();
    }
  }
}

}  // namespace tarvix::thread
