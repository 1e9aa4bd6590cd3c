// Volition ticks racing a host that calls from other threads, through the C
// exports of libvelmor.so. The library lock must serialise every tick with
// every export: no output may reach the callback from two threads at once,
// and stopping the timer while a tick waits for the lock must not deadlock.
// Loops are bounded in count and time, and a watchdog ends the process
// rather than let a deadlock hang the suite.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faults_support.h"
#include "test_support.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Ends the process if the test is still running after limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) {
    thread_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
        std::fprintf(stderr, "watchdog: the test deadlocked\n");
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Held by whichever thread is inside the callback: a second thread that
// finds it taken is inside the library at the same time.
std::recursive_mutex g_inside;
std::atomic<int> g_overlaps{0};
std::atomic<int> g_ticks{0};
std::atomic<int> g_answers{0};
std::atomic<bool> g_slow_finalizes{false};

void VELMOR_CALL OnOutput(const char* text) {
  if (!g_inside.try_lock()) {
    ++g_overlaps;
    return;
  }
  const std::string t(text);
  if (t == "tick") {
    ++g_ticks;
    // Calls back into the library from the timer's thread.
    char buf[32];
    faults::L().Get<decltype(&::GetFactN)>("GetFactN")("n", buf, sizeof buf);
  } else if (t == "hi") {
    ++g_answers;
  } else if (t == "slow") {
    // Holds the library past the next tick, so that the tick waits for the
    // lock; then stops the timer from inside the call.
    std::this_thread::sleep_for(1500ms);
    if (g_slow_finalizes) faults::L().Get<decltype(&::FinalBrain)>("FinalBrain")();
  }
  std::this_thread::sleep_for(200us);  // widens the window for an overlap
  g_inside.unlock();
}

const char* const kBrain =
    "Velmor 9.0 Velmor-Language File\r\n"
    "For-Mode 0,0\r\n"
    "  Fragment Volition,0,0, {0}, {}, {}\r\n"
    "  Response {tick},Just Text,{},{}\r\n"
    "For-Mode 0,0\r\n"
    "  Fragment AND,0,0, {hello}, {}, {}\r\n"
    "  Response {hi},Just Text,{},{}\r\n"
    "For-Mode 0,0\r\n"
    "  Fragment AND,0,0, {slow}, {}, {}\r\n"
    "  Response {slow},Just Text,{},{}\r\n";

class FaultsVolitionRace : public ::testing::Test {
 protected:
  test::TempDir dir;

  void SetUp() override {
    ASSERT_NE(faults::L().handle, nullptr) << dlerror();
    faults::Messages::Capture();
    g_overlaps = 0;
    g_ticks = 0;
    g_answers = 0;
    g_slow_finalizes = false;
    const std::string file = dir.File("volition.vlf");
    test::WriteFileBytes(file, kBrain);
    FAULTS_EXPORT(InitBrain);
    FAULTS_EXPORT(LoadVLF);
    FAULTS_EXPORT(BrainWakeup);
    InitBrain(OnOutput);
    LoadVLF(file.c_str());
    BrainWakeup();
    ASSERT_TRUE(faults::Messages::Taken().empty());
  }
  void TearDown() override {
    FAULTS_EXPORT(BrainSleep);
    FAULTS_EXPORT(FinalBrain);
    BrainSleep();
    FinalBrain();
  }
};

TEST_F(FaultsVolitionRace, TicksAndHostThreadsNeverOverlap) {
  Watchdog watchdog(120s);
  FAULTS_EXPORT(GetResponseForN);
  FAULTS_EXPORT(AddFact);
  FAULTS_EXPORT(GetFactN);
  FAULTS_EXPORT(DeleteObject);
  FAULTS_EXPORT(BrainSleep);
  std::atomic<bool> stop{false};
  auto host = [&](int id) {
    char buf[256];
    for (int i = 0; i < 200000 && !stop; ++i) {
      GetResponseForN("hello", buf, sizeof buf);
      AddFact("n", std::to_string(id * 1000000 + i).c_str());
      GetFactN("n", buf, sizeof buf);
      DeleteObject("nothing by this name");
      std::this_thread::sleep_for(50us);
    }
  };
  std::vector<std::thread> hosts;
  for (int id = 0; id < 2; ++id) hosts.emplace_back(host, id);
  const auto deadline = Clock::now() + 20s;
  while (g_ticks < 3 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  stop = true;
  for (auto& t : hosts) t.join();

  EXPECT_EQ(g_overlaps, 0);
  EXPECT_GT(g_answers, 0);
  EXPECT_GE(g_ticks, 1);
  // Once asleep, the brain ticks no more: the timer's thread is gone.
  BrainSleep();
  const int ticks = g_ticks;
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(g_ticks, ticks);
}

// The host holds the library past the moment of a tick (its callback
// sleeps), so the tick waits for the lock; the callback then finalizes the
// brain, which stops the timer from the thread that holds the lock.
TEST_F(FaultsVolitionRace, FinalizingWhileATickWaitsForTheLock) {
  Watchdog watchdog(60s);
  FAULTS_EXPORT(RequestResponseFor);
  FAULTS_EXPORT(GetResponseForN);
  g_slow_finalizes = true;
  RequestResponseFor("slow");
  EXPECT_EQ(g_overlaps, 0);
  char buf[64] = "junk";
  EXPECT_EQ(GetResponseForN("hello", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

// Another thread does the same while the tick waits: one host thread holds
// the library, a second one sleeps and wakes the brain over and over.
TEST_F(FaultsVolitionRace, WakingAndSleepingFromAnotherThreadWhileATickWaits) {
  Watchdog watchdog(60s);
  FAULTS_EXPORT(RequestResponseFor);
  FAULTS_EXPORT(BrainSleep);
  FAULTS_EXPORT(BrainWakeup);
  std::thread slow([&] { RequestResponseFor("slow"); });
  std::thread toggler([&] {
    for (int i = 0; i < 20; ++i) {
      BrainSleep();
      BrainWakeup();
    }
  });
  slow.join();
  toggler.join();
  EXPECT_EQ(g_overlaps, 0);
}

}  // namespace
}  // namespace velmor
