// The multi-brain interface from the inside: the walk over the model and
// the trace of a scoring pass (with where each object was defined), output
// queued by a real volition tick, callbacks that call back into their own
// handle, and libraries whose names differ only in letter case.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"
#include "velmor/velmor_brain.h"

namespace {

using namespace api_test;

const char* const kSmall[] = {
    "For-Mode 5,3",                          // line 2
    "  Fragment AND,10,0, {hello}, {}, {}",  // 3
    "  Response {Hi},Just Text,{},{}",       // 4
    "  Name-Object {greet}",                 // 5
    "  Threshold 2,9",                       // 6
    "    Response {Again},Just Text,{},{}",  // 7
    "Procedure {Order}",                     // 8
    "Step {drink},{What to drink?}",         // 9
    "For-Step",                              // 10
    "  Fragment AND,0,0, {tea}, {}, {}",     // 11
    "  Response {Tea it is},Just Text,{},{}",  // 12
    "Start-Collection {drinks}",             // 13
    "tea",
    "End-Collection",
};

std::string SmallScript() {
  std::string s = "Velmor 9.0 Velmor-Language File\r\n";
  for (const char* l : kSmall) s += std::string(l) + "\r\n";
  return s;
}

struct Walked {
  velmor_object_kind kind;
  uintptr_t id, owner;
  int index;
  std::string name, file;
  int line;
  std::string type, text;
  int32_t bonus, penalty, hits;
};

int Record(void* user, const velmor_object_info* i) {
  static_cast<std::vector<Walked>*>(user)->push_back(
      {i->kind, i->id, i->owner, i->index, i->name, i->file, i->line, i->type, i->text, i->bonus, i->penalty, i->hits});
  return 0;
}

TEST(BrainApiInside, WalkGivesTheWholeModelOwnersFirstWithWhereItWasDefined) {
  Dir dir;
  Brain b;
  const std::string file = dir.Write("small.vlf", SmallScript());
  ASSERT_EQ(velmor_load(b, file.c_str()), VELMOR_OK);
  Reply(b, "hello");
  std::vector<Walked> w;
  velmor_walk(b, Record, &w);
  struct Expected {
    velmor_object_kind kind;
    int owner;  // index into w of the owner, -1 for the brain
    int index, line;
    const char *name, *type, *text;
  };
  const std::vector<Expected> expected = {
      {VELMOR_OBJECT_MODE, -1, 0, 0, "Default", "", ""},
      {VELMOR_OBJECT_PATTERN, 0, 0, 2, "", "", ""},
      {VELMOR_OBJECT_FRAGMENT, 1, 0, 3, "", "AND", "hello"},
      {VELMOR_OBJECT_RESPONSE, 1, 0, 4, "greet", "Just Text", "Hi"},
      {VELMOR_OBJECT_THRESHOLD, 1, 0, 6, "", "", ""},
      {VELMOR_OBJECT_RESPONSE, 4, 0, 7, "", "Just Text", "Again"},
      {VELMOR_OBJECT_PROCEDURE, -1, 0, 8, "Order", "", ""},
      {VELMOR_OBJECT_STEP, 6, 0, 9, "drink", "", "What to drink?"},
      {VELMOR_OBJECT_STEP_PATTERN, 7, 0, 10, "", "", ""},
      {VELMOR_OBJECT_FRAGMENT, 8, 0, 11, "", "AND", "tea"},
      {VELMOR_OBJECT_RESPONSE, 8, 0, 12, "", "Just Text", "Tea it is"},
      {VELMOR_OBJECT_COLLECTION, -1, 0, 13, "drinks", "", "1"},
  };
  ASSERT_EQ(w.size(), expected.size());
  for (size_t i = 0; i < w.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w[i].kind, expected[i].kind);
    EXPECT_EQ(w[i].owner, expected[i].owner < 0 ? 0 : w[static_cast<size_t>(expected[i].owner)].id);
    EXPECT_EQ(w[i].index, expected[i].index);
    EXPECT_EQ(w[i].line, expected[i].line);
    EXPECT_EQ(w[i].file, expected[i].line ? file : "");  // the mode "Default" is made by the brain
    EXPECT_EQ(w[i].name, expected[i].name);
    EXPECT_EQ(w[i].type, expected[i].type);
    EXPECT_EQ(w[i].text, expected[i].text);
    EXPECT_NE(w[i].id, 0u);
  }
  EXPECT_EQ(w[1].bonus, 5);
  EXPECT_EQ(w[1].penalty, 3);
  EXPECT_EQ(w[1].hits, 1);
  EXPECT_EQ(w[2].bonus, 10);
  EXPECT_EQ(w[4].bonus, 2);
  EXPECT_EQ(w[4].penalty, 9);

  // A non-zero result stops the walk.
  int seen = 0;
  velmor_walk(b, [](void* user, const velmor_object_info*) { return ++*static_cast<int*>(user) == 3 ? 1 : 0; },
              &seen);
  EXPECT_EQ(seen, 3);
}

struct Traced {
  velmor_trace_kind kind;
  uintptr_t object, owner;
  int32_t score;
  int in_order;
  int32_t order;
  std::string name, file;
  int line;
  std::string type, text;
};

void RecordTrace(void* user, const velmor_trace_event* e) {
  static_cast<std::vector<Traced>*>(user)->push_back(
      {e->kind, e->object, e->owner, e->score, e->in_order, e->order, e->name, e->file, e->line, e->type, e->text});
}

TEST(BrainApiInside, TraceFollowsTheRealScoringAndFiring) {
  Dir dir;
  Brain b;
  const std::string file = dir.Write("small.vlf", SmallScript());
  ASSERT_EQ(velmor_load(b, file.c_str()), VELMOR_OK);
  std::vector<Walked> w;
  velmor_walk(b, Record, &w);
  std::vector<Traced> t;
  velmor_set_trace(b, RecordTrace, &t);

  EXPECT_EQ(Reply(b, "hello"), "Hi");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].kind, VELMOR_TRACE_MODE_PASS);
  EXPECT_EQ(t[0].object, w[0].id);
  EXPECT_EQ(t[0].name, "Default");
  EXPECT_EQ(t[1].kind, VELMOR_TRACE_FRAGMENT);
  EXPECT_EQ(t[1].object, w[2].id);
  EXPECT_EQ(t[1].owner, w[1].id);
  EXPECT_EQ(t[1].score, 100);
  EXPECT_EQ(t[1].file, file);
  EXPECT_EQ(t[1].line, 3);
  EXPECT_EQ(t[1].type, "AND");
  EXPECT_EQ(t[1].text, "hello");
  EXPECT_EQ(t[2].kind, VELMOR_TRACE_SCORED);
  EXPECT_EQ(t[2].object, w[1].id);
  EXPECT_EQ(t[2].score, 105);
  EXPECT_EQ(t[2].in_order, 1);
  EXPECT_EQ(t[2].order, 5);
  EXPECT_EQ(t[3].kind, VELMOR_TRACE_FIRED);
  EXPECT_EQ(t[3].object, w[1].id);
  EXPECT_EQ(t[3].line, 2);
  EXPECT_EQ(t[4].kind, VELMOR_TRACE_RESPONSE);
  EXPECT_EQ(t[4].object, w[3].id);
  EXPECT_EQ(t[4].owner, w[1].id);
  EXPECT_EQ(t[4].name, "greet");
  EXPECT_EQ(t[4].text, "Hi");

  // No order: the penalty is applied; the threshold's response answers.
  t.clear();
  EXPECT_EQ(Reply(b, "bye"), "Again");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].score, -100);
  EXPECT_EQ(t[2].score, -103);
  EXPECT_EQ(t[2].in_order, 0);
  EXPECT_EQ(t[2].order, -3);
  EXPECT_EQ(t[4].owner, w[4].id);  // the threshold

  // A procedure: its prompt, the step's pass, the step pattern.
  t.clear();
  velmor_start_proc(b, "Order");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].kind, VELMOR_TRACE_PROMPT);
  EXPECT_EQ(t[0].object, w[7].id);
  EXPECT_EQ(t[0].owner, w[6].id);
  EXPECT_EQ(t[0].text, "What to drink?");
  t.clear();
  Reply(b, "tea");
  std::vector<velmor_trace_kind> kinds;
  for (const Traced& e : t) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<velmor_trace_kind>{VELMOR_TRACE_STEP_PASS, VELMOR_TRACE_FRAGMENT,
                                                    VELMOR_TRACE_SCORED, VELMOR_TRACE_FIRED, VELMOR_TRACE_RESPONSE,
                                                    VELMOR_TRACE_PROMPT}));
  EXPECT_EQ(t[0].name, "drink");
  EXPECT_EQ(t[3].object, w[8].id);
  velmor_halt_proc(b);

  // Do Response For.
  t.clear();
  velmor_respond_for(b, "nothing of that name");
  EXPECT_TRUE(t.empty());
  ASSERT_EQ(velmor_load(b, dir.Write("named.vlf", Script({"For-Mode 0,0", "Name-Object {p}",
                                                           "  Response {direct},Just Text,{},{}"}))
                               .c_str()),
            VELMOR_OK);
  t.clear();
  velmor_respond_for(b, "p");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].kind, VELMOR_TRACE_DIRECT);
  EXPECT_EQ(t[0].name, "p");
  EXPECT_EQ(t[1].kind, VELMOR_TRACE_FIRED);
  EXPECT_EQ(t[2].kind, VELMOR_TRACE_RESPONSE);

  // Without a trace callback nothing is reported.
  velmor_set_trace(b, nullptr, nullptr);
  t.clear();
  Reply(b, "x");
  EXPECT_TRUE(t.empty());
}

// A volition delay of 694E-9 days is about 0.06 s (a day has 86,400 s):
// the first tick, a second after waking, fires it.
const char* const kVolition = "  Fragment Volition,0,0, {694E-9}, {}, {}";

TEST(BrainApiInside, OutputOfARealTickIsTakenWithoutACycle) {
  Dir dir;
  Brain b;
  ASSERT_EQ(velmor_load(b, dir.Write("v.vlf", Script({"For-Mode 0,0", kVolition,
                                                       "  Response {unprompted},Just Text,{},{}"}))
                               .c_str()),
            VELMOR_OK);
  std::vector<Traced> t;
  velmor_set_trace(b, RecordTrace, &t);  // runs on the timer's thread, under the handle's lock
  velmor_wake(b);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (velmor_take_output(b, nullptr, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  velmor_sleep(b);
  char buf[256];
  const size_t n = velmor_take_output(b, buf, sizeof buf);
  ASSERT_GT(n, 0u) << "no tick spoke within 10 s";
  // Every tick said the same; the first text is whole.
  EXPECT_EQ(std::string(buf).substr(0, 10), "unprompted");
  EXPECT_GE(velmor_last_count(b), 1);
  EXPECT_EQ(velmor_take_output(b, buf, sizeof buf), 0u);  // taken: the queue is empty
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0].kind, VELMOR_TRACE_VOLITION);
}

// What a callback does with its own handle, from inside a reply.
struct Reentry {
  velmor_brain* b = nullptr;
  std::string other_file;
  std::vector<std::string> seen;
  std::string fact_seen;
};

void AnswerInside(void* user, const char* text) {
  auto* r = static_cast<Reentry*>(user);
  r->seen.emplace_back(text);
  const std::string t = text;
  if (t == "first") {
    r->fact_seen = Fact(r->b, "F");
    char buf[64];
    velmor_reply(r->b, "second", buf, sizeof buf);  // a nested cycle on the same brain
  } else if (t == "load") {
    // Replaces the brain that is speaking; it lives until the reply returns.
    EXPECT_EQ(velmor_load(r->b, r->other_file.c_str()), VELMOR_OK);
  }
}

TEST(BrainApiInside, CallbacksCallBackIntoTheirOwnHandle) {
  Dir dir;
  Brain b;
  Reentry r;
  r.b = b;
  r.other_file = dir.Write("other.vlf", Script({"For-Mode 0,0", "  Response {other brain},Just Text,{},{}"}));
  ASSERT_EQ(velmor_load(b, dir.Write("r.vlf", Script({"Fact {F} = {v}", "For-Mode 0,0",
                                                       "  Fragment AND,0,0, {one}, {}, {}",
                                                       "  Response {first},Just Text,{},{}",
                                                       "For-Mode 0,0", "  Fragment AND,0,0, {second}, {}, {}",
                                                       "  Response {nested},Just Text,{},{}",
                                                       "For-Mode 0,0", "  Fragment AND,0,0, {swap}, {}, {}",
                                                       "  Response {load},Just Text,{},{}"}))
                               .c_str()),
            VELMOR_OK);
  velmor_set_output(b, AnswerInside, &r);
  EXPECT_EQ(Reply(b, "one"), "");
  EXPECT_EQ(r.fact_seen, "v");
  EXPECT_EQ(r.seen, (std::vector<std::string>{"first", "nested"}));
  r.seen.clear();
  Reply(b, "swap");
  EXPECT_EQ(r.seen, (std::vector<std::string>{"load"}));
  r.seen.clear();
  EXPECT_EQ(Reply(b, "swap"), "");  // the callback stays with the handle
  EXPECT_EQ(r.seen, (std::vector<std::string>{"other brain"}));
  EXPECT_EQ(Fact(b, "F"), "#");
}

// A callback that frees its own handle: the handle goes when the call (or
// tick) it runs in has returned, and says nothing more.
struct FreeInside {
  velmor_brain* b = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};  // set after the callback's last use of this
  static void On(void* user, const char*) {
    auto* f = static_cast<FreeInside*>(user);
    velmor_brain* b = f->b;
    if (f->calls.fetch_add(1) == 0) velmor_free(b);
    f->done = true;
  }
};

TEST(BrainApiInside, ACallbackMayFreeItsOwnHandle) {
  Dir dir;
  const std::string talk = dir.Write("t.vlf", Script({"For-Mode 0,0", "  Response {one},Just Text,{},{}",
                                                       "  Response {one},Just Text,{},{}"}));
  FreeInside from_reply;
  from_reply.b = velmor_new();
  ASSERT_EQ(velmor_load(from_reply.b, talk.c_str()), VELMOR_OK);
  velmor_set_output(from_reply.b, FreeInside::On, &from_reply);
  char buf[16];
  EXPECT_EQ(velmor_reply(from_reply.b, "x", buf, sizeof buf), 0u);  // the handle is gone now
  EXPECT_EQ(from_reply.calls, 1);

  FreeInside from_tick;
  from_tick.b = velmor_new();
  ASSERT_EQ(velmor_load(from_tick.b, dir.Write("v.vlf", Script({"For-Mode 0,0", kVolition,
                                                                 "  Response {tick},Just Text,{},{}"}))
                                         .c_str()),
            VELMOR_OK);
  velmor_set_output(from_tick.b, FreeInside::On, &from_tick);
  velmor_wake(from_tick.b);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!from_tick.done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(from_tick.calls, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a second tick would speak now
  EXPECT_EQ(from_tick.calls, 1);
}

// The cache of loaded libraries keys on the exact file name: CasePlug and
// caseplug are two files here, each with its own answer.
TEST(BrainApiInside, LibrariesWhoseNamesDifferOnlyInCaseAreTwoLibraries) {
  const std::string upper = VELMOR_CASE_PLUGIN_UPPER, lower = VELMOR_CASE_PLUGIN_LOWER;
  ASSERT_NE(upper, lower);
  Dir dir;
  Brain b;
  ASSERT_EQ(velmor_load(b, dir.Write("plug.vlf",
                                     Script({"For-Mode 0,0", "  Fragment External,0,0, {" + upper + "}, {Which}, {}",
                                             "  Response {upper scored},Just Text,{},{}", "For-Mode 0,0",
                                             "  Fragment External,0,0, {" + lower + "}, {Which}, {}",
                                             "  Response {lower scored},Just Text,{},{}", "For-Mode 0,0",
                                             "  Fragment CUSTOM,1000,0, {upper}, {}, {}",
                                             "  Response {},Task List,{},{}",
                                             "  Task {},CallDLL,{" + upper + "},{WhichText}", "For-Mode 0,0",
                                             "  Fragment CUSTOM,1000,0, {lower}, {}, {}",
                                             "  Response {},Task List,{},{}",
                                             "  Task {},CallDLL,{" + lower + "},{WhichText}"}))
                               .c_str()),
            VELMOR_OK);
  // Both External fragments run in one pass: upper's library scores 100,
  // lower's 200, so the second pattern wins only if it reached its own file.
  EXPECT_EQ(Reply(b, "x"), "lower scored");
  Reply(b, "upper");
  EXPECT_EQ(Fact(b, "WhichText"), "upper");
  Reply(b, "lower");
  EXPECT_EQ(Fact(b, "WhichText"), "lower");
}

}  // namespace
