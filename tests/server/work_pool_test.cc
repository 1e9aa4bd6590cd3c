// The request workers' inline path: a task runs on the caller's thread
// while that is cheap, and a task that worked long there sends the next
// ones to the workers (the caller's thread serves other connections).
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <functional>

#include "work_pool.h"

namespace velmor::serve {
namespace {

// Keeps this thread's processor busy for about ms milliseconds.
void Work(int ms) {
  timespec start{}, now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  do {
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
}

TEST(ServerWorkPool, ALongInlineTaskSendsTheNextOnesToTheWorkers) {
  WorkPool pool(2, 4, 16, 2);
  int ran = 0;
  std::function<void()> quick = [&] { ++ran; };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.TryInline("a", quick));  // cheap ones keep running here
  std::function<void()> slow = [&] {
    Work(5);
    ++ran;
  };
  ASSERT_TRUE(pool.TryInline("a", slow));
  EXPECT_EQ(ran, 4);
  // For a while nothing runs inline, of any client; the task is left as it was.
  EXPECT_FALSE(pool.TryInline("a", quick));
  EXPECT_FALSE(pool.TryInline("b", quick));
  ASSERT_TRUE(quick);
  EXPECT_EQ(ran, 4);
}

}  // namespace
}  // namespace velmor::serve
