// The operations of the multi-brain interface that classic hosts had
// through the one-brain exports: the input and output stacks, changing and
// deleting named objects, collection membership, member files, order and
// names, clearing the state and the hits, whether a fact exists, whether
// the brain is awake, and answering input without collecting a reply.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"
#include "velmor/velmor_brain.h"

namespace {

using namespace api_test;

// Index 0 is the newest entry. buf starts uninitialised, so the helper relies on the call ending
// the text even for an index outside the stack, where it yields an empty string.
std::string InputEntry(velmor_brain* b, int i) {
  char buf[256];
  velmor_input_stack_entry(b, i, buf, sizeof buf);
  return buf;
}

std::string OutputEntry(velmor_brain* b, int i) {
  char buf[256];
  velmor_output_stack_entry(b, i, buf, sizeof buf);
  return buf;
}

std::vector<std::string> CollectionNames(velmor_brain* b) {
  std::vector<std::string> names;
  const int n = velmor_collection_name_count(b);
  for (int i = 0; i < n; ++i) {
    char buf[256];
    velmor_collection_name(b, i, buf, sizeof buf);
    names.emplace_back(buf);
  }
  return names;
}

// A collection that does not exist has the count -1, so the loop does not run and the result is an
// empty vector rather than an error.
std::vector<std::string> Members(velmor_brain* b, const char* collection) {
  std::vector<std::string> members;
  const int n = velmor_collection_count(b, collection);
  for (int i = 0; i < n; ++i) {
    char buf[256];
    velmor_collection_member(b, collection, i, buf, sizeof buf);
    members.emplace_back(buf);
  }
  return members;
}

// Binary mode keeps the CR LF line ends as they are in the file, which the save test compares. A
// file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ASSERT_EQ leaves only the function it stands in, which must return void. Each call writes the
// same brain.vlf, so a second Load in one Dir replaces the first script.
void Load(velmor_brain* b, const Dir& dir, std::initializer_list<std::string> lines) {
  ASSERT_EQ(velmor_load(b, dir.Write("brain.vlf", Script(lines)).c_str()), VELMOR_OK);
}

TEST(BrainApiOperations, StacksKeepTheLastHundredNewestFirst) {
  Dir dir;
  Brain b;
  Load(b, dir, {"For-Mode 0,0", "  Response {said ^Input{0}},Just Text,{},{}"});
  EXPECT_EQ(velmor_input_stack_count(b), 0);
  Reply(b, "first");
  Reply(b, "second");
  ASSERT_EQ(velmor_input_stack_count(b), 2);
  EXPECT_EQ(InputEntry(b, 0), "second");
  EXPECT_EQ(InputEntry(b, 1), "first");
  ASSERT_EQ(velmor_output_stack_count(b), 2);
  // The reply reads ^Input{0} as "second", so the input is on the stack before its answer is
  // built.
  EXPECT_EQ(OutputEntry(b, 0), "said second");
  for (int out_of_range : {-1, 2, 100}) EXPECT_EQ(InputEntry(b, out_of_range), "") << out_of_range;

  // Pushing says and answers nothing; the output stack takes no empty text.
  velmor_input_stack_push(b, "pushed in");
  velmor_output_stack_push(b, "pushed out");
  velmor_output_stack_push(b, "");
  EXPECT_EQ(InputEntry(b, 0), "pushed in");
  EXPECT_EQ(OutputEntry(b, 0), "pushed out");
  EXPECT_EQ(velmor_output_stack_count(b), 3);
  EXPECT_EQ(velmor_take_output(b, nullptr, 0), 0u);

  // With 120 pushes the stack keeps 20 to 119 and loses the three older entries; newest first,
  // index 99 holds 119 - 99 = 20.
  for (int i = 0; i < 120; ++i) velmor_input_stack_push(b, std::to_string(i).c_str());
  EXPECT_EQ(velmor_input_stack_count(b), 100);
  EXPECT_EQ(InputEntry(b, 0), "119");
  EXPECT_EQ(InputEntry(b, 99), "20");
}

TEST(BrainApiOperations, NamedObjectsAreChangedAndDeletedByName) {
  Dir dir;
  Brain b;
  // Greeting names the pattern, HelloWord its fragment and Hi its response. The second pattern has
  // no fragment, so it answers what the first does not match.
  Load(b, dir, {"For-Mode 0,0", "  Name-Object {Greeting}", "  Fragment AND,0,0, {hello}, {}, {}",
                "  Name-Object {HelloWord}", "  Response {hi there},Just Text,{},{}", "  Name-Object {Hi}",
                "For-Mode 0,0", "  Response {what?},Just Text,{},{}"});
  ASSERT_EQ(Reply(b, "hello"), "hi there");

  EXPECT_EQ(velmor_modify(b, "hi", "OutText", "good day"), VELMOR_OK);  // names ignore case
  EXPECT_EQ(velmor_modify(b, "HelloWord", "WORDFRAG", "morning"), VELMOR_OK);
  EXPECT_EQ(Reply(b, "hello"), "what?");
  EXPECT_EQ(Reply(b, "morning"), "good day");

  // An unknown field changes nothing and is spoken, as the classic export does.
  EXPECT_EQ(velmor_modify(b, "Hi", "Colour", "red"), VELMOR_OK);
  char said[256];
  // The complaint waits in the output queue although the call returned VELMOR_OK; left there, it
  // would come ahead of the next reply.
  velmor_take_output(b, said, sizeof said);
  EXPECT_STREQ(said, "Velmor Internal Error.  Unknown Named Object Class Field: Hi COLOUR");

  // The cast gives the null the same type as the two strings, which the braced list needs to have
  // its element type deduced.
  for (const char* missing : {"Nobody", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(velmor_modify(b, missing, "OutText", "x"), VELMOR_ERROR_ARGUMENT);
    EXPECT_EQ(velmor_delete(b, missing), VELMOR_ERROR_ARGUMENT);
  }
  EXPECT_EQ(Reply(b, "morning"), "good day");

  EXPECT_EQ(velmor_delete(b, "Greeting"), VELMOR_OK);
  EXPECT_EQ(Reply(b, "morning"), "what?");
  // Its fragment and response went with it.
  EXPECT_EQ(velmor_delete(b, "Greeting"), VELMOR_ERROR_ARGUMENT);
  EXPECT_EQ(velmor_modify(b, "Hi", "OutText", "x"), VELMOR_ERROR_ARGUMENT);
}

TEST(BrainApiOperations, CollectionMembershipIsAWholeWordTest) {
  Brain b;
  velmor_collection_add(b, "colours", "red");
  velmor_collection_add(b, "colours", "sky blue");
  struct Case {
    const char* collection;
    // With the members red and sky blue, "a reddish car" fails because red must end at a word
    // border, and "blue sky" because a member of two words has to appear in its own order. An
    // empty text, an unknown collection and an empty name give 0.
    const char* text;
    int expected;
  } cases[] = {
      {"colours", "a red car", 1},    {"COLOURS", "A RED CAR", 1},      {"colours", "the sky blue sea", 1},
      {"colours", "a reddish car", 0}, {"colours", "blue sky", 0},      {"colours", "", 0},
      {"shapes", "a red car", 0},      {"", "red", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(velmor_collection_matches(b, c.collection, c.text), c.expected) << c.collection << " / " << c.text;
}

TEST(BrainApiOperations, CollectionsLoadAndSaveMemberFilesWithAStatus) {
  Dir dir;
  Brain b;
  const std::string file = dir.Write("members.txt", "pear\r\napple\r\npear\r\nfig\r\n");
  EXPECT_EQ(velmor_collection_load(b, "fruit", file.c_str()), VELMOR_OK);
  EXPECT_EQ(Members(b, "fruit"), (std::vector<std::string>{"apple", "fig", "pear"}));  // sorted, once each

  velmor_collection_set_unsorted(b, "fruit");
  EXPECT_EQ(velmor_collection_load(b, "fruit", file.c_str()), VELMOR_OK);
  // Loading replaces the members: the three sorted ones are gone, and the four lines of the file
  // stand in file order with both pears.
  EXPECT_EQ(Members(b, "fruit"), (std::vector<std::string>{"pear", "apple", "pear", "fig"}));
  velmor_collection_add(b, "fruit", "banana");
  EXPECT_EQ(Members(b, "fruit").back(), "banana");

  const std::string saved = dir.Path() + "/saved.txt";
  // The name is matched without regard to case, and each member, the last too, is written with CR
  // LF after it.
  EXPECT_EQ(velmor_collection_save(b, "FRUIT", saved.c_str()), VELMOR_OK);
  EXPECT_EQ(ReadFile(saved), "pear\r\napple\r\npear\r\nfig\r\nbanana\r\n");

  // Failures change nothing: no collection is made, no file is written.
  struct Case {
    const char* what;
    // The calls run while the table is being built, in the order written; the loop below only
    // compares their results, and the checks after it look at what the calls left behind.
    velmor_status status;
    velmor_status expected;
  } cases[] = {
      {"load a missing file", velmor_collection_load(b, "other", (dir.Path() + "/none.txt").c_str()),
       VELMOR_ERROR_FILE},
      {"load a folder", velmor_collection_load(b, "other", dir.Path().c_str()), VELMOR_ERROR_FILE},
      {"load into no name", velmor_collection_load(b, "", file.c_str()), VELMOR_ERROR_ARGUMENT},
      {"save no collection", velmor_collection_save(b, "other", (dir.Path() + "/o.txt").c_str()),
       VELMOR_ERROR_ARGUMENT},
      {"save where no folder is", velmor_collection_save(b, "fruit", (dir.Path() + "/no/x.txt").c_str()),
       VELMOR_ERROR_WRITE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(velmor_collection_count(b, "other"), -1);
  EXPECT_FALSE(std::ifstream(dir.Path() + "/o.txt").is_open());
  EXPECT_EQ(velmor_collection_count(b, "fruit"), 5);
}

TEST(BrainApiOperations, CollectionNamesComeInNameOrder) {
  Dir dir;
  Brain b;
  Load(b, dir, {"Start-Collection {Zebras}", "z", "End-Collection"});
  velmor_collection_add(b, "apes", "gorilla");
  velmor_collection_add(b, "Moles", "star-nosed");
  // The order ignores case; comparing bytes would put Moles and Zebras before apes.
  EXPECT_EQ(CollectionNames(b), (std::vector<std::string>{"apes", "Moles", "Zebras"}));
  // The buffer starts with text so that the check shows it is emptied for an index past the last
  // name, here 3 where the names are 0 to 2.
  char buf[16] = "junk";
  EXPECT_EQ(velmor_collection_name(b, 3, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

int HitsOf(velmor_brain* b) {
  int hits = 0;
  velmor_walk(
      b,
      [](void* user, const velmor_object_info* info) {
        // Patterns of procedure steps are a different kind and are not added. Returning 0 keeps
        // the walk going, as a non-zero result would stop it.
        if (info->kind == VELMOR_OBJECT_PATTERN) *static_cast<int*>(user) += info->hits;
        return 0;
      },
      &hits);
  return hits;
}

TEST(BrainApiOperations, ClearingTheStateAndResettingTheHits) {
  Dir dir;
  Brain b;
  // The second hello reaches the threshold; after the reset it is the first again.
  Load(b, dir, {"State {Chatty}", "For-Mode 0,0", "  Fragment AND,0,0, {hello}, {}, {}",
                "  Response {hello},Just Text,{},{}", "  Threshold 2,9", "    Response {again?},Just Text,{},{}"});
  velmor_set_state(b, "Chatty");
  velmor_clear_state(b);
  char state[32] = "junk";
  EXPECT_EQ(velmor_get_state(b, state, sizeof state), 0u);
  EXPECT_STREQ(state, "");

  EXPECT_EQ(Reply(b, "hello"), "hello");
  EXPECT_EQ(Reply(b, "hello"), "again?");
  EXPECT_EQ(HitsOf(b), 2);
  velmor_reset_hits(b);
  EXPECT_EQ(HitsOf(b), 0);
  EXPECT_EQ(Reply(b, "hello"), "hello");
}

TEST(BrainApiOperations, HasFactTellsAFactSetToHashFromAMissingOne) {
  Brain b;
  velmor_set_fact(b, "HASH", "#");
  velmor_set_fact(b, "EMPTY", "");
  struct Case {
    const char* name;
    int expected;
  } cases[] = {{"HASH", 1}, {"hash", 1}, {"EMPTY", 1}, {"NEVER", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(velmor_has_fact(b, c.name), c.expected) << (c.name ? c.name : "null");
  // A fact never set reads as "#", the same text HASH was given.
  EXPECT_EQ(Fact(b, "HASH"), Fact(b, "NEVER"));  // what velmor_get_fact cannot tell
}

TEST(BrainApiOperations, AwakeFollowsWakeSleepAndLoad) {
  Dir dir;
  Brain b;
  EXPECT_EQ(velmor_awake(b), 0);
  velmor_wake(b);
  EXPECT_EQ(velmor_awake(b), 0);  // no pattern has volition
  // The delay is in days, so 1 is far longer than the test and no tick speaks while the brain is
  // awake.
  const std::string file = dir.Write("v.vlf", Script({"For-Mode 0,0", "  Fragment Volition,0,0, {1}, {}, {}",
                                                      "  Response {later},Just Text,{},{}"}));
  ASSERT_EQ(velmor_load(b, file.c_str()), VELMOR_OK);
  EXPECT_EQ(velmor_awake(b), 0);
  velmor_wake(b);
  EXPECT_EQ(velmor_awake(b), 1);
  velmor_sleep(b);
  EXPECT_EQ(velmor_awake(b), 0);
  // Woken again so that the load meets a brain that is awake; straight after the sleep above, the
  // last check would prove nothing.
  velmor_wake(b);
  ASSERT_EQ(velmor_load(b, file.c_str()), VELMOR_OK);
  EXPECT_EQ(velmor_awake(b), 0);  // a loaded brain starts asleep
}

TEST(BrainApiOperations, SubmitAnswersWithoutCollectingAReply) {
  Dir dir;
  Brain b;
  Load(b, dir, {"For-Mode 0,0", "  Response {got ^Input{0}},Just Text,{},{}"});
  Reply(b, "one");
  ASSERT_EQ(velmor_last_count(b), 1);

  // Queued: taken later, or ahead of the next reply; the last texts stay.
  velmor_submit(b, "two");
  EXPECT_EQ(velmor_last_count(b), 1);
  EXPECT_EQ(InputEntry(b, 0), "two");
  char buf[64];
  velmor_take_output(b, buf, sizeof buf);
  EXPECT_STREQ(buf, "got two");
  velmor_submit(b, "three");
  EXPECT_EQ(Reply(b, "four"), "got three  got four");

  // With a callback the output goes to it, in order.
  Collected out;
  velmor_set_output(b, Collected::On, &out);
  velmor_submit(b, "five");
  velmor_submit(b, "six");
  EXPECT_EQ(out.texts, (std::vector<std::string>{"got five", "got six"}));
  // out is destroyed before b, so the handler is removed while its user data still exists. The
  // check after it shows that texts given to the callback were not queued as well.
  velmor_set_output(b, nullptr, nullptr);
  EXPECT_EQ(velmor_take_output(b, nullptr, 0), 0u);
}

}  // namespace
