// Memory running out inside a call, as a host sees it through the library:
// every allocation of a reply in turn fails once, and each time the call
// ends with a status that says so (velmor_last_status, or a function's own
// VELMOR_ERROR_NOMEM), the message handler hears it, and the brain answers
// the next call as if nothing had happened. Its own program, because it
// replaces the global operator new (which the library's calls reach).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "velmor/velmor.h"
#include "velmor/velmor_brain.h"

namespace {
// The allocation that fails: counted down while armed, 0 disarmed.
long fail_countdown = 0;
bool failed = false;
}  // namespace

void* operator new(std::size_t size) {
  if (fail_countdown > 0 && --fail_countdown == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr const char* kBrain =
    "Velmor 9.0 Velmor-Language File\n"
    "For-Mode 0,0\n"
    "  Response {What?},Just Text,{},{}\n"
    "For-Mode 0,0\n"
    "  Fragment EXTRACT,300,0, {my name is ^Extr{NAME}}, {}, {}\n"
    "  Response {Hello, ^Fact{NAME}! ^Members{colors}},Just Text,{},{}\n"
    "Start-Collection {colors}\nred\nblue\nEnd-Collection\n";

std::string WriteBrain() {
  char path[] = "/tmp/velmor-nomem-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  std::fputs(kBrain, f);
  std::fclose(f);
  return path;
}

std::vector<std::string> messages;
void OnMessage(void*, const char* text) { messages.emplace_back(text); }

std::string Reply(velmor_brain* b, const char* input) {
  char buffer[256];
  velmor_reply(b, input, buffer, sizeof buffer);
  return buffer;
}

TEST(OutOfMemory, EveryAllocationOfAReplyMayFailAndTheBrainGoesOn) {
  const std::string path = WriteBrain();
  int failures = 0;
  for (long n = 1;; ++n) {
    velmor_brain* b = velmor_new();
    ASSERT_NE(b, nullptr);
    velmor_set_message_handler(b, OnMessage, nullptr);
    ASSERT_EQ(velmor_load(b, path.c_str()), VELMOR_OK);
    messages.clear();
    failed = false;
    char buffer[256];
    fail_countdown = n;
    velmor_reply(b, "my name is Ann", buffer, sizeof buffer);
    fail_countdown = 0;
    const std::string reply = buffer;
    if (!failed) {
      // No allocation left to fail: the reply is whole, and nothing said otherwise.
      EXPECT_EQ(reply, "Hello, Ann! blue, red");
      EXPECT_EQ(velmor_last_status(b), VELMOR_OK);
      EXPECT_TRUE(messages.empty());
      velmor_free(b);
      break;
    }
    ++failures;
    EXPECT_EQ(velmor_last_status(b), VELMOR_ERROR_NOMEM) << n;
    ASSERT_EQ(messages.size(), 1u) << n;
    EXPECT_EQ(messages[0].rfind("Out of memory", 0), 0u) << messages[0];
    // The next call starts with a clean status and answers (after what
    // the failed call said before memory ran out, if it said anything).
    const std::string next = Reply(b, "hi");
    EXPECT_TRUE(next == "What?" || next == "Hello, Ann! blue, red  What?") << n << ": " << next;
    EXPECT_EQ(velmor_last_status(b), VELMOR_OK) << n;
    EXPECT_EQ(Reply(b, "my name is Bob"), "Hello, Bob! blue, red") << n;
    velmor_free(b);
  }
  EXPECT_GT(failures, 10);
  std::remove(path.c_str());
}

// A function that returns a status says it itself: a load that runs out
// of memory at any allocation leaves the brain as it was. The classic
// exports tell their message handler.
TEST(OutOfMemory, StatusesAndClassicMessagesSayIt) {
  const std::string path = WriteBrain();
  EXPECT_STREQ(velmor_status_text(VELMOR_ERROR_NOMEM), "out of memory");
  for (long n = 1;; ++n) {
    velmor_brain* b = velmor_new();
    velmor_set_message_handler(b, OnMessage, nullptr);
    messages.clear();
    failed = false;
    fail_countdown = n;
    const velmor_status status = velmor_load(b, path.c_str());
    fail_countdown = 0;
    if (!failed) {
      EXPECT_EQ(status, VELMOR_OK);
      velmor_free(b);
      break;
    }
    // A failure the engine could absorb (a look-up index dropped, to be
    // built again) leaves the load whole. Any other says so, and leaves
    // the brain as it was, or the new one when the read was done and put
    // in place before memory ran out.
    if (status == VELMOR_OK) {
      EXPECT_TRUE(messages.empty()) << n;
      EXPECT_EQ(Reply(b, "hi"), "What?") << n;
    } else {
      EXPECT_EQ(status, VELMOR_ERROR_NOMEM) << n;
      EXPECT_EQ(messages.size(), 1u) << n;
      const std::string reply = Reply(b, "hi");
      EXPECT_TRUE(reply == "What?" || reply == "Sorry, I can't answer you because I don't know anything at all yet...")
          << n << ": " << reply;
      EXPECT_EQ(velmor_load(b, path.c_str()), VELMOR_OK) << n;
    }
    EXPECT_EQ(Reply(b, "my name is Bob"), "Hello, Bob! blue, red") << n;
    velmor_free(b);
  }

  VelmorSetMessageHandler([](const char* text) { messages.emplace_back(text); });
  InitBrainWithoutCallback();
  LoadVLF(path.c_str());
  messages.clear();
  char reply[256];
  fail_countdown = 3;
  GetResponseForN("my name is Ann", reply, sizeof reply);
  fail_countdown = 0;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Out of memory", 0), 0u) << messages[0];
  GetResponseForN("my name is Ann", reply, sizeof reply);
  EXPECT_STREQ(reply, "Hello, Ann! blue, red");
  FinalBrain();
  VelmorSetMessageHandler(nullptr);
  std::remove(path.c_str());
}

}  // namespace
