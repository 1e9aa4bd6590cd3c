// The bound on queued volition lines: what stays, and the mark of what went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_events.h"

namespace velmor::serve {
namespace {

// The queue as "id:text" for lines and "id-dropped" for marks.
std::vector<std::string> Shown(const std::deque<SessionEvent>& q) {
  std::vector<std::string> out;
  for (const SessionEvent& e : q)
    out.push_back(std::to_string(e.Id) + (e.Dropped ? "-" + std::to_string(e.Dropped) : ":" + e.Text));
  return out;
}

// Says texts one by one, trimming after each as the server does.
std::deque<SessionEvent> Said(const std::vector<std::string>& texts, size_t lines, size_t bytes, size_t& used) {
  std::deque<SessionEvent> q;
  used = 0;
  uint64_t id = 0;
  for (const std::string& t : texts) {
    q.push_back({++id, t, 0});
    used += t.size();
    TrimEvents(q, used, lines, bytes);
  }
  return q;
}

TEST(SessionEvents, TheNewestLinesStayWithinBothCapsBehindOneMark) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    size_t lines, bytes;
    std::vector<std::string> kept;
    size_t used;
  } cases[] = {
      {"under both caps", {"a", "b"}, 3, 10, {"1:a", "2:b"}, 2},
      {"the line cap", {"a", "b", "c", "d", "e"}, 2, 100, {"3-3", "4:d", "5:e"}, 2},
      {"the byte cap", {"aaaa", "bbbb", "cccc", "dddd"}, 10, 9, {"2-2", "3:cccc", "4:dddd"}, 8},
      {"a long line takes several", {"a", "b", "c", "dddddddd"}, 10, 9, {"2-2", "3:c", "4:dddddddd"}, 9},
      {"a line past the byte cap goes itself", {"a", "bbbbbbbbbbbb"}, 10, 9, {"2-2"}, 0},
  };
  for (const Case& c : cases) {
    size_t used = 0;
    EXPECT_EQ(Shown(Said(c.texts, c.lines, c.bytes, used)), c.kept) << c.what;
    EXPECT_EQ(used, c.used) << c.what;
  }
}

TEST(SessionEvents, LinesDroppedElsewhereGoHereTooUnderOneMark) {
  size_t used = 0;
  std::deque<SessionEvent> q = Said({"a", "b", "c", "d"}, 2, 100, used);  // 2-2, 3:c, 4:d
  EXPECT_TRUE(DropEventsThrough(q, used, 3, 3));
  EXPECT_EQ(Shown(q), (std::vector<std::string>{"3-3", "4:d"}));
  EXPECT_EQ(used, 1u);
  EXPECT_FALSE(DropEventsThrough(q, used, 2, 2));  // already past it
  std::deque<SessionEvent> empty;
  EXPECT_TRUE(DropEventsThrough(empty, used = 0, 7, 7));
  EXPECT_EQ(Shown(empty), (std::vector<std::string>{"7-7"}));
}

}  // namespace
}  // namespace velmor::serve
