#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/thread/MainThreadHandoff.h"
#include "tests/support/TestSupport.h"

namespace tarvix::thread {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// A worker that makes one call() and reports how it ended.
class Caller {
 public:
  Caller(MainThreadHandoff& handoff, std::function<void()> job)
      : m_result(std::async(std::launch::async,
                            [&handoff, job = std::move(job)] { return handoff.call(job); })) {}

  // Whether the call has returned within `wait`, without running the main thread's events.
  bool returnedWithin(std::chrono::milliseconds wait) {
    return m_result.wait_for(wait) == std::future_status::ready;
  }
  bool result() { return m_result.get(); }

 private:
  std::future<bool> m_result;
};

TEST(MainThreadHandoff, PostedWorkRunsOnTheMainThreadInOrder) {
  QObject context;
  MainThreadHandoff handoff(&context);
  std::vector<int> ran;  // main thread only
  bool offThread = false;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        EXPECT_TRUE(handoff.post([&, t, i] {
          offThread = offThread || QThread::currentThread() != context.thread();
          ran.push_back(t * kPerThread + i);
        }));
    });
  for (auto& thread : threads)
    thread.join();
  ASSERT_TRUE(WaitUntil([&] { return ran.size() == kThreads * kPerThread; }));
  EXPECT_FALSE(offThread);
  // Each thread's work in the order it was posted.
  std::vector<int> last(kThreads, -1);
  for (const int n : ran) {
    EXPECT_GT(n % kPerThread, last[n / kPerThread]);
    last[n / kPerThread] = n % kPerThread;
  }
}

TEST(MainThreadHandoff, CallReturnsOnceTheMainThreadHasRunTheWork) {
  QObject context;
  MainThreadHandoff handoff(&context);
  int handedOver = 0;  // written by the caller, read on the main thread
  int answer = 0;      // written on the main thread, read by the caller
  std::thread::id ranOn;
  std::promise<int> seenByCaller;
  std::thread worker([&] {
    handedOver = 42;
    const bool ran = handoff.call([&] {
      ranOn = std::this_thread::get_id();
      answer = handedOver + 1;
    });
    seenByCaller.set_value(ran ? answer : -1);
  });
  std::future<int> seen = seenByCaller.get_future();
  // Until the main thread takes its events, the caller waits.
  EXPECT_EQ(seen.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE(WaitUntil([&] { return seen.wait_for(0ms) == std::future_status::ready; }));
  EXPECT_EQ(seen.get(), 43);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  worker.join();
}

TEST(MainThreadHandoff, CallOnTheMainThreadRunsAtOnce) {
  QObject context;
  MainThreadHandoff handoff(&context);
  bool ran = false;
  EXPECT_TRUE(handoff.call([&] { ran = true; }));
  EXPECT_TRUE(ran);
  handoff.close();
  EXPECT_FALSE(handoff.call([&] { ran = false; }));
  EXPECT_TRUE(ran);
}

// Every way the main thread stops taking work releases a waiting call() unrun.
TEST(MainThreadHandoff, AWaitingCallIsReleasedWhenTheMainThreadStopsTakingWork) {
  struct Case {
    const char* name;
    void (*stop)(std::unique_ptr<QObject>& context, std::unique_ptr<MainThreadHandoff>& handoff);
  };
  const Case cases[] = {
      {"closed", [](auto&, auto& handoff) { handoff->close(); }},
      {"context destroyed", [](auto& context, auto&) { context.reset(); }},
      {"hand-off destroyed", [](auto&, auto& handoff) { handoff.reset(); }},
      // What QCoreApplication::exit() tells everyone before the event loop returns,
      // without taking the queued events first.
      {"event loop left",
       [](auto&, auto&) {
         ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
       }},
  };
  for (const Case& c : cases) {
    auto context = std::make_unique<QObject>();
    auto handoff = std::make_unique<MainThreadHandoff>(context.get());
    std::atomic<bool> ran{false};
    Caller caller(*handoff, [&] { ran = true; });
    // The call is queued (the worker waits) before the main thread stops.
    ASSERT_FALSE(caller.returnedWithin(50ms)) << c.name;
    c.stop(context, handoff);
    const bool released = caller.returnedWithin(10s);
    EXPECT_TRUE(released) << c.name;
    if (!released && handoff) {
      handoff->close();  // let the worker go rather than hang the test program
      caller.returnedWithin(10s);
    }
    EXPECT_FALSE(caller.result()) << c.name;
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran) << c.name;
    if (handoff) {
      EXPECT_FALSE(handoff->post([&] { ran = true; })) << c.name;
      QCoreApplication::processEvents();
      EXPECT_FALSE(ran) << c.name;
    }
  }
}

TEST(MainThreadHandoff, ClosingDropsQueuedWork) {
  QObject context;
  MainThreadHandoff handoff(&context);
  int ran = 0;
  ASSERT_TRUE(handoff.post([&] { ++ran; }));
  ASSERT_TRUE(handoff.post([&] { ++ran; }));
  handoff.close();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(handoff.isClosed());
}

TEST(MainThreadHandoff, ManyCallersWhileTheHandoffCloses) {
  // Calls that race the close either ran or were refused; none hangs, none runs late.
  QObject context;
  auto handoff = std::make_unique<MainThreadHandoff>(&context);
  std::atomic<int> ran{0};
  std::atomic<int> accepted{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (handoff->call([&] { ++ran; }))
          ++accepted;
    });
  WaitUntil([&] { return ran >= 40; }, 10s);
  handoff->close();
  for (auto& caller : callers)
    caller.join();
  const int ranAtClose = ran;
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, ranAtClose);
  EXPECT_EQ(accepted, ran);
}

}  // namespace
}  // namespace tarvix::thread
