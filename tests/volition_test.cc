// Volition: delays counted from the last input or the last try, the reset
// by an answering mode, mode switches, queued output, and the timer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/engine_support.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::MakeFragment;
using test::MakeResponse;
using test::TestBrain;

constexpr double kSecond = 1.0 / 86400.0;

// A volition pattern in the first mode with the given delay text.
PatternClass* AddVolition(KnowledgeClass& mode, const std::string& delay, const std::string& text) {
  auto p = std::make_unique<PatternClass>();
  PatternClass* raw = p.get();
  mode.AddPattern(std::move(p));
  raw->AddFragment(MakeFragment(kFragVolition, delay));
  raw->AddResponse(MakeResponse(kRespJustText, text));
  return raw;
}

TEST(Volition, DelayZeroFiresEveryTick) {
  TestBrain b;
  AddVolition(b.FirstMode(), "0", "tick");
  b->Wakeup();
  EXPECT_TRUE(b->VolitionTimer.Enabled());
  EXPECT_EQ(b->VolitionTimer.Interval, 1000);
  for (int i = 0; i < 3; ++i) {
    b.now += kSecond;
    b->VolitionTick();
  }
  EXPECT_EQ(b.Drain(), "tick  tick  tick");
}

TEST(Volition, WaitsItsDelayFromTheInputThenFromTheLastTry) {
  TestBrain b;
  AddVolition(b.FirstMode(), "0.0001", "are you there?");  // 8.64 seconds
  const double start = b.now;
  b.Ask("hello");  // the default mode answers: clocks restart from now
  auto tick_at = [&](double seconds) {
    b.now = start + seconds * kSecond;
    b->VolitionTick();
    return b.Drain();
  };
  EXPECT_EQ(tick_at(8.0), "");
  EXPECT_EQ(tick_at(8.7), "are you there?");
  EXPECT_EQ(tick_at(16.0), "");
  EXPECT_EQ(tick_at(17.4), "are you there?");
  b.now = start + 18 * kSecond;
  b.Ask("I am here");  // an answer by the mode resets the clock
  EXPECT_EQ(tick_at(20.0), "");
  EXPECT_EQ(tick_at(26.7), "are you there?");
}

TEST(Volition, RejectedEmptyInputWaitsAWholeDelayAgain) {
  TestBrain b;
  PatternClass* p = AddVolition(b.FirstMode(), "0", "never");
  p->AddFragment(MakeFragment(kFragAnd, "word"));  // -100 for the empty input
  b->VolitionTick();
  EXPECT_EQ(b.Drain(), "");
  EXPECT_EQ(b->LastVolition(*p), b.now);
}

TEST(Volition, OnlyTheCurrentModeSpeaks) {
  TestBrain b;
  AddVolition(b.FirstMode(), "0", "default speaks");
  b->AddMode("Quiet", std::make_unique<KnowledgeClass>());
  b->SwitchMode("Quiet");
  b->VolitionTick();
  EXPECT_EQ(b.Drain(), "");
  b->SwitchMode("Default");
  b->VolitionTick();
  EXPECT_EQ(b.Drain(), "default speaks");
  b->CurrentMode = -1;
  b->VolitionTick();
  EXPECT_EQ(b.Drain(), "");
}

TEST(Volition, QueuedOutputComesAheadOfTheReply) {
  TestBrain b;
  AddVolition(b.FirstMode(), "0", "unprompted");
  test::AddSimplePattern(b.FirstMode(), {"hello"}, "reply");
  b->VolitionTick();
  EXPECT_EQ(b.Ask("hello"), "unprompted  reply");
}

TEST(Volition, WakeupAndSleepWithoutVolitionDoNothing) {
  TestBrain b;
  const double before = b->LastInput;
  b.now += 1;
  b->Wakeup();
  EXPECT_FALSE(b->VolitionTimer.Enabled());
  EXPECT_EQ(b->LastInput, before);
  b->VolitionTimer.Enable();  // as if woken when volition was set
  b->Sleep();
  EXPECT_TRUE(b->VolitionTimer.Enabled());
}

TEST(Volition, WakeupRestartsTheCountFromNow) {
  TestBrain b;
  AddVolition(b.FirstMode(), "0.0001", "x");
  b.now += 100 * kSecond;
  b->Wakeup();
  EXPECT_EQ(b->LastInput, b.now);
  b.now += 5 * kSecond;
  b->VolitionTick();
  EXPECT_EQ(b.Drain(), "");
  b->Sleep();
  EXPECT_FALSE(b->VolitionTimer.Enabled());
  EXPECT_EQ(b->VolitionTimer.Interval, 0);
}

// The real timer thread: a delay of 0 speaks about once a second.
TEST(VolitionTimer, TicksOnItsOwnThread) {
  std::atomic<int> outputs{0};
  auto brain = std::make_unique<BrainClass>([&](const std::string&) { ++outputs; });
  AddVolition(*brain->Modes()[0], "0", "tick");
  brain->Wakeup();
  for (int i = 0; i < 60 && outputs < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  brain->Sleep();
  const int seen = outputs;
  EXPECT_GE(seen, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(outputs, seen);  // asleep: no more ticks
}

TEST(VolitionTimer, DestroyingTheBrainFromItsOwnTickIsSafe) {
  std::unique_ptr<BrainClass> brain;
  std::atomic<bool> done{false};
  brain = std::make_unique<BrainClass>();
  AddVolition(*brain->Modes()[0], "0", "tick");
  BrainClass* raw = brain.get();
  raw->Engine->TickWrapper = [&](BrainClass& b) {
    b.VolitionTick();
    brain.reset();  // stops the timer from its own thread
    done = true;
  };
  raw->Wakeup();
  for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(done);
  EXPECT_EQ(brain, nullptr);
}

// As a host wakes a brain: under its tick lock, so only the tick's own
// access to the destroyed brain is left to go wrong. The tick holds the
// brain's own lock while the brain is destroyed, and must release it without
// touching the brain's memory. A plain build cannot see a mutex unlocked in
// freed memory; ThreadSanitizer reports it, so run this test under it after
// changing the timer or the tick lock.
TEST(VolitionTimer, ATickThatDestroysItsBrainReleasesALiveLock) {
  std::unique_ptr<BrainClass> brain = std::make_unique<BrainClass>();
  std::atomic<bool> done{false};
  AddVolition(*brain->Modes()[0], "0", "tick");
  brain->Engine->TickWrapper = [&](BrainClass& b) {
    b.VolitionTick();
    brain.reset();
    done = true;
  };
  {
    std::lock_guard<std::recursive_timed_mutex> lock(*brain->Engine->TickLock);
    brain->Wakeup();
  }
  for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(done);
  EXPECT_EQ(brain, nullptr);
}

}  // namespace
}  // namespace velmor
