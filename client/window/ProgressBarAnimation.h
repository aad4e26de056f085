#pragma once

// The progress animation of a scan run: a thread of class pth keeps the time and hands each
// step to the main thread, where the main window's bar moves one step a second (1 at once,
// then 2 to 35, then 0 and on again) until the run ends.

#include <QProgressBar>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/thread/MainThreadHandoff.h"
#include "platform/thread/StepClock.h"

namespace tarvix::client {

// One animation's thread. Until told to end it hands a step to the main thread and waits
// one tick of the clock; an end request takes effect when that wait is over. Then it hands
// its end over and finishes. It touches nothing of the window itself.
class pth {
 public:
  using Handler = std::function<void(pth* animation)>;

  // Starts the thread at once; step and ended run on the hand-off's thread.
  pth(thread::MainThreadHandoff& handoff, thread::StepClock& clock, Handler step, Handler ended);
  // Waits for the thread: destroy it once `ended` has run, or after the clock was shut down.
  ~pth();
  pth(const pth&) = delete;
  pth& operator=(const pth&) = delete;

  // Tells the animation to end. Any thread.
  void Terminate() { m_terminated = true; }
  bool Terminated() const { return m_terminated; }

 private:
  void Execute();

  thread::MainThreadHandoff& m_handoff;
  thread::StepClock& m_clock;
  const Handler m_step;
  const Handler m_ended;
  std::atomic<bool> m_terminated{false};
  std::thread m_thread;  // last: it starts once everything above is set
};

// The animations of the main window's progress bar. At most one is current; one that has
// been told to end may still be finishing its wait while a newer one runs, and only the
// current one moves or hides the bar. Main thread. Destroy it after the hand-off has been
// closed, so that no step or end still queued runs afterwards.
class ProgressBarAnimation {
 public:
  // `ended` is the animations' end handler (the window's pthvege), which calls ended() here.
  ProgressBarAnimation(QProgressBar* bar, thread::MainThreadHandoff& handoff,
                       thread::StepClock& clock, pth::Handler ended);
  ~ProgressBarAnimation();

  // Starts a new animation unless one runs that has not been told to end: the bar at 0,
  // shown and repainted at once.
  void start();
  // Tells the current animation to end, if it has not been told yet.
  void stop();
  // An animation has ended: the bar is hidden and the animation forgotten when it is still
  // the current one; a newer one keeps the bar. Its thread is gone afterwards.
  void ended(pth* animation);

  // The current animation, also after it was told to end; nothing once it has ended.
  const pth* current() const { return m_current; }
  // Whether an animation runs that has not been told to end.
  bool running() const { return m_current != nullptr && !m_current->Terminated(); }
  // How many animation threads have not ended yet.
  std::size_t threads() const { return m_animations.size(); }

 private:
  void step(pth* animation);

  QProgressBar* m_bar;
  thread::MainThreadHandoff& m_handoff;
  thread::StepClock& m_clock;
  pth::Handler m_ended;
  std::vector<std::unique_ptr<pth>> m_animations;
  pth* m_current = nullptr;
};

}  // namespace tarvix::client
