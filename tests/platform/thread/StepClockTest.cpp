#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/thread/StepClock.h"

namespace tarvix::thread {
namespace {

using namespace std::chrono_literals;

// Waits, outside any event loop, until pred() holds (at most 10 s).
template <class Pred>
bool Eventually(Pred pred) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!pred() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  return pred();
}

TEST(StepClock, ADrivenClockMovesOnlyWhenTicked) {
  StepClock clock(std::nullopt);
  std::atomic<int> steps{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&] {
      while (clock.waitStep())
        ++steps;
    });
  ASSERT_TRUE(Eventually([&] { return clock.waiting() == 2; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(steps, 0);

  clock.tick();  // one step for each waiting thread, then both wait again
  ASSERT_TRUE(Eventually([&] { return steps == 2 && clock.waiting() == 2; }));
  EXPECT_EQ(clock.steps(), 2u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(steps, 2);

  clock.shutDown();
  for (std::thread& worker : workers)
    worker.join();
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(clock.waitStep());  // and at once from now on
}

TEST(StepClock, ATimedClockPassesItsPeriodAndWakesForTheShutDown) {
  StepClock clock(1ms);
  EXPECT_TRUE(clock.waitStep());

  StepClock slow(std::chrono::hours(1));
  std::thread worker([&] { EXPECT_FALSE(slow.waitStep()); });
  ASSERT_TRUE(Eventually([&] { return slow.waiting() == 1; }));
  slow.shutDown();
  worker.join();
}

}  // namespace
}  // namespace tarvix::thread
