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
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"
#include "velmor/velmor_brain.h"

namespace {

using namespace api_test;

// Runs a getter on a local buffer and returns the text. The getter must write the ending NUL even
// for an empty text, since the buffer starts uninitialised; texts over 1023 bytes would come back
// cut.
template <class Getter>
std::string Get(Getter getter) {
  char buf[1024];
  getter(buf, sizeof buf);
  return buf;
}

std::string State(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_state(b, buf, n); }); }
std::string Mode(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_mode(b, buf, n); }); }
std::string Proc(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_proc(b, buf, n); }); }
std::string Step(velmor_brain* b) { return Get([&](char* buf, size_t n) { return velmor_get_step(b, buf, n); }); }

// One brain of the isolation tests: its own name in facts, states, modes,
// procedures, collections and replies.
std::string Personal(const std::string& who) {
  // N is used in the reply to "who" but not defined here, so it reads as "#" until the host sets
  // it. The first pattern has no fragment and serves as the answer when no other pattern matches.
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
  // A value cast from a plain number must still give a text that is not empty.
  EXPECT_STRNE(velmor_status_text(static_cast<velmor_status>(7)), "");
}

TEST(BrainApi, TwoBrainsNeverSeeEachOthersModel) {
  Dir dir;
  Brain a, b;
  ASSERT_EQ(velmor_load(a, dir.Write("a.vlf", Personal("Ann")).c_str()), VELMOR_OK);
  ASSERT_EQ(velmor_load(b, dir.Write("b.vlf", Personal("Bob")).c_str()), VELMOR_OK);
  // N is set in one brain alone, so a's reply ends in 1 while b's ends in "#".
  velmor_set_fact(a, "N", "1");
  EXPECT_EQ(Reply(a, "who"), "I am Ann 1");
  EXPECT_EQ(Reply(b, "who"), "I am Bob #");
  // a holds WHO and N. b stays at one fact, which also shows that reading the missing N in a reply
  // does not create it.
  EXPECT_EQ(velmor_fact_count(a), 2);
  EXPECT_EQ(velmor_fact_count(b), 1);

  Reply(a, "moody");
  EXPECT_EQ(State(a), "Ann-state");
  // Normal is the state of a brain whose state nobody has changed.
  EXPECT_EQ(State(b), "Normal");
  // Calm is not declared in the script; setting it works all the same.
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

  // An unknown collection gives -1, which sets it apart from a known but empty one.
  EXPECT_EQ(velmor_collection_count(a, "Ann-things"), 1);
  EXPECT_EQ(velmor_collection_count(a, "Bob-things"), -1);
  velmor_collection_add(b, "Bob-things", "more");
  EXPECT_EQ(velmor_collection_count(b, "Bob-things"), 2);
  EXPECT_EQ(velmor_collection_count(a, "Ann-things"), 1);
}


TEST(BrainApi, TwoBrainsOnTwoThreadsAtOnceKeepTheirOwnConversation) {
  Dir dir;
  Brain a, b;
  ASSERT_EQ(velmor_load(a, dir.Write("a.vlf", Personal("Ann")).c_str()), VELMOR_OK);
  ASSERT_EQ(velmor_load(b, dir.Write("b.vlf", Personal("Bob")).c_str()), VELMOR_OK);
  Collected a_out;  // a answers through a callback, b through its buffer
  velmor_set_output(a, Collected::On, &a_out);
  // Both threads count mismatches here, so it has to be atomic. The total is checked once, after
  // the joins.
  std::atomic<int> wrong{0};
  constexpr int kRounds = 300;
  std::thread ta([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string n = std::to_string(i);
      velmor_set_fact(a, "N", n.c_str());
      // With an output callback set, the text goes there and the reply buffer stays empty, so an
      // empty result is the right one for a.
      if (Reply(a, "who") != "") ++wrong;
      if (Fact(a, "WHO") != "Ann") ++wrong;
    }
  });
  std::thread tb([&] {
    for (int i = 0; i < kRounds; ++i) {
      // b counts from 1000 to 1299 and a from 0 to 299, so a number that leaked from one brain to
      // the other could not pass as the right one.
      const std::string n = std::to_string(1000 + i);
      velmor_set_fact(b, "N", n.c_str());
      if (Reply(b, "who") != "I am Bob " + n) ++wrong;
    }
  });
  // The callback fills a_out on the thread that talks to a, so both threads must have ended before
  // the texts are read.
  ta.join();
  tb.join();
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(a_out.texts.size(), static_cast<size_t>(kRounds));
  // Text i must carry number i, which checks that no reply was lost, doubled or put out of order.
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(a_out.texts[i], "I am Ann " + std::to_string(i));
}

// Both brains awake and ticking while a thread talks to each: every text
// reaches only its own brain's callback, the ticks' texts included.
TEST(BrainApi, TicksOfTwoBrainsReachOnlyTheirOwnCallbacks) {
  Dir dir;
  Brain a, b;
  // Each brain gets the same two patterns, one that speaks unasked on a tick and one that answers
  // "hi", with its own name in both texts so that a misdirected text can be recognised.
  for (auto [brain, who] : {std::pair<velmor_brain*, const char*>{a, "Ann"}, {b, "Bob"}}) {
    const std::string w = who;
    ASSERT_EQ(velmor_load(brain, dir.Write(w + ".vlf",
                                           Script({"For-Mode 0,0", "  Fragment Volition,0,0, {0}, {}, {}",
                                                   "  Response {" + w + " ticks},Just Text,{},{}",
                                                   "For-Mode 0,0", "  Fragment AND,0,0, {hi}, {}, {}",
                                                   "  Response {" + w + " answers},Just Text,{},{}"}))
                                     .c_str()),
              VELMOR_OK);
  }
  Collected a_out, b_out;
  velmor_set_output(a, Collected::On, &a_out);
  velmor_set_output(b, Collected::On, &b_out);
  velmor_wake(a);
  velmor_wake(b);
  // With ticks about a second apart, 2.3 s leaves room for two of them, while the check below asks
  // for one.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
  auto talk = [&](velmor_brain* brain) {
    while (std::chrono::steady_clock::now() < until) {
      Reply(brain, "hi");
      // The short pause leaves the handle free between replies, so that ticks can get in between
      // them.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // std::thread copies its arguments, so the raw handles are passed and not the Brain objects that
  // hold them.
  std::thread ta(talk, a.b), tb(talk, b.b);
  ta.join();
  tb.join();
  // Ticks append to the collected texts from a timer, so the brains are put to sleep before the
  // texts are read and before a_out and b_out, declared after the brains, are destroyed ahead of
  // them.
  velmor_sleep(a);
  velmor_sleep(b);
  for (auto [out, who] : {std::pair<Collected*, std::string>{&a_out, "Ann"}, {&b_out, "Bob"}}) {
    SCOPED_TRACE(who);
    int ticks = 0;
    for (const std::string& t : out->texts) {
      // A text with the other brain's name matches neither string and fails here.
      EXPECT_TRUE(t == who + " ticks" || t == who + " answers") << t;
      if (t == who + " ticks") ++ticks;
    }
    EXPECT_GE(ticks, 1);
  }
}

// Turns each diagnostic into one string. The hint follows the line text after another " | ", so a
// finding without a hint ends in that separator. user must point to a Diagnostics.
struct Diagnostics {
  std::vector<std::string> seen;  // "file:line: message | line text"
  static void On(void* user, const velmor_diagnostic* d) {
    static_cast<Diagnostics*>(user)->seen.push_back(std::string(d->file) + ":" + std::to_string(d->line) + ": " +
                                                    d->message + " | " + d->line_text + " | " + d->hint);
  }
};


TEST(BrainApi, LoadReportsStatusAndDiagnosticsWithFileAndLine) {
  Dir dir;
  Brain b;
  Diagnostics diagnostics;
  Collected messages;
  velmor_set_diagnostic_handler(b, Diagnostics::On, &diagnostics);
  velmor_set_message_handler(b, Collected::On, &messages);
  // The fact KEPT is the marker of this script: still "yes" after a load that changed nothing, and
  // "#" once another script has replaced it.
  const std::string good = dir.Write("good.vlf", Script({"Fact {KEPT} = {yes}", "For-Mode 0,0",
                                                          "  Response {hi},Just Text,{},{}"}));
  ASSERT_EQ(velmor_load(b, good.c_str()), VELMOR_OK);

  // A file that cannot be opened (missing, a folder) leaves the brain as it was.
  for (const std::string& bad : {dir.Path() + "/missing.vlf", dir.Path()}) {
    EXPECT_EQ(velmor_load(b, bad.c_str()), VELMOR_ERROR_FILE) << bad;
    EXPECT_EQ(Fact(b, "KEPT"), "yes");
    EXPECT_EQ(Reply(b, "x"), "hi");
  }
  // A file that cannot be opened is reported as a message even though a diagnostic handler is set;
  // diagnostics are for findings inside a script.
  EXPECT_TRUE(diagnostics.seen.empty());
  // One message for each of the two paths tried.
  ASSERT_EQ(messages.texts.size(), 2u);
  EXPECT_EQ(messages.texts[0], "Could not open file: " + dir.Path() + "/missing.vlf");
  messages.texts.clear();

  // Errors in the file and in a file it includes name their own file and
  // line; with a diagnostic handler set they are not also messages.
  const std::string inner = dir.Write("inner.vlf", Script({"# nothing yet", "Task {},Log This,{},{}"}));
  const std::string outer = dir.Write(
      "outer.vlf", Script({"Response {x},Just Text,{},{}", "Include {" + inner + "}",
                           "For-Mode 0,0", "  Response {new},Just Text,{},{}"}));
  // Unlike a file error, a script error does not keep the old brain: the rest of the new script is
  // loaded and answers, and KEPT is gone.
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
  // Two errors make four messages, since each one is followed by the text of its line.
  ASSERT_EQ(messages.texts.size(), 4u);
  EXPECT_EQ(messages.texts[0], "Mode Error In Line 2");
  EXPECT_EQ(messages.texts[1], "Response {x},Just Text,{},{}");
}

// Every text function: measured with a null buffer, cut to size - 1 bytes
// with its NUL, never a byte past size.
TEST(BrainApi, TextFunctionsFollowTheBoundedBufferRule) {
  Dir dir;
  Brain b;
  ASSERT_EQ(velmor_load(b, dir.Write("t.vlf", Script({"Fact {F} = {fact value}", "State {Long state name}",
                                                       "Mode {Second mode}", "For-Mode 0,0",
                                                       "  Response {a reply text},Just Text,{},{}",
                                                       "Procedure {The procedure}", "Step {The step},{ask}",
                                                       "Start-Collection {c}", "a member", "End-Collection"}))
                                   .c_str()),
            VELMOR_OK);
  // These calls bring the brain into a position where each getter in the table has a text to
  // return. Without them, state, mode, procedure, step and both stacks would not hold the expected
  // values.
  velmor_set_state(b, "Long state name");
  velmor_set_mode(b, "Second mode");
  velmor_start_proc(b, "The procedure");  // speaks "ask", queued
  velmor_input_stack_push(b, "an input");
  using TextFn = std::function<size_t(char*, size_t)>;
  // One text function with its handle, name or index already bound, so that all of them go through
  // the same checks as a plain (buffer, size) call.
  struct Row {
    const char* what;
    std::string expected;
    TextFn fn;
  };
  const std::vector<Row> rows = {
      {"get_fact", "fact value", [&](char* p, size_t n) { return velmor_get_fact(b, "F", p, n); }},
      {"fact_name", "F", [&](char* p, size_t n) { return velmor_fact_name(b, 0, p, n); }},
      {"get_state", "Long state name", [&](char* p, size_t n) { return velmor_get_state(b, p, n); }},
      {"get_mode", "Second mode", [&](char* p, size_t n) { return velmor_get_mode(b, p, n); }},
      {"get_proc", "The procedure", [&](char* p, size_t n) { return velmor_get_proc(b, p, n); }},
      {"get_step", "The step", [&](char* p, size_t n) { return velmor_get_step(b, p, n); }},
      {"collection_member", "a member", [&](char* p, size_t n) { return velmor_collection_member(b, "c", 0, p, n); }},
      {"collection_name", "c", [&](char* p, size_t n) { return velmor_collection_name(b, 0, p, n); }},
      {"input_stack_entry", "an input", [&](char* p, size_t n) { return velmor_input_stack_entry(b, 0, p, n); }},
      {"output_stack_entry", "ask", [&](char* p, size_t n) { return velmor_output_stack_entry(b, 0, p, n); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The returned length leaves out the NUL, so a host needs one byte more than this to hold the
    // text.
    EXPECT_EQ(row.fn(nullptr, 0), row.expected.size());
    char buf[8];
    // The '#' filling makes a write past the given size visible. With size 1 there is room for the
    // NUL alone, so buf[1] must still be '#'.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(row.fn(buf, 1), row.expected.size());
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');
    std::memset(buf, '#', sizeof buf);
    // Size 5 holds four bytes and the NUL: "fact value" becomes "fact", while a shorter text such
    // as "F" arrives whole. The return value is the full length in both cases.
    EXPECT_EQ(row.fn(buf, 5), row.expected.size());
    EXPECT_EQ(std::string(buf), row.expected.substr(0, 4));
    EXPECT_EQ(buf[5], '#');
    char big[64];
    EXPECT_EQ(row.fn(big, sizeof big), row.expected.size());
    EXPECT_EQ(std::string(big), row.expected);
  }

  // take_output leaves the queue as it is until the whole text fits.
  char small[3];
  // The queue holds "ask" from the start of the procedure. Three bytes take "as" and the NUL,
  // which is a cut, so the text stays queued; four bytes fit it exactly, and that call empties the
  // queue.
  EXPECT_EQ(velmor_take_output(b, nullptr, 0), 3u);
  EXPECT_EQ(velmor_take_output(b, small, sizeof small), 3u);
  EXPECT_STREQ(small, "as");
  char fits[4];
  EXPECT_EQ(velmor_take_output(b, fits, sizeof fits), 3u);
  EXPECT_STREQ(fits, "ask");
  EXPECT_EQ(velmor_take_output(b, fits, sizeof fits), 0u);
  EXPECT_STREQ(fits, "");

  // A reply cut by its buffer is still whole in the last texts.
  velmor_halt_proc(b);
  velmor_set_output(b, nullptr, nullptr);
  // Starting the procedure queues its prompt once more. The halt that follows ends the procedure
  // but leaves the prompt in the queue, so the next reply begins with it.
  velmor_start_proc(b, "The procedure");  // "ask" queued before the reply
  velmor_halt_proc(b);
  char cut[6];
  const size_t full = velmor_reply(b, "x", cut, sizeof cut);
  // The whole reply is 3 + 2 + 12 = 17 bytes, the two parts being joined by two blanks. The buffer
  // of 6 keeps the first five and the NUL, which is "ask" and both blanks.
  EXPECT_EQ(full, std::string("ask  a reply text").size());
  EXPECT_STREQ(cut, "ask  ");
  ASSERT_EQ(velmor_last_count(b), 2);
  EXPECT_EQ(velmor_last_text(b, 1, nullptr, 0), std::string("a reply text").size());
  char piece[64];
  velmor_last_text(b, 1, piece, sizeof piece);
  EXPECT_STREQ(piece, "a reply text");
  // There are two last texts, with indexes 0 and 1. An index past the end or below zero gives
  // length 0, and the buffer is cleared rather than left with the earlier text.
  EXPECT_EQ(velmor_last_text(b, 2, piece, sizeof piece), 0u);
  EXPECT_STREQ(piece, "");
  EXPECT_EQ(velmor_last_text(b, -1, piece, sizeof piece), 0u);
}

// Counts the objects visited. Returning 0 asks the walk to go on, so a walk that did start would
// show in the count.
int WalkCount(void* user, const velmor_object_info*) {
  ++*static_cast<int*>(user);
  return 0;
}

// A null handle does nothing: statuses say so, counts are 0 (or -1),
// texts are empty, and nothing crashes.
TEST(BrainApi, NullHandleDoesNothing) {
  velmor_brain* n = nullptr;
  // The buffer is filled beforehand so that the check can tell a text set to empty from a buffer
  // left alone. It is filled again before velmor_take_output for the same reason.
  char buf[8] = "junk";
  EXPECT_EQ(velmor_load(n, "x.vlf"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_save(n, "x.vlf"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_set_option(n, VELMOR_OPTION_FUEL, 1), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_reply(n, "hi", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "junk");
  EXPECT_EQ(velmor_take_output(n, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(velmor_get_fact(n, "F", buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_fact_name(n, 0, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_get_state(n, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_get_mode(n, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_get_proc(n, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_get_step(n, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_collection_member(n, "c", 0, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_last_text(n, 0, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_last_count(n), 0);
  EXPECT_EQ(velmor_fact_count(n), 0);
  // The same -1 that a real brain gives for a collection it does not know.
  EXPECT_EQ(velmor_collection_count(n, "c"), -1);
  EXPECT_EQ(velmor_collection_name(n, 0, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_input_stack_entry(n, 0, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_output_stack_entry(n, 0, buf, sizeof buf), 0u);
  EXPECT_EQ(velmor_collection_name_count(n), 0);
  EXPECT_EQ(velmor_input_stack_count(n), 0);
  EXPECT_EQ(velmor_output_stack_count(n), 0);
  EXPECT_EQ(velmor_has_fact(n, "F"), 0);
  EXPECT_EQ(velmor_awake(n), 0);
  EXPECT_EQ(velmor_collection_matches(n, "c", "m"), 0);
  EXPECT_EQ(velmor_collection_load(n, "c", "x.txt"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_collection_save(n, "c", "x.txt"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_modify(n, "x", "OutText", "v"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_delete(n, "x"), VELMOR_ERROR_ARGUMENT);
  int walked = 0;
  velmor_walk(n, WalkCount, &walked);
  EXPECT_EQ(walked, 0);
  // Collected::On would get a null user pointer if it were called, so a null handle must not lead
  // to a call.
  velmor_set_output(n, Collected::On, nullptr);
  velmor_set_message_handler(n, Collected::On, nullptr);
  velmor_set_diagnostic_handler(n, nullptr, nullptr);
  velmor_set_trace(n, nullptr, nullptr);
  EXPECT_EQ(velmor_respond_for(n, "x"), VELMOR_ERROR_ARGUMENT);
  // Several of the calls from here on return nothing. For those the test is simply that they come
  // back.
  velmor_seed(n, 1);
  velmor_set_fact(n, "F", "v");
  velmor_add_state(n, "S");
  velmor_set_state(n, "S");
  EXPECT_EQ(velmor_set_mode(n, "M"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_start_proc(n, "P"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_goto_step(n, "S"), VELMOR_ERROR_ARGUMENT);
  velmor_halt_proc(n);
  velmor_collection_add(n, "c", "m");
  velmor_collection_remove(n, "c", "m");
  velmor_collection_clear(n, "c");
  velmor_collection_set_unsorted(n, "c");
  velmor_input_stack_push(n, "i");
  velmor_output_stack_push(n, "o");
  velmor_clear_state(n);
  velmor_reset_hits(n);
  velmor_submit(n, "hi");
  velmor_wake(n);
  velmor_sleep(n);
  velmor_free(n);
}

// FULL_SCAN and NATIVE_CODE are switches that take 0 or 1 and refuse 2. FUEL and AUTHOR_BYTES are
// amounts that take 0 and the positive values tried here and refuse -1. The last line uses a
// number that is no option at all.
TEST(BrainApi, OptionsTakeKnownOptionsAndValuesOnly) {
  Brain b;
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_FULL_SCAN, 1), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_FULL_SCAN, 0), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_FULL_SCAN, 2), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_FUEL, 5000), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_FUEL, 0), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_FUEL, -1), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_NATIVE_CODE, 0), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_NATIVE_CODE, 1), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_NATIVE_CODE, 2), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_AUTHOR_BYTES, 4096), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_AUTHOR_BYTES, 0), VELMOR_OK);
  EXPECT_EQ(velmor_set_option(b, VELMOR_OPTION_AUTHOR_BYTES, -1), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_set_option(b, static_cast<velmor_option>(5), 1), VELMOR_ERROR_ARGUMENT);
}

TEST(BrainApi, SaveWritesTheModelAndReportsAFailedWrite) {
  Dir dir;
  Brain b;
  Collected messages;
  velmor_set_message_handler(b, Collected::On, &messages);
  // This brain has loaded no script, so the saved file has to carry a fact that came from the host
  // alone.
  velmor_set_fact(b, "LEARNT", "yes");
  const std::string file = dir.Path() + "/saved.vlf";
  EXPECT_EQ(velmor_save(b, file.c_str()), VELMOR_OK);
  // A second brain reads the file, so the value can have come from nowhere but the file.
  Brain again;
  EXPECT_EQ(velmor_load(again, file.c_str()), VELMOR_OK);
  EXPECT_EQ(Fact(again, "LEARNT"), "yes");
  // The folder does not exist and saving does not create it. The single message belongs to this
  // call, which also shows that the successful save said nothing.
  const std::string bad = dir.Path() + "/no/such/folder/x.vlf";
  EXPECT_EQ(velmor_save(b, bad.c_str()), VELMOR_ERROR_WRITE);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "Could not write file: " + bad);
}

}  // namespace

namespace {

// Loads, reloads or both of files that are no brain, and of files that are
// brains whatever they look like at first.
TEST(BrainApi, LoadAndReloadRefuseAFileThatIsNoBrain) {
  Dir dir;
  Brain b;
  Collected messages;
  velmor_set_message_handler(b, Collected::On, &messages);
  const std::string good = dir.Write("good.vlf", Script({"For-Mode 0,0", "  Response {hi},Just Text,{},{}"}));
  ASSERT_EQ(velmor_load(b, good.c_str()), VELMOR_OK);
  // Set by the host and not part of good.vlf, so it shows for each case that the facts have
  // survived.
  velmor_set_fact(b, "KEPT", "yes");

  // said also chooses the branch below: a text means the file must be refused, an empty one that
  // it must be accepted.
  struct Case {
    const char* name;
    std::string text;
    const char* said;  // what the message says of it, "" for a brain
  };
  const std::string comments(70000, '#');  // past the first piece read
  // In after-eof the byte 0x1A ends the text, so the valid script behind it does not count.
  // no-header passes through its For-Mode line, whereas program has neither header nor script
  // line. In late-header the header starts at byte 140004, after two lines of 70000 characters and
  // their line ends. In header-across-pieces it fills bytes 4081 to 4111, behind other characters
  // on the same line.
  const std::vector<Case> cases = {
      {"empty", "", "is empty"},
      {"blank", "\r\n   \r\n\t\n", "is empty"},
      {"program", "#include <stdio.h>\nint main(void) { return 0; }\n", "has no header line"},
      {"after-eof", std::string("\x1A") + Script({"For-Mode 0,0"}), "is empty"},
      {"late-header", comments + "\r\n" + comments + "\r\nVelmor 9.0 Velmor-Language File\r\n", ""},
      {"no-header", "For-Mode 0,0\n  Response {new},Just Text,{},{}\n", ""},
      {"long-line", std::string(1500000, 'x') + "\nFor-Mode 0,0\n", ""},
      {"header-across-pieces", std::string(4080, '#') + " Velmor 9.0 Velmor-Language File\r\n", ""},
  };
  for (const Case& c : cases) {
    const std::string file = dir.Write(std::string(c.name) + ".vlf", c.text);
    messages.texts.clear();
    if (*c.said) {
      EXPECT_EQ(velmor_load(b, file.c_str()), VELMOR_ERROR_FORMAT) << c.name;
      EXPECT_EQ(velmor_reload(b, file.c_str()), VELMOR_ERROR_FORMAT) << c.name;
      // One message from the refused load and one from the refused reload.
      ASSERT_EQ(messages.texts.size(), 2u) << c.name;
      // rfind with start position 0 can match at the very beginning only, so this tests for a
      // prefix.
      EXPECT_EQ(messages.texts[0].rfind("Not a brain: " + file, 0), 0u) << messages.texts[0];
      EXPECT_NE(messages.texts[0].find(c.said), std::string::npos) << messages.texts[0];
      // A refused file leaves both the facts and the script of the brain in place.
      EXPECT_EQ(Fact(b, "KEPT"), "yes") << c.name;
      EXPECT_EQ(Reply(b, "x"), "hi") << c.name;
    } else {
      // Accepted files are tried with velmor_reload alone, because a velmor_load would replace the
      // brain and drop the fact KEPT.
      EXPECT_EQ(velmor_reload(b, file.c_str()), VELMOR_OK) << c.name;
      EXPECT_EQ(Fact(b, "KEPT"), "yes") << c.name;
      // Goes back to the good script so that each case starts from the same brain, whatever the
      // order of the table.
      ASSERT_EQ(velmor_reload(b, good.c_str()), VELMOR_OK);
    }
  }
}

TEST(BrainApi, PositionSettersSayWhenTheBrainHasNoSuchName) {
  Dir dir;
  Brain b;
  ASSERT_EQ(velmor_load(b, dir.Write("b.vlf", Script({"For-Mode 0,0", "Name-Object {p}",
                                                       "  Response {fired},Just Text,{},{}", "Mode {Quiz}",
                                                       "For-Mode 0,0", "  Response {q},Just Text,{},{}",
                                                       "Procedure {Order}", "Step {drink},{What?}",
                                                       "Step {pay},{Pay?}"}))
                               .c_str()),
            VELMOR_OK);
  EXPECT_EQ(velmor_goto_step(b, "drink"), VELMOR_ERROR_ARGUMENT);  // no procedure is active
  EXPECT_EQ(velmor_start_proc(b, "Nope"), VELMOR_ERROR_ARGUMENT);
  // The procedure is found although the script spells it Order. Reading the name back below gives
  // the script's spelling.
  EXPECT_EQ(velmor_start_proc(b, "order"), VELMOR_OK);
  EXPECT_EQ(velmor_start_proc(b, "Nope"), VELMOR_ERROR_ARGUMENT);  // the active one stays
  EXPECT_EQ(velmor_goto_step(b, "nowhere"), VELMOR_ERROR_ARGUMENT);
  // Checks both refusals at once: neither the unknown procedure nor the unknown step has moved the
  // brain from where it was.
  EXPECT_EQ(Proc(b) + "/" + Step(b), "Order/drink");
  EXPECT_EQ(velmor_goto_step(b, "pay"), VELMOR_OK);
  EXPECT_EQ(Step(b), "pay");
  EXPECT_EQ(velmor_set_mode(b, "Nope"), VELMOR_ERROR_ARGUMENT);
  // A refused mode leaves the current one in force.
  EXPECT_EQ(Mode(b), "Default");
  EXPECT_EQ(velmor_set_mode(b, "Quiz"), VELMOR_OK);
  EXPECT_EQ(Mode(b), "Quiz");
  // The name looked up is the one given by Name-Object. p names the first pattern of the mode
  // Default, and it is found although the brain is now in Quiz.
  EXPECT_EQ(velmor_respond_for(b, "nothing"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_respond_for(b, "p"), VELMOR_OK);
}

}  // namespace
