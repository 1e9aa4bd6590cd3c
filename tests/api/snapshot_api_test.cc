// velmor_snapshot_save and velmor_snapshot_load as a host calls them: a
// brain restored into another handle goes on as the original does (in the
// middle of a procedure, with its call stack, hit counts and random
// choices), a restored brain that was awake speaks by itself again without
// being woken, its Initialize clauses do not run twice, and every failure
// has its status and leaves the brain as it was; velmor_evict frees a brain
// without ending its conversation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmor/velmor_brain.h"

namespace {

// Writes scripts into a temporary folder, loads them into a brain, saves a snapshot and restores
// it into a second handle, then compares what the brains say. Reply and Get turn the buffer calls
// into strings, and Handle frees its brain at the end of the scope. Where a test listens for what
// a restored brain says by itself, the callback is set before the snapshot is loaded, so that
// nothing spoken during the load is missed. Greetings are taken from the queue before the first
// question, or they would be joined to its reply.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/velmor-snapshot-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the line ends as given.
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }

 private:
  std::string path_;
};

// Owns one brain and converts to the plain pointer the C functions take. It must not be copied,
// since both copies would free the same brain.
struct Handle {
  velmor_brain* b = velmor_new();
  ~Handle() { velmor_free(b); }
  operator velmor_brain*() const { return b; }
};

std::string Reply(velmor_brain* b, const std::string& input) {
  std::string buf(8192, '\0');
  const size_t n = velmor_reply(b, input.c_str(), buf.data(), buf.size());
  // n is the full length of the reply and may exceed the buffer. A reply of 5 bytes keeps 5, one
  // of 9000 keeps 8191, with the last byte left for the NUL.
  buf.resize(std::min(n, buf.size() - 1));
  // An empty output text (a response without text) still brings its two
  // blanks to the joined reply; the tests compare what is said.
  while (!buf.empty() && buf.back() == ' ') buf.pop_back();
  return buf;
}

template <class Getter>
std::string Get(Getter getter) {
  char buf[512];
  getter(buf, sizeof buf);
  return buf;
}

// A brain with a procedure that calls another, a threshold, random replies
// and an Initialize clause.
const char* const kScript =
    "Velmor 9.0 Velmor-Language File\r\n"
    "For-Mode 0,0\r\n"
    "  Response {one},Just Text,{},{}\r\n"
    "  Response {two},Just Text,{},{}\r\n"
    "  Response {three},Just Text,{},{}\r\n"
    "For-Mode 0,0\r\n"
    "  Fragment Initialize,0,0, {}, {}, {}\r\n"
    "  Response {Hello at start.},Just Text,{},{}\r\n"
    "For-Mode 0,0\r\n"
    "  Fragment AND,0,0, {again}, {}, {}\r\n"
    "  Response {first time},Just Text,{},{}\r\n"
    "  Threshold 2,1000\r\n"
    "    Response {once more},Just Text,{},{}\r\n"
    "For-Mode 0,0\r\n"
    "  Fragment AND,0,0, {order}, {}, {}\r\n"
    "  Response {},Start Proc,{Order},{}\r\n"
    "Procedure {Order}\r\n"
    "Step {drink},{Which drink?}\r\n"
    "  For-Step\r\n"
    "    Response {},Task List,{},{}\r\n"
    "      Task {},Assignment,{DRINK},{^Input{0}}\r\n"
    "      Task {},Goto Step,{food},{}\r\n"
    "  For-Step\r\n"
    "    Fragment AND,0,0, {menu}, {}, {}\r\n"
    "    Response {},Call Proc,{Menu},{}\r\n"
    "Step {food},{Which food, after ^Fact{DRINK}?}\r\n"
    "  For-Step\r\n"
    "    Response {Done.},Halt Proc,{},{}\r\n"
    "Procedure {Menu}\r\n"
    "Step {show},{The menu. Say back.}\r\n"
    "  For-Step\r\n"
    "    Response {},Proc Return,{},{}\r\n";

// Saves in the middle of a called procedure and then puts the same inputs to both brains. The
// original is the yardstick, so the random replies need no fixed expected text.
TEST(SnapshotApi, ARestoredBrainGoesOnAsTheOriginal) {
  TempDir dir;
  const std::string script = dir.Write("brain.vlf", kScript);
  Handle original;
  ASSERT_EQ(velmor_load(original, script.c_str()), VELMOR_OK);
  char greeting[64];
  velmor_take_output(original, greeting, sizeof greeting);
  EXPECT_STREQ(greeting, "Hello at start.");
  // This use counts towards the threshold of the clause, so the "again" after the restore shows
  // whether the hit count came along.
  EXPECT_EQ(Reply(original, "again"), "first time");
  EXPECT_EQ(Reply(original, "order"), "Which drink?");
  EXPECT_EQ(Reply(original, "menu"), "The menu. Say back.");  // called: the call stack holds Order/drink
  const std::string snap = dir.File("s.vlsnap");
  ASSERT_EQ(velmor_snapshot_save(original, snap.c_str()), VELMOR_OK);

  Handle restored;
  std::vector<std::string> said;
  velmor_set_output(restored, [](void* user, const char* text) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
  }, &said);
  ASSERT_EQ(velmor_snapshot_load(restored, snap.c_str()), VELMOR_OK);
  EXPECT_TRUE(said.empty());  // no Initialize clause again, nothing queued spoken
  // With the callback still set, Reply would find an empty buffer and the comparisons below would
  // fail.
  velmor_set_output(restored, nullptr, nullptr);
  EXPECT_EQ(Get([&](char* b, size_t n) { return velmor_get_proc(restored, b, n); }), "Menu");
  // "back" returns from Menu to the drink step, which needs the saved call stack. "coffee" is
  // stored in DRINK and leads to the food step, "toast" ends the procedure, and "again" tests the
  // hit count. The six "hm" inputs draw random replies, and that many make agreement by luck
  // unlikely.
  for (const char* input : {"back", "coffee", "toast", "again", "hm", "hm", "hm", "hm", "hm", "hm"})
    EXPECT_EQ(Reply(restored, input), Reply(original, input)) << input;
}

TEST(SnapshotApi, AnAwakeBrainSpeaksAgainWithoutBeingWoken) {
  TempDir dir;
  const std::string script = dir.Write(
      "v.vlf",
      "Velmor 9.0 Velmor-Language File\r\n"
      "For-Mode 0,0\r\n"
      "  Fragment Volition,0,0, {1E-6}, {}, {}\r\n"
      "  Response {Anyone there?},Just Text,{},{}\r\n");
  const std::string snap = dir.File("v.vlsnap");
  {
    // The inner scope frees the first brain before the restore, so the text heard later cannot be
    // its own. It is saved while awake, with no sleep before.
    Handle awake;
    ASSERT_EQ(velmor_load(awake, script.c_str()), VELMOR_OK);
    velmor_wake(awake);
    ASSERT_EQ(velmor_snapshot_save(awake, snap.c_str()), VELMOR_OK);
  }
  // The brain speaks while the test thread sleeps, so callback and test run on different threads
  // and share the vector under the mutex.
  struct Heard {
    std::mutex m;
    std::vector<std::string> texts;
  } heard;
  // Declared after heard and so destroyed before it: the brain is gone before the mutex and vector
  // its callback uses.
  Handle restored;
  velmor_set_output(restored, [](void* user, const char* text) {
    auto* h = static_cast<Heard*>(user);
    std::lock_guard<std::mutex> lock(h->m);
    h->texts.push_back(text);
  }, &heard);
  ASSERT_EQ(velmor_snapshot_load(restored, snap.c_str()), VELMOR_OK);
  // Ten seconds are the limit, not the usual wait; the loop ends with the first text.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      // The lock sits in a block of its own, so it is released before the sleep and the callback
      // can get in.
      std::lock_guard<std::mutex> lock(heard.m);
      if (!heard.texts.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::lock_guard<std::mutex> lock(heard.m);
  ASSERT_FALSE(heard.texts.empty());
  EXPECT_EQ(heard.texts[0], "Anyone there?");
}

TEST(SnapshotApi, FailuresHaveTheirStatusAndLeaveTheBrainAsItWas) {
  TempDir dir;
  const std::string script = dir.Write("brain.vlf", kScript);
  Handle b;
  ASSERT_EQ(velmor_load(b, script.c_str()), VELMOR_OK);
  // A snapshot of b as it is now, with a line in its script that the
  // reader refuses (the script's length mended to match).
  std::string damaged;
  ASSERT_EQ(velmor_snapshot_text(b, [](void* user, const char* t) { *static_cast<std::string*>(user) = t; },
                                 &damaged),
            VELMOR_OK);
  const size_t at = damaged.find("\nscript ");
  ASSERT_NE(at, std::string::npos);
  const size_t eol = damaged.find('\n', at + 1);
  const std::string orphan = "Step {x},{no procedure above}\r\n";
  const size_t length = std::stoul(damaged.substr(at + 8, eol - at - 8)) + orphan.size();
  damaged = damaged.substr(0, at + 8) + std::to_string(length) + "\n" + orphan + damaged.substr(eol + 1);
  velmor_set_fact(b, "KEEP", "yes");
  char greeting[64];
  velmor_take_output(b, greeting, sizeof greeting);
  std::vector<std::string> messages;
  velmor_set_message_handler(b, [](void* user, const char* text) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
  }, &messages);

  EXPECT_EQ(velmor_snapshot_save(nullptr, dir.File("x").c_str()), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_snapshot_load(nullptr, dir.File("x").c_str()), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_snapshot_save(b, nullptr), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_snapshot_load(b, ""), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_snapshot_save(b, dir.File("no/such/folder.vlsnap").c_str()), VELMOR_ERROR_WRITE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Could not write file: " + dir.File("no/such/folder.vlsnap"));

  const struct {
    const char* name;
    std::string path;
    velmor_status status;
  } cases[] = {
      {"missing", dir.File("missing.vlsnap"), VELMOR_ERROR_FILE},
      {"a folder", dir.File(""), VELMOR_ERROR_FILE},
      {"a script", script, VELMOR_ERROR_FORMAT},
      {"empty", dir.Write("empty.vlsnap", ""), VELMOR_ERROR_FORMAT},
      {"cut short", dir.Write("cut.vlsnap", "Velmor-Snapshot 1\nbrain MyBrain 0 0 -1 0 45000 0\n"),
       VELMOR_ERROR_FORMAT},
      // All or nothing: a brain that would read only in part is refused.
      {"a script line in error", dir.Write("damaged.vlsnap", damaged), VELMOR_ERROR_SCRIPT},
      {"of a later format", dir.Write("later.vlsnap", "Velmor-Snapshot 3\nwhat it holds we cannot tell\n"),
       VELMOR_ERROR_VERSION},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmor_snapshot_load(b, c.path.c_str()), c.status) << c.name;
    EXPECT_EQ(Get([&](char* buf, size_t n) { return velmor_get_fact(b, "KEEP", buf, n); }), "yes") << c.name;
  }
  EXPECT_EQ(Reply(b, "again"), "first time");
}

// The snapshot held in memory is the file's content and restores as the
// file does; a text that is no snapshot is refused with the file's status.
TEST(SnapshotApi, TheTextIsTheFileAndRestoresAsItDoes) {
  TempDir dir;
  const std::string script = dir.Write("brain.vlf", kScript);
  Handle original;
  ASSERT_EQ(velmor_load(original, script.c_str()), VELMOR_OK);
  EXPECT_EQ(Reply(original, "again"), "Hello at start.  first time");
  EXPECT_EQ(Reply(original, "order"), "Which drink?");
  const std::string snap = dir.File("s.vlsnap");
  ASSERT_EQ(velmor_snapshot_save(original, snap.c_str()), VELMOR_OK);
  std::ifstream in(snap, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string text;
  auto keep = [](void* user, const char* t) { *static_cast<std::string*>(user) = t; };
  ASSERT_EQ(velmor_snapshot_text(original, keep, &text), VELMOR_OK);
  EXPECT_EQ(text, file);
  EXPECT_EQ(velmor_snapshot_text(nullptr, keep, &text), VELMOR_ERROR_ARGUMENT);

  Handle restored;
  ASSERT_EQ(velmor_snapshot_load_text(restored, text.c_str(), "record"), VELMOR_OK);
  for (const char* input : {"coffee", "toast", "again", "hm", "hm", "hm"})
    EXPECT_EQ(Reply(restored, input), Reply(original, input)) << input;

  velmor_set_fact(restored, "KEEP", "yes");
  EXPECT_EQ(velmor_snapshot_load_text(restored, text.substr(0, text.size() - 3).c_str(), "cut"), VELMOR_ERROR_FORMAT);
  EXPECT_EQ(velmor_snapshot_load_text(restored, kScript, "script"), VELMOR_ERROR_FORMAT);
  EXPECT_EQ(velmor_snapshot_load_text(restored, "", "empty"), VELMOR_ERROR_FORMAT);
  EXPECT_EQ(Get([&](char* buf, size_t size) { return velmor_get_fact(restored, "KEEP", buf, size); }), "yes");
}

// velmor_free ends the conversation (its Finalize clauses speak);
// velmor_evict only takes the brain out of memory, after a snapshot.
TEST(SnapshotApi, EvictFreesWithoutEndingTheConversation) {
  TempDir dir;
  const std::string script = dir.Write(
      "f.vlf",
      "Velmor 9.0 Velmor-Language File\r\n"
      "For-Mode 0,0\r\n"
      "  Fragment Finalize,0,0, {}, {}, {}\r\n"
      "  Response {Goodbye.},Just Text,{},{}\r\n");
  // The round with velmor_free shows that the Finalize clause does speak in this setup; without
  // it, the silence after velmor_evict would prove nothing.
  for (const bool evict : {false, true}) {
    std::vector<std::string> said;
    // A plain pointer, because the loop releases the brain itself and a Handle would free it a
    // second time.
    velmor_brain* b = velmor_new();
    ASSERT_EQ(velmor_load(b, script.c_str()), VELMOR_OK);
    velmor_set_output(b, [](void* user, const char* text) {
      static_cast<std::vector<std::string>*>(user)->push_back(text);
    }, &said);
    if (evict) velmor_evict(b);
    else velmor_free(b);
    EXPECT_EQ(said, evict ? std::vector<std::string>{} : std::vector<std::string>{"Goodbye."}) << evict;
  }
  velmor_evict(nullptr);  // nothing happens
}

}  // namespace
