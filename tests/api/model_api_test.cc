// Shared models through the C interface: loading one, its identity,
// conversations over it, what stays each conversation's own, references,
// and reloads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api_support.h"

namespace {

using api_test::Collected;
using api_test::Dir;
using api_test::Reply;

// The clause without a Fragment is the fallback, so "Sorry?" means that nothing else matched.
// "teach" creates a pattern at run time that answers "ping" with "pong!", which lets a test see
// whether a conversation has learnt it. The Initialize clause speaks as soon as a conversation
// begins.
const std::string kBrain = api_test::Script({
    "Fact {NAME} = {nobody}",
    "For-Mode 0,0",
    "  Response {Sorry?},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment EXTRACT,300,100, {my name is ^Extr{NAME}}, {}, {}",
    "  Response {Hello, ^Fact{NAME}!},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {teach}, {}, {}",
    "  Response {learnt},Task List,{},{}",
    "    Task {ping pong},Create AutoPattern,{10},{pong!}",
    "For-Mode 0,0",
    "  Fragment Initialize,0,0, {}, {}, {}",
    "  Response {Hi there.},Just Text,{},{}",
});

// A model freed with the test.
struct Model {
  // Members are initialized in the order they are declared. Placed after m, this default would be
  // written after the load and wipe out its result.
  velmor_status status = VELMOR_ERROR_ARGUMENT;  // first: set by the load below
  velmor_model* m = nullptr;
  // The diagnostic callback and the user pointer are passed on as given, so user must be of the
  // type that fn casts it to. After a failed load m is null and status tells why.
  explicit Model(const std::string& path, velmor_diagnostic_fn fn = nullptr, void* user = nullptr)
      : m(velmor_model_load(path.c_str(), fn, nullptr, user, &status)) {}
  // This gives up only the reference taken by the load. Conversations hold their own, so they may
  // outlive this object.
  ~Model() { velmor_model_release(m); }
};

// An identity is 32 characters long, so 64 bytes hold it with its terminator.
std::string Identity(velmor_model* m) {
  char buf[64];
  velmor_model_identity(m, buf, sizeof buf);
  return buf;
}

// Fetches output that is waiting, such as the greeting of the Initialize clause. Tests also call
// it on a new conversation and drop the result, so that the greeting is out of the way before the
// first Reply.
std::string Taken(velmor_brain* b) {
  char buf[4096];
  velmor_take_output(b, buf, sizeof buf);
  return buf;
}

TEST(ModelApi, ConversationsAnswerAsBrainsReadFromTheScript) {
  Dir dir;
  const std::string path = dir.Write("brain.vlf", kBrain);
  Model model(path);
  ASSERT_NE(model.m, nullptr);
  EXPECT_EQ(model.status, VELMOR_OK);

  api_test::Brain own;
  // Both brains get the same seed, and before their load, because the load already runs the
  // Initialize clause.
  velmor_seed(own, 5);
  ASSERT_EQ(velmor_load(own, path.c_str()), VELMOR_OK);
  api_test::Brain talk;
  velmor_seed(talk, 5);
  ASSERT_EQ(velmor_load_model(talk, model.m), VELMOR_OK);
  // The Initialize clause spoke in both.
  EXPECT_EQ(Taken(own), "Hi there.");
  EXPECT_EQ(Taken(talk), "Hi there.");
  // The order matters: "teach" must come before "ping" for the ping to reach the learnt pattern.
  // Each input goes to both brains, so their states stay in step.
  for (const char* input : {"my name is Ann", "hello", "teach", "ping", "what"})
    EXPECT_EQ(Reply(talk, input), Reply(own, input)) << input;
  // The identity names the bytes: the brain read from the same file has it too.
  char a[64], b[64];
  velmor_brain_identity(own, a, sizeof a);
  velmor_brain_identity(talk, b, sizeof b);
  EXPECT_EQ(std::string(a), std::string(b));
  EXPECT_EQ(std::string(a), Identity(model.m));
  // The length also shows that the comparisons above did not merely match two empty strings.
  EXPECT_EQ(std::string(a).size(), 32u);
}

TEST(ModelApi, WhatAConversationLearnsOrSetsIsItsOwn) {
  Dir dir;
  Model model(dir.Write("brain.vlf", kBrain));
  velmor_brain* ann = velmor_new_conversation(model.m);
  velmor_brain* bob = velmor_new_conversation(model.m);
  ASSERT_TRUE(ann && bob);
  EXPECT_EQ(Taken(ann), "Hi there.");
  Taken(bob);
  EXPECT_EQ(Reply(ann, "my name is Ann"), "Hello, Ann!");
  EXPECT_EQ(Reply(ann, "teach"), "learnt");
  EXPECT_EQ(Reply(ann, "ping"), "pong!");
  // The pattern and the name went into ann alone, so bob still gets the fallback here and the
  // script's own value of NAME below.
  EXPECT_EQ(Reply(bob, "ping"), "Sorry?");
  EXPECT_EQ(api_test::Fact(bob, "NAME"), "nobody");
  // A conversation begun now starts from the model, not from ann.
  velmor_brain* cal = velmor_new_conversation(model.m);
  Taken(cal);
  EXPECT_EQ(Reply(cal, "ping"), "Sorry?");
  velmor_free(ann);
  velmor_free(bob);
  velmor_free(cal);
}

TEST(ModelApi, AModelLivesAsLongAsAConversationOverIt) {
  Dir dir;
  velmor_status status;
  velmor_model* model = velmor_model_load(dir.Write("brain.vlf", kBrain).c_str(), nullptr, nullptr, nullptr, &status);
  ASSERT_NE(model, nullptr);
  velmor_brain* b = velmor_new_conversation(model);
  Taken(b);
  // The references count as follows: the load holds one, the conversation a second, and this
  // retain a third. The two releases leave the conversation's, and velmor_free drops that one.
  EXPECT_EQ(velmor_model_retain(model), model);
  velmor_model_release(model);
  velmor_model_release(model);  // the host holds none now; the conversation does
  EXPECT_EQ(Reply(b, "my name is Zed"), "Hello, Zed!");
  velmor_free(b);  // and the last reference goes with it
  // Null is accepted by both calls: the release has nothing to do and the retain hands null back.
  velmor_model_release(nullptr);
  EXPECT_EQ(velmor_model_retain(nullptr), nullptr);
}

TEST(ModelApi, LoadStatusesAndDiagnostics) {
  Dir dir;
  velmor_status status = VELMOR_OK;
  Collected messages;
  // This passes the message handler, the third argument, in place of the diagnostic callback. Both
  // share the one user pointer, so it has to suit whichever of them is given.
  EXPECT_EQ(velmor_model_load((dir.Path() + "/missing.vlf").c_str(), nullptr, Collected::On, &messages, &status),
            nullptr);
  EXPECT_EQ(status, VELMOR_ERROR_FILE);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "Could not open file: " + dir.Path() + "/missing.vlf");

  struct Seen {
    std::vector<std::string> lines;
    static void On(void* user, const velmor_diagnostic* d) {
      static_cast<Seen*>(user)->lines.push_back(std::string(d->message) + " @" + std::to_string(d->line));
    }
  } seen;
  Model bad(dir.Write("bad.vlf", api_test::Script({"Response {x},Just Text,{},{}"})), Seen::On, &seen);
  ASSERT_NE(bad.m, nullptr);
  EXPECT_EQ(bad.status, VELMOR_ERROR_SCRIPT);
  EXPECT_EQ(seen.lines, std::vector<std::string>{"Mode Error In Line 2 @2"});
  // Loading needs both a brain and a model. With either one null the status is an argument error,
  // and velmor_new_conversation, which has no status, returns null.
  EXPECT_EQ(velmor_load_model(nullptr, bad.m), VELMOR_ERROR_ARGUMENT);
  api_test::Brain b;
  EXPECT_EQ(velmor_load_model(b, nullptr), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_new_conversation(nullptr), nullptr);
}

TEST(ModelApi, IdentityFollowsTheBytesReadIncludesCounted) {
  Dir dir;
  const std::string part = dir.Write("part.vlf", api_test::Script({"For-Mode 0,0", "  Response {part},Just Text,{},{}"}));
  const std::string main = dir.Write("main.vlf", api_test::Script({"Include {" + part + "}"}));
  Model first(main);
  Model again(main);
  EXPECT_EQ(Identity(first.m), Identity(again.m));
  // Only the included file changes and main.vlf keeps its bytes, so a different identity proves
  // that includes are counted. The model in first keeps the identity of what it read.
  dir.Write("part.vlf", api_test::Script({"For-Mode 0,0", "  Response {part 2},Just Text,{},{}"}));
  Model edited(main);
  EXPECT_NE(Identity(first.m), Identity(edited.m));
}

TEST(ModelApi, ReloadGivesNewConversationsTheNewVersionAndMovesThisOne) {
  Dir dir;
  const std::string path = dir.Write("brain.vlf", kBrain);
  Model model(path);
  // Both conversations must begin before the script is rewritten, so that one can move to the new
  // version while the other stays behind.
  velmor_brain* before = velmor_new_conversation(model.m);
  velmor_brain* moved = velmor_new_conversation(model.m);
  Taken(before);
  Taken(moved);
  EXPECT_EQ(Reply(moved, "my name is Ann"), "Hello, Ann!");
  dir.Write("brain.vlf", api_test::Script({"For-Mode 0,0", "  Response {Edited, ^Fact{NAME}.},Just Text,{},{}"}));
  // The reload is asked of one conversation but reaches the shared model too: the caller moves
  // over at once, later conversations start from the new version, and those already running are
  // left alone.
  ASSERT_EQ(velmor_reload(moved, path.c_str()), VELMOR_OK);
  EXPECT_EQ(Reply(moved, "x"), "Edited, Ann.");    // moved over, its facts kept
  EXPECT_EQ(Reply(before, "x"), "Sorry?");         // still on the version it began with
  velmor_brain* after = velmor_new_conversation(model.m);
  // The edited script sets no NAME, and an unset fact is printed as "#". The moved conversation
  // said "Ann" because it brought its facts along.
  EXPECT_EQ(Reply(after, "x"), "Edited, #.");  // new conversations get the new version, its facts
  velmor_free(before);
  velmor_free(moved);
  velmor_free(after);

  dir.Write("brain.vlf", kBrain);
  // The model reads again from the path it was loaded from, so no path is passed. Here no
  // conversation is involved.
  EXPECT_EQ(velmor_model_reload(model.m), VELMOR_OK);
  velmor_brain* back = velmor_new_conversation(model.m);
  EXPECT_EQ(Taken(back), "Hi there.");
  EXPECT_EQ(Reply(back, "x"), "Sorry?");
  velmor_free(back);
  // With the file gone the reload has nothing to read and reports a file error.
  std::filesystem::remove(path);
  EXPECT_EQ(velmor_model_reload(model.m), VELMOR_ERROR_FILE);
}

// Conversations over one model on many threads at once (the test suite's
// ThreadSanitizer run reads this one too).
TEST(ModelApi, ConversationsOnManyThreadsAtOnce) {
  Dir dir;
  Model model(dir.Write("brain.vlf", kBrain));
  std::vector<std::thread> threads;
  // One counter for each thread, so that the threads write to separate elements and need no lock.
  std::vector<int> wrong(8, 0);
  // The thread number is captured by value because the loop goes on changing t. The model and the
  // counters are captured by reference, which holds because the threads are joined before they go
  // out of scope.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      velmor_brain* b = velmor_new_conversation(model.m);
      Taken(b);
      const std::string name = "T" + std::to_string(t);
      for (int i = 0; i < 50; ++i) {
        // Each thread uses a name of its own, so a fact that leaked from another conversation
        // would show up as a wrong greeting.
        if (Reply(b, ("my name is " + name).c_str()) != "Hello, " + name + "!") ++wrong[static_cast<size_t>(t)];
        // The conversation is taught once, at turn 10, and turns 11 to 49 then check the learnt
        // answer 39 times.
        if (i == 10) Reply(b, "teach");
        if (i > 10 && Reply(b, "ping") != "pong!") ++wrong[static_cast<size_t>(t)];
      }
      velmor_free(b);
    });
  // The counters may be read only after the joins.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace

namespace {

// The callback copies the text while the call runs. If it is not called, the result is an empty
// string.
std::string Record(velmor_brain* b) {
  std::string out;
  velmor_snapshot_text(b, [](void* user, const char* text) { *static_cast<std::string*>(user) = text; }, &out);
  return out;
}

TEST(ModelRecords, ARecordHoldsTheConversationNotTheBrainAndRestoresExactly) {
  Dir dir;
  Model model(dir.Write("brain.vlf", kBrain));
  velmor_brain* b = velmor_new_conversation(model.m);
  velmor_seed(b, 3);
  Taken(b);
  Reply(b, "my name is Ann");
  Reply(b, "teach");
  const std::string record = Record(b);
  // The number in the first line tells the two kinds of record apart: 2 is a conversation over a
  // model, 1 is a whole brain with its script.
  EXPECT_EQ(record.rfind("Velmor-Snapshot 2\n", 0), 0u);
  EXPECT_EQ(record.find("Hello, ^Fact{NAME}!"), std::string::npos);  // the model's texts stay in the model
  // The search is for capitals because the learnt pattern is recorded in upper case, although the
  // script writes "ping pong".
  EXPECT_NE(record.find("PING"), std::string::npos);                   // what it learnt is its own

  // The handle starts without any model; the restore gives it both the model and the conversation.
  velmor_brain* back = velmor_new();
  ASSERT_EQ(velmor_model_restore(back, model.m, record.data(), record.size()), VELMOR_OK);
  // This must come before the replies below, which change the state of both conversations.
  EXPECT_EQ(Record(back), record);
  for (const char* input : {"ping", "what is my name", "teach", "ping"}) EXPECT_EQ(Reply(back, input), Reply(b, input)) << input;
  // velmor_snapshot_load_text restores over the model the handle converses over.
  velmor_brain* again = velmor_new_conversation(model.m);
  // A new record is needed, since b has gone on talking after the first one was taken.
  const std::string now = Record(b);
  // This call takes no model, so the handle must already converse over the right one.
  ASSERT_EQ(velmor_snapshot_load_text(again, now.c_str(), "test"), VELMOR_OK);
  EXPECT_EQ(Reply(again, "ping"), Reply(b, "ping"));
  velmor_free(b);
  velmor_free(back);
  velmor_free(again);
}

TEST(ModelRecords, RefusedRecordsLeaveTheHandleAsItWas) {
  Dir dir;
  Model model(dir.Write("brain.vlf", kBrain));
  Model other(dir.Write("other.vlf", api_test::Script({"For-Mode 0,0", "  Response {other},Just Text,{},{}"})));
  velmor_brain* b = velmor_new_conversation(model.m);
  Taken(b);
  Reply(b, "my name is Ann");
  const std::string record = Record(b);
  velmor_brain* target = velmor_new_conversation(model.m);
  Taken(target);
  Reply(target, "my name is Zoe");
  // The restores through this helper go to the same target, so the check for "Zoe" at the end
  // covers all of their refusals together.
  auto restore = [&](const std::string& text, velmor_model* over) {
    return velmor_model_restore(target, over, text.data(), text.size());
  };
  EXPECT_EQ(restore(record, other.m), VELMOR_ERROR_OTHER_BRAIN);
  // The cut record still has its valid first line, so it counts as corrupt and not as a wrong
  // format.
  EXPECT_EQ(restore(record.substr(0, record.size() / 2), model.m), VELMOR_ERROR_CORRUPT);
  std::string changed = record;
  // One letter changes, "Ann" to "Bnn", and the length stays the same, so a check of the size
  // alone would not notice it.
  changed[changed.find("Ann")] = 'B';
  EXPECT_EQ(restore(changed, model.m), VELMOR_ERROR_CORRUPT);
  // A known heading with an unknown number is a version error. Text without the heading, the empty
  // text included, is a format error.
  EXPECT_EQ(restore("Velmor-Snapshot 9\nwhatever\n", model.m), VELMOR_ERROR_VERSION);
  EXPECT_EQ(restore("not a snapshot", model.m), VELMOR_ERROR_FORMAT);
  EXPECT_EQ(restore("", model.m), VELMOR_ERROR_FORMAT);
  EXPECT_EQ(velmor_model_restore(target, nullptr, record.data(), record.size()), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(api_test::Fact(target, "NAME"), "Zoe");  // untouched by every refusal
  // A brain read with velmor_load has no shared model to restore one over.
  api_test::Brain own;
  EXPECT_EQ(velmor_snapshot_load_text(own, record.c_str(), "x"), VELMOR_ERROR_OTHER_BRAIN);
  velmor_free(b);
  velmor_free(target);
}

TEST(ModelRecords, ARecordOverAnEditedScriptMovesOverAndSaysWhatIsGone) {
  Dir dir;
  const std::string path = dir.Write("brain.vlf", kBrain);
  Model model(path);
  velmor_brain* b = velmor_new_conversation(model.m);
  Taken(b);
  Reply(b, "my name is Ann");
  Reply(b, "teach");
  const std::string record = Record(b);
  // The record is plain text held by the test, so the conversation it came from may be freed
  // before the reload.
  velmor_free(b);
  dir.Write("brain.vlf", api_test::Script({"For-Mode 0,0", "  Response {Edited, ^Fact{NAME}.},Just Text,{},{}"}));
  // The model object stays the same and only its version changes. That is why the record is moved
  // over here, while one from an unrelated script is refused as another brain's.
  ASSERT_EQ(velmor_model_reload(model.m), VELMOR_OK);
  velmor_brain* back = velmor_new();
  Collected messages;
  velmor_set_message_handler(back, Collected::On, &messages);
  ASSERT_EQ(velmor_model_restore(back, model.m, record.data(), record.size()), VELMOR_OK);
  EXPECT_EQ(Reply(back, "ping"), "Edited, Ann.");  // its facts kept; what it learnt is gone, and said to be
  ASSERT_FALSE(messages.texts.empty());
  // Only the last message is examined, so others may come before it.
  EXPECT_NE(messages.texts.back().find("taught itself"), std::string::npos) << messages.texts.back();
  velmor_free(back);
}

TEST(ModelRecords, WholeBrainSnapshotsStillLoad) {
  Dir dir;
  const std::string path = dir.Write("brain.vlf", kBrain);
  api_test::Brain own;
  ASSERT_EQ(velmor_load(own, path.c_str()), VELMOR_OK);
  // This puts a value into the snapshot that differs from the script's "nobody", so the check of
  // NAME below shows that the state was restored.
  Reply(own, "my name is Ann");
  const std::string whole = Record(own);
  EXPECT_EQ(whole.rfind("Velmor-Snapshot 1\n", 0), 0u);
  Model model(path);
  velmor_brain* b = velmor_new_conversation(model.m);
  // A whole snapshot carries its own brain. The handle therefore stops conversing over the shared
  // model, which the heading of its next record shows.
  ASSERT_EQ(velmor_model_restore(b, model.m, whole.data(), whole.size()), VELMOR_OK);
  EXPECT_EQ(Reply(b, "x"), "Sorry?");
  EXPECT_EQ(api_test::Fact(b, "NAME"), "Ann");
  EXPECT_EQ(Record(b).rfind("Velmor-Snapshot 1\n", 0), 0u);  // a brain of its own again
  velmor_free(b);
}

}  // namespace

namespace {

// A host's cap on what one conversation may teach itself: past it, that
// conversation gets the self-authoring limit message once and learns
// nothing more, while others go on; a record keeps the count.
TEST(ModelRecords, AConversationsAuthoringCapHoldsAcrossItsRecord) {
  Dir dir;
  Model model(dir.Write("brain.vlf", kBrain));
  velmor_brain* capped = velmor_new();
  Collected messages;
  velmor_set_message_handler(capped, Collected::On, &messages);
  // The cap is set before the model is loaded, so it is in force from the first turn.
  ASSERT_EQ(velmor_set_option(capped, VELMOR_OPTION_AUTHOR_BYTES, 20), VELMOR_OK);
  // A negative cap is refused and the 20 set before it stays, as the limit message further down
  // shows.
  EXPECT_EQ(velmor_set_option(capped, VELMOR_OPTION_AUTHOR_BYTES, -1), VELMOR_ERROR_ARGUMENT);
  ASSERT_EQ(velmor_load_model(capped, model.m), VELMOR_OK);
  Taken(capped);
  Reply(capped, "teach");  // "ping pong" and "pong!": 14 bytes
  EXPECT_EQ(Reply(capped, "ping"), "pong!");
  const std::string record = Record(capped);
  velmor_brain* back = velmor_new();
  velmor_set_message_handler(back, Collected::On, &messages);
  // The new handle gets its cap from the host, while the 14 bytes already used come with the
  // record. Teaching again would make 28, more than 20.
  velmor_set_option(back, VELMOR_OPTION_AUTHOR_BYTES, 20);
  ASSERT_EQ(velmor_model_restore(back, model.m, record.data(), record.size()), VELMOR_OK);
  Reply(back, "teach");  // 14 more would pass the cap
  // Both handles report to the same list, so a single message also shows that the first "teach",
  // within the cap, raised none.
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0].rfind("Self-authoring limit reached (100000 objects or 20 bytes", 0), 0u) << messages.texts[0];
  // The option is not set on this conversation, so the cap of 20 bytes on the other two does not
  // apply to it.
  velmor_brain* free_one = velmor_new_conversation(model.m);
  Taken(free_one);
  Reply(free_one, "teach");
  Reply(free_one, "teach");
  EXPECT_EQ(messages.texts.size(), 1u);
  velmor_free(capped);
  velmor_free(back);
  velmor_free(free_one);
}

}  // namespace
