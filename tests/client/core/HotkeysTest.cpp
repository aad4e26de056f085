/*
 * Checks the two halves of hotkey handling: a latch that collects key samples, and a poll that
 * turns key reads into commands. Samples can arrive more often than polls, so the latch holds a
 * press until its key is read. The poll takes a reader function, which lets the tests record the
 * order of reads or connect a real latch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "client/core/Hotkeys.h"

namespace tarvix::client {
namespace {

using keys::Key;
using keys::KeysDown;

constexpr KeysDown kNone{};
// The flags stand in the order Pause, Control, P.
constexpr KeysDown kPause{true, false, false};
constexpr KeysDown kCtrlP{false, true, true};
constexpr KeysDown kP{false, false, true};

TEST(KeyLatch, PressBetweenTwoReadsIsSeenOnce) {
  KeyLatch latch;
  latch.sample(kNone);
  latch.sample(kPause);  // down for one sample only
  latch.sample(kNone);
  EXPECT_TRUE(latch.read(Key::Pause));
  // The first read used up the press and the last sample was up, so nothing is left to report.
  EXPECT_FALSE(latch.read(Key::Pause));
  EXPECT_FALSE(latch.read(Key::Control));
}

TEST(KeyLatch, HeldKeyCountsAtEveryRead) {
  KeyLatch latch;
  for (int poll = 0; poll < 3; ++poll) {
    // The key is still down in the newest sample, so a read does not silence it.
    latch.sample(kPause);
    EXPECT_TRUE(latch.read(Key::Pause)) << poll;
  }
  latch.sample(kNone);
  EXPECT_FALSE(latch.read(Key::Pause));
}

TEST(KeyLatch, ReadingOneKeyLeavesTheOthers) {
  KeyLatch latch;
  latch.sample(kCtrlP);
  latch.sample(kNone);
  EXPECT_TRUE(latch.read(Key::Control));
  EXPECT_TRUE(latch.read(Key::P));
  // P is pressed anew after its earlier press was read; the unread Pause must stay false
  // throughout.
  latch.sample(kP);
  latch.sample(kNone);
  EXPECT_FALSE(latch.read(Key::Pause));
  EXPECT_TRUE(latch.read(Key::P));
}

TEST(PollHotkeys, PauseThenControlThenP) {
  struct Case {
    bool pause, control, p;
    HotkeyCommands commands;
    std::vector<Key> reads;
  };
  // Pause and Control are read at every poll, P only once Control was down. That is why Pause with
  // P alone gives the first command and no scan.
  const Case cases[] = {
      {false, false, false, {false, false}, {Key::Pause, Key::Control}},
      {true, false, true, {true, false}, {Key::Pause, Key::Control}},  // P is not read
      {false, true, false, {false, false}, {Key::Pause, Key::Control, Key::P}},
      {false, true, true, {false, true}, {Key::Pause, Key::Control, Key::P}},
      {true, true, true, {true, true}, {Key::Pause, Key::Control, Key::P}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pause << c.control << c.p);
    std::vector<Key> reads;
    const HotkeyCommands commands = PollHotkeys([&](Key key) {
      reads.push_back(key);
      return key == Key::Pause ? c.pause : key == Key::Control ? c.control : c.p;
    });
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(PollHotkeys, ShortCtrlPBetweenPollsRunsAScanOnce) {
  KeyLatch latch;
  const auto poll = [&latch] { return PollHotkeys([&](Key k) { return latch.read(k); }); };
  latch.sample(kCtrlP);
  latch.sample(kNone);
  EXPECT_EQ(poll(), (HotkeyCommands{false, true}));
  // The first poll consumed the latched Control and P, so one short press cannot start two scans.
  EXPECT_EQ(poll(), (HotkeyCommands{false, false}));
  // P alone runs nothing.
  latch.sample(kP);
  latch.sample(kNone);
  EXPECT_EQ(poll(), (HotkeyCommands{false, false}));
}

}  // namespace
}  // namespace tarvix::client
