#include "client/window/ProgressBarAnimation.h"

#include <algorithm>

#include "client/core/ScanRun.h"

namespace tarvix::client {

pth::pth(thread::MainThreadHandoff& handoff, thread::StepClock& clock, Handler step, Handler ended)
    : m_handoff(handoff),
      m_clock(clock),
      m_step(std::move(step)),
      m_ended(std::move(ended)),
      m_thread([this] { Execute(); }) {}

pth::~pth() {
  m_thread.join();
}

void pth::Execute() {
  while (!m_terminated) {
    if (!m_handoff.post([this] { m_step(this); }) || !m_clock.waitStep())
      return;  // the window is going: nobody is left to take the end
  }
  // A copy of the handler: it frees this object while it runs.
  m_handoff.post([ended = m_ended, self = this] { ended(self); });
}

ProgressBarAnimation::ProgressBarAnimation(QProgressBar* bar, thread::MainThreadHandoff& handoff,
                                           thread::StepClock& clock, pth::Handler ended)
    : m_bar(bar), m_handoff(handoff), m_clock(clock), m_ended(std::move(ended)) {}

ProgressBarAnimation::~ProgressBarAnimation() {
  // Every thread waiting for its next step ends now instead.
  m_clock.shutDown();
  for (const std::unique_ptr<pth>& animation : m_animations)
    animation->Terminate();
  m_animations.clear();
}

void ProgressBarAnimation::start() {
  if (running())
    return;
  m_bar->setValue(0);
  m_bar->show();
  m_bar->repaint();
  m_animations.push_back(std::make_unique<pth>(
      m_handoff, m_clock, [this](pth* animation) { step(animation); }, m_ended));
  m_current = m_animations.back().get();
}

void ProgressBarAnimation::stop() {
  if (running())
    m_current->Terminate();
}

void ProgressBarAnimation::ended(pth* animation) {
  if (animation == m_current) {
    m_bar->hide();
    m_current = nullptr;
  }
  // Its body has handed this end over as its last act, so the join returns at once.
  std::erase_if(m_animations,
                [animation](const std::unique_ptr<pth>& a) { return a.get() == animation; });
}

void ProgressBarAnimation::step(pth* animation) {
  // A step still under way when its animation was told to end, or replaced, is dropped.
  if (animation != m_current || animation->Terminated())
    return;
  m_bar->setValue(NextProgressPosition(m_bar->value()));
  m_bar->repaint();
}

}  // namespace tarvix::client
