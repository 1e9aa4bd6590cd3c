// The multi-brain interface, loaded as a host links it: only the public
// header and libvelmor.so. Brains are independent (also on two threads),
// callbacks get their user data, loads report status and diagnostics with
// file and line, queued volition output can be taken, and texts follow the
// bounded-buffer rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "velmor/velmor_brain.h"

namespace {

// Script text with CR LF line ends from lines.
std::string Script(std::initializer_list<std::string> lines) {
  std::string s = "Velmor 9.0 Velmor-Language File\r\n";
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/velmor-api-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~Dir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A handle freed with the test.
struct Brain {
  velmor_brain* b = velmor_new();
  ~Brain() { velmor_free(b); }
  operator velmor_brain*() const { return b; }
};

std::string Reply(velmor_brain* b, const char* input) {
  char buf[4096];
  velmor_reply(b, input, buf, sizeof buf);
  return buf;
}

template <class Getter>
std::string Get(Getter getter) {
  char buf[1024];
  getter(buf, sizeof buf);
  return buf;
}

std::string Fact(velmor_brain* b, const char* name) {
  return Get([&](char* buf, size_t n) { return velmor_get_fact(b, name, buf, n); });
}
std::string State(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_state(b, buf, n); }); }
std::string Mode(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_mode(b, buf, n); }); }
std::string Proc(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_proc(b, buf, n); }); }
std::string Step(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_step(b, buf, n); }); }

// One brain of the isolation tests: its own name in facts, states, modes,
// procedures, collections and replies.
std::string Personal(const std::string& who) {
  const std::string w = who;
  std::string s = "Velmor 9.0 Velmor-Language File\r\n";
  for (const std::string& l : std::vector<std::string>{
           "Fact {WHO} = {" + w + "}",
           "State {" + w + "-state}",
           "Start-Collection {" + w + "-things}",
           w + "-thing",
           "End-Collection",
           "For-Mode 0,0",
           "  Response {" + w + " does not know}, Just Text,{},{}",
           "For-Mode 0,0",
           "  Fragment AND,0,0, {who}, {}, {}",
           "  Response {I am ^Fact{WHO} ^Fact{N}},Just Text,{},{}",
           "For-Mode 0,0",
           "  Fragment AND,0,0, {moody}, {}, {}",
           "  Response {},State Change,{" + w + "-state},{}",
           "For-Mode 0,0",
           "  Fragment AND,0,0, {switch}, {}, {}",
           "  Response {},Mode Change,{" + w + "-mode},{}",
           "Mode {" + w + "-mode}",
           "For-Mode 0,0",
           "  Response {" + w + " in its mode},Just Text,{},{}",
           "Procedure {" + w + "-proc}",
           "Step {" + w + "-step},{" + w + " asks}",
       })
    s += l + "\r\n";
  return s;
}

TEST(BrainApi, VersionAndStatusTexts) {
  EXPECT_STREQ(velmor_version(), VELMOR_VERSION);
  EXPECT_STREQ(velmor_status_text(VELMOR_OK), "ok");
  EXPECT_STRNE(velmor_status_text(VELMOR_ERROR_FILE), velmor_status_text(VELMOR_ERROR_SCRIPT));
  EXPECT_STRNE(velmor_status_text(static_cast<velmor_status>(99)), "");
}

TEST(BrainApi, TwoBrainsNeverSeeEachOthersModel) {
  Dir dir;
  Brain a, b;
  ASSERT_EQ(velmor_load(a, dir.Write("a.vlf", Personal("Ann")).c_str()), VELMOR_OK);
  ASSERT_EQ(velmor_load(b, dir.Write("b.vlf", Personal("Bob")).c_str()), VELMOR_OK);
  velmor_set_fact(a, "N", "1");
  EXPECT_EQ(Reply(a, "who"), "I am Ann 1");
  EXPECT_EQ(Reply(b, "who"), "I am Bob #");
  EXPECT_EQ(velmor_fact_count(a), 2);
  EXPECT_EQ(velmor_fact_count(b), 1);

  Reply(a, "moody");
  EXPECT_EQ(State(a), "Ann-state");
  EXPECT_EQ(State(b), "Normal");
  velmor_set_state(b, "Calm");
  EXPECT_EQ(State(b), "Calm");
  EXPECT_EQ(State(a), "Ann-state");

  Reply(b, "switch");
  EXPECT_EQ(Mode(b), "Bob-mode");
  EXPECT_EQ(Mode(a), "Default");
  EXPECT_EQ(Reply(b, "anything"), "Bob in its mode");

  velmor_start_proc(a, "Bob-proc");  // b's procedure is unknown to a
  EXPECT_EQ(Proc(a), "");
  velmor_start_proc(a, "Ann-proc");
  EXPECT_EQ(Proc(a), "Ann-proc");
  EXPECT_EQ(Step(a), "Ann-step");
  EXPECT_EQ(Proc(b), "");

  EXPECT_EQ(velmor_collection_count(a, "Ann-things"), 1);
  EXPECT_EQ(velmor_collection_count(a, "Bob-things"), -1);
  velmor_collection_add(b, "Bob-things", "more");
  EXPECT_EQ(velmor_collection_count(b, "Bob-things"), 2);
  EXPECT_EQ(velmor_collection_count(a, "Ann-things"), 1);
}

struct Collected {
  std::vector<std::string> texts;
  void Add(const char* t) { texts.emplace_back(t); }
};

void CollectOutput(void* user, const char* text) { static_cast<Collected*>(user)->Add(text); }

TEST(BrainApi, TwoBrainsOnTwoThreadsAtOnceKeepTheirOwnConversation) {
  Dir dir;
  Brain a, b;
  ASSERT_EQ(velmor_load(a, dir.Write("a.vlf", Personal("Ann")).c_str()), VELMOR_OK);
  ASSERT_EQ(velmor_load(b, dir.Write("b.vlf", Personal("Bob")).c_str()), VELMOR_OK);
  Collected a_out;  // a answers through a callback, b through its buffer
  velmor_set_output(a, CollectOutput, &a_out);
  std::atomic<int> wrong{0};
  constexpr int kRounds = 300;
  std::thread ta([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string n = std::to_string(i);
      velmor_set_fact(a, "N", n.c_str());
      if (Reply(a, "who") != "") ++wrong;
      if (Fact(a, "WHO") != "Ann") ++wrong;
    }
  });
  std::thread tb([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string n = std::to_string(1000 + i);
      velmor_set_fact(b, "N", n.c_str());
      if (Reply(b, "who") != "I am Bob " + n) ++wrong;
    }
  });
  ta.join();
  tb.join();
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(a_out.texts.size(), static_cast<size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(a_out.texts[i], "I am Ann " + std::to_string(i));
}

struct Diagnostics {
  std::vector<std::string> seen;  // "file:line: message | line text"
  static void On(void* user, const velmor_diagnostic* d) {
    static_cast<Diagnostics*>(user)->seen.push_back(std::string(d->file) + ":" + std::to_string(d->line) + ": " +
                                                    d->message + " | " + d->line_text + " | " + d->hint);
  }
};

void CollectMessage(void* user, const char* text) { static_cast<Collected*>(user)->Add(text); }

TEST(BrainApi, LoadReportsStatusAndDiagnosticsWithFileAndLine) {
  Dir dir;
  Brain b;
  Diagnostics diagnostics;
  Collected messages;
  velmor_set_diagnostic_handler(b, Diagnostics::On, &diagnostics);
  velmor_set_message_handler(b, CollectMessage, &messages);
  const std::string good = dir.Write("good.vlf", Script({"Fact {KEPT} = {yes}", "For-Mode 0,0",
                                                          "  Response {hi},Just Text,{},{}"}));
  ASSERT_EQ(velmor_load(b, good.c_str()), VELMOR_OK);

  // A file that cannot be opened (missing, a folder) leaves the brain as it was.
  for (const std::string& bad : {dir.Path() + "/missing.vlf", dir.Path()}) {
    EXPECT_EQ(velmor_load(b, bad.c_str()), VELMOR_ERROR_FILE) << bad;
    EXPECT_EQ(Fact(b, "KEPT"), "yes");
    EXPECT_EQ(Reply(b, "x"), "hi");
  }
  EXPECT_TRUE(diagnostics.seen.empty());
  ASSERT_EQ(messages.texts.size(), 2u);
  EXPECT_EQ(messages.texts[0], "Could not open file: " + dir.Path() + "/missing.vlf");
  messages.texts.clear();

  // Errors in the file and in a file it includes name their own file and
  // line; with a diagnostic handler set they are not also messages.
  const std::string inner = dir.Write("inner.vlf", Script({"# nothing yet", "Task {},Log This,{},{}"}));
  const std::string outer = dir.Write(
      "outer.vlf", Script({"Response {x},Just Text,{},{}", "Include {" + inner + "}",
                           "For-Mode 0,0", "  Response {new},Just Text,{},{}"}));
  EXPECT_EQ(velmor_load(b, outer.c_str()), VELMOR_ERROR_SCRIPT);
  EXPECT_EQ(Reply(b, "x"), "new");
  EXPECT_EQ(Fact(b, "KEPT"), "#");
  EXPECT_TRUE(messages.texts.empty());
  ASSERT_EQ(diagnostics.seen.size(), 2u);
  EXPECT_EQ(diagnostics.seen[0], outer + ":2: Mode Error In Line 2 | Response {x},Just Text,{},{} | ");
  EXPECT_EQ(diagnostics.seen[1], inner + ":3: No Current Response In Line 3 | Task {},Log This,{},{} | ");

  // Without a diagnostic handler the errors are messages, as classic hosts see them.
  velmor_set_diagnostic_handler(b, nullptr, nullptr);
  EXPECT_EQ(velmor_load(b, outer.c_str()), VELMOR_ERROR_SCRIPT);
  ASSERT_EQ(messages.texts.size(), 4u);
  EXPECT_EQ(messages.texts[0], "Mode Error In Line 2");
  EXPECT_EQ(messages.texts[1], "Response {x},Just Text,{},{}");
}

}  // namespace
