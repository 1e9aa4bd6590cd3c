// Member files with bytes that text files rarely hold: NUL bytes (the text
// ends at the first one), lines of megabytes, every other byte value, and
// members with a NUL that come from script lines. LoadCollection and
// SaveCollection must keep every member that the format can carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/data_collection.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TempDir;
using test::TestBrain;
using Texts = std::vector<std::string>;

Texts Members(BrainClass& brain, const std::string& name) {
  Texts out;
  if (DataCollectionClass* c = brain.FindCollection(name))
    for (const auto& e : c->Members.Entries()) out.push_back(e.Text);
  return out;
}

struct NulRow {
  const char* name;
  std::string bytes;
  Texts sorted;    // loaded into a sorted collection
  Texts unsorted;  // loaded into an unsorted one
};

TEST(FaultsMemberFiles, TextEndsAtTheFirstNul) {
  using namespace std::string_literals;
  const NulRow rows[] = {
      {"inside a line", "zeta\r\nbe\0ta\r\nalpha\r\n"s, {"be", "zeta"}, {"zeta", "be"}},
      {"at a line start", "one\r\n\0two\r\nthree"s, {"one"}, {"one"}},
      {"first byte", "\0one\r\ntwo\r\n"s, {}, {}},
      {"many", "a\0\0\0b\r\nc\0"s, {"a"}, {"a"}},
  };
  for (const NulRow& row : rows) {
    SCOPED_TRACE(row.name);
    TestBrain tb;
    TempDir dir;
    const std::string file = dir.File("members.txt");
    test::WriteFileBytes(file, row.bytes);
    tb->AddMember("Sorted", "stale member");
    tb->LoadCollection("Sorted", file);
    EXPECT_EQ(Members(*tb, "Sorted"), row.sorted);
    tb->AddMember("Unsorted", "x");
    tb->SetCollectionUnsorted("Unsorted");
    tb->LoadCollection("Unsorted", file);
    EXPECT_EQ(Members(*tb, "Unsorted"), row.unsorted);
    EXPECT_TRUE(tb.messages.empty());
  }
}

TEST(FaultsMemberFiles, LongLinesAndEveryByteValueRoundTrip) {
  TestBrain tb;
  TempDir dir;
  // Every byte value but NUL, CR and LF, in a line of its own; lines of 4 MB
  // and 1 MB; an empty line; a line of blanks.
  std::string all;
  for (int c = 1; c < 256; ++c)
    if (c != '\r' && c != '\n') all += static_cast<char>(c);
  const std::string huge(4 << 20, 'h');
  std::string long_words;
  while (long_words.size() < (1u << 20)) long_words += "word ";
  const Texts lines = {all, huge, "", "   ", long_words, "short"};
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  const std::string file = dir.File("in.txt");
  test::WriteFileBytes(file, bytes);

  tb->AddMember("Big", "x");
  tb->SetCollectionUnsorted("Big");
  tb->LoadCollection("Big", file);
  EXPECT_EQ(Members(*tb, "Big"), lines);
  const std::string out = dir.File("out.txt");
  tb->SaveCollection("Big", out);
  EXPECT_EQ(test::ReadFileBytes(out), bytes);
  EXPECT_TRUE(tb.messages.empty());

  // The long members answer membership queries like short ones.
  EXPECT_TRUE(tb->IsInCollection("Big", "just short"));
  EXPECT_TRUE(tb->IsInCollectionSub("Big", "a shortcut"));
  EXPECT_FALSE(tb->IsInCollection("Big", "hhhh"));

  // Sorted, the same file loads in order and saves in that order.
  tb->LoadCollection("BigSorted", file);
  EXPECT_EQ(Members(*tb, "BigSorted").size(), lines.size());
  tb->SaveCollection("BigSorted", out);
  EXPECT_EQ(test::ReadFileBytes(out).size(), bytes.size());
}

// A member that holds a NUL (script lines may carry one) cannot go into a
// member file whole; it is written up to its NUL, so that the members after
// it survive the round trip.
TEST(FaultsMemberFiles, MemberWithANulDoesNotCutTheFileShort) {
  using namespace std::string_literals;
  TestBrain tb;
  TempDir dir;
  ReadScriptLines(*tb, {"Start-Collection {Pets}, {unsorted}", "cat", "do\0g"s, "emu", "End-Collection"});
  ASSERT_EQ(Members(*tb, "Pets"), (Texts{"cat", "do\0g"s, "emu"}));
  const std::string file = dir.File("pets.txt");
  tb->SaveCollection("Pets", file);
  EXPECT_EQ(test::ReadFileBytes(file), "cat\r\ndo\r\nemu\r\n");
  tb->LoadCollection("Pets", file);
  EXPECT_EQ(Members(*tb, "Pets"), (Texts{"cat", "do", "emu"}));
}

}  // namespace
}  // namespace velmor
