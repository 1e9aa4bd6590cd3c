// Snapshots: a brain written in the middle of a conversation and read into
// a fresh brain goes on exactly as the original would; texts that a script
// cannot carry come back byte for byte; what is no snapshot is refused
// without touching the brain; files are replaced whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "model/data_collection.h"
#include "script/script_reader.h"
#include "script/snapshot.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TempDir;
using test::TestBrain;

// Two snapshots are equal; else the first line where they differ.
void ExpectSameSnapshot(BrainClass& a, BrainClass& b) {
  const std::string x = WriteSnapshotText(a), y = WriteSnapshotText(b);
  if (x == y) return;
  size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
  const size_t start = x.rfind('\n', i) == std::string::npos ? 0 : x.rfind('\n', i) + 1;
  ADD_FAILURE() << "snapshots differ at\n  " << x.substr(start, x.find('\n', i) - start).substr(0, 200) << "\n  "
                << y.substr(start, y.find('\n', i) - start).substr(0, 200);
}

// Restores a snapshot of from into a fresh test brain with the same clock.
void Restore(TestBrain& from, TestBrain& to) {
  to.now = from.now;
  const SnapshotRead read = ReadSnapshotText(WriteSnapshotText(*from), *to, "test");
  ASSERT_EQ(read.Result, SnapshotResult::Ok);
  EXPECT_TRUE(to.messages.empty()) << to.messages.front();
}

#ifdef VELMOR_DEMO_SOURCE_DIR
const std::string kDemo = VELMOR_DEMO_SOURCE_DIR "/demo.vlf";

// Reads the demo into b as LoadVLF does, with its database folder set.
void LoadDemo(TestBrain& b) {
  ReadScriptFile(*b, kDemo);
  b->AddFact("LorewellFolder", VELMOR_DEMO_DB "/");
  b->RunInitializeClauses();
  b.Drain();
}

TEST(Snapshot, OrderInTheMiddleGoesOnIdentically) {
  TestBrain original;
  LoadDemo(original);
  for (const char* input : {"my name is Ann", "how are you?", "how are you?", "I'd like to order", "menu", "back",
                            "hot chocolate please"})
    original.Ask(input);
  original.now += 0.01;
  ASSERT_EQ(original->GetFact("DRINK"), "hot chocolate");

  TestBrain restored;
  Restore(original, restored);
  // The restored brain writes the very same snapshot: nothing was lost.
  ExpectSameSnapshot(*restored, *original);
  EXPECT_EQ(restored->CurrentProc, original->CurrentProc);
  EXPECT_EQ(restored->CurrentStepOf(*restored->CurrentProcObject()), "food");

  // Replies that depend on the step, the call stack, facts, hit counts and
  // random choices all agree from here on.
  for (const char* input : {"menu", "back", "two muffins", "yes please", "how are you?", "tell me a joke",
                            "tell me a joke", "what is my name?", "I'm hungry", "menu"}) {
    original.now += 0.001;
    restored.now += 0.001;
    EXPECT_EQ(restored.Ask(input), original.Ask(input)) << input;
  }
  ExpectSameSnapshot(*restored, *original);
}

TEST(Snapshot, VolitionClocksAndTheTimerStateAreKept) {
  TestBrain original;
  LoadDemo(original);
  original.Ask("hello");
  original->Wakeup();
  original->LastInput = original.now - 0.0004;  // 35 seconds of silence
  TestBrain restored;
  restored->VolitionTimer.Manual = true;
  restored.now = original.now;
  const SnapshotRead read = ReadSnapshotText(WriteSnapshotText(*original), *restored, "test");
  ASSERT_EQ(read.Result, SnapshotResult::Ok);
  EXPECT_TRUE(read.WasAwake);
  EXPECT_FALSE(restored->VolitionTimer.Enabled());
  restored->ResumeVolition();
  EXPECT_TRUE(restored->VolitionTimer.Enabled());
  EXPECT_EQ(restored->LastInput, original->LastInput);
  // A minute after the last input, both speak by themselves, alike.
  original.now += 0.0004;
  restored.now += 0.0004;
  original->VolitionTick();
  restored->VolitionTick();
  const std::string said = original.Drain();
  EXPECT_FALSE(said.empty());
  EXPECT_EQ(restored.Drain(), said);
  // The clocks that tick started, read back from a snapshot, are reset by
  // the next answer as the original's are.
  TestBrain again;
  again->VolitionTimer.Manual = true;
  Restore(original, again);
  again->ResumeVolition();
  original.Ask("hello");
  again.Ask("hello");
  ExpectSameSnapshot(*original, *again);
}
#endif

// Texts taken from users land in facts, collections and stacks; the script
// syntax drops some of their bytes, the snapshot must not.
TEST(Snapshot, AwkwardTextsComeBackByteForByte) {
  const std::vector<std::string> texts = {
      "", " ", "{unbalanced", "close}", "a\r\nb", std::string("nul\0byte", 8), "100% ~tilde~", "\x1A\x7F\xFF",
      "End-Collection", "tab\there"};
  TestBrain original;
  for (size_t i = 0; i < texts.size(); ++i) {
    original->AddFact("F" + std::to_string(i), texts[i]);
    original->AddFact(texts[i] + "#name", "v");
    original->AddMember("things", texts[i]);
    original->AddToInputStack(texts[i]);
    original->AddToOutputStack(texts[i]);
    original->OutputList.Add(texts[i]);
  }
  original->SetCollectionUnsorted("things");
  original->AddMember("things", "repeat");
  original->FindCollection("things")->Members.Add("repeat");  // unsorted lists may repeat
  original->AddState("{Odd state");
  original->SwitchState("{Odd state");
  original->Modes()[0]->ModeName = "First mode";
  original->MutableModes().SetName(0, "First mode");
  original->MyName = "Wren~%";
  original->LastPat = "pat\r";
  original->CallStack.push_back({"a proc", ""});

  TestBrain restored;
  Restore(original, restored);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(restored->GetFact("F" + std::to_string(i)), texts[i]) << i;
    EXPECT_EQ(restored->GetFact(texts[i] + "#name"), "v") << i;
  }
  auto entries = [](const NameList& l) {
    std::vector<std::string> out;
    for (const auto& e : l.Entries()) out.push_back(e.Text);
    return out;
  };
  EXPECT_EQ(entries(restored->FindCollection("things")->Members), entries(original->FindCollection("things")->Members));
  EXPECT_FALSE(restored->FindCollection("things")->Members.Sorted());
  EXPECT_EQ(entries(restored->InputStack), entries(original->InputStack));
  EXPECT_EQ(entries(restored->OutputStack), entries(original->OutputStack));
  EXPECT_EQ(entries(restored->OutputList), entries(original->OutputList));
  ASSERT_EQ(restored->CallStack.size(), 1u);
  EXPECT_EQ(restored->CallStack[0].Proc, "a proc");
  EXPECT_EQ(restored->CallStack[0].Step, "");
  EXPECT_EQ(restored->GetCurrentState(), "{Odd state");
  EXPECT_EQ(restored->Modes().Names()[0], "First mode");
  EXPECT_EQ(restored->MyName, "Wren~%");
  EXPECT_EQ(restored->LastPat, "pat\r");
  ExpectSameSnapshot(*restored, *original);
}

// A collection whose name the script cannot carry (an unpaired brace) comes
// back from the records alone: unsorted, its repeated members in their
// order.
TEST(Snapshot, AnUnsortedCollectionWithAnAwkwardNameKeepsItsOrder) {
  TestBrain original;
  const std::string name = "odd{name";
  original->AddMember(name, "zebra");
  original->SetCollectionUnsorted(name);
  auto& members = original->FindCollection(name)->Members;
  for (const char* m : {"apple", "zebra", "mango", "apple"}) members.Add(m);
  TestBrain restored;
  Restore(original, restored);
  const DataCollectionClass* c = restored->FindCollection(name);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->Members.Sorted());
  std::vector<std::string> got;
  for (const auto& e : c->Members.Entries()) got.push_back(e.Text);
  EXPECT_EQ(got, (std::vector<std::string>{"zebra", "apple", "zebra", "mango", "apple"}));
}

// The hit counts are positions in a mode's pattern list: a mode whose
// pattern count is not the one recorded keeps none of them, at any index.
TEST(Snapshot, AModeWithAnotherNumberOfPatternsKeepsNoHitCounts) {
  TestBrain original;
  ReadScriptLines(*original, {"For-Mode 0,0", "  Fragment AND,0,0, {one}, {}, {}", "For-Mode 0,0",
                              "  Fragment AND,0,0, {two}, {}, {}"});
  original.Ask("one");
  original.Ask("two");
  original.Ask("two");
  std::string text = WriteSnapshotText(*original);
  TestBrain same;
  Restore(original, same);
  EXPECT_EQ(same->HitCount(*same->Modes()[0]->Patterns[0]), 1);
  EXPECT_EQ(same->HitCount(*same->Modes()[0]->Patterns[1]), 2);
  // The record says one pattern; the script holds two.
  const std::string record = "\nmode 0 Default 0 2\n";
  const size_t at = text.find(record);
  ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
  text.replace(at, record.size(), "\nmode 0 Default 0 1\n");
  TestBrain other;
  ASSERT_EQ(ReadSnapshotText(text, *other, "test").Result, SnapshotResult::Ok);
  ASSERT_EQ(other->Modes()[0]->Patterns.size(), 2u);
  EXPECT_EQ(other->HitCount(*other->Modes()[0]->Patterns[0]), 0);
  EXPECT_EQ(other->HitCount(*other->Modes()[0]->Patterns[1]), 0);
}

TEST(Snapshot, WhatIsNoSnapshotIsRefusedAndTheBrainUntouched) {
  TestBrain source;
  test::AddSimplePattern(source.FirstMode(), {"hi"}, "Hello!");
  source->AddFact("NAME", "Ann");
  const std::string good = WriteSnapshotText(*source);
  const size_t script = good.find("\nscript ");
  ASSERT_NE(script, std::string::npos);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"a script file", "Velmor 9.0 Velmor-Language File\r\nFact {NAME} = {Bob}\r\n"},
      {"a later version", replaced("Velmor-Snapshot 1", "Velmor-Snapshot 2")},
      {"cut in the records", good.substr(0, script)},
      {"cut in the script", good.substr(0, good.size() - 20)},
      {"no end line", good.substr(0, good.size() - 4)},
      {"bytes after the end", good + "x"},
      {"an unknown record", replaced("\nfact ", "\nfacts ")},
      {"a bad escape", replaced("fact NAME Ann", "fact NAME A%G1")},
      {"a cut escape", replaced("fact NAME Ann", "fact NAME Ann%4")},
      {"a field too many", replaced("fact NAME Ann", "fact NAME Ann more")},
      {"a number that is none", replaced("\nmode 0 ", "\nmode zero ")},
      {"a longer script than there is", replaced("\nscript ", "\nscript 9")},
  };
  for (const auto& c : cases) {
    TestBrain b;
    EXPECT_EQ(ReadSnapshotText(c.text, *b, "x").Result, SnapshotResult::Format) << c.name;
    EXPECT_EQ(b->GetFact("NAME"), "#") << c.name;
    EXPECT_TRUE(b->Modes()[0]->Patterns.empty()) << c.name;
  }
  TestBrain b;
  EXPECT_EQ(ReadSnapshotText(good, *b, "x").Result, SnapshotResult::Ok);
  EXPECT_EQ(b.Ask("hi"), "Hello!");
}

TEST(Snapshot, FilesAreReplacedWholeOrNotAtAll) {
  TempDir dir;
  TestBrain b;
  b->AddFact("NAME", "Ann");
  const std::string path = dir.File("s.vlsnap");
  ASSERT_EQ(WriteSnapshotFile(*b, path), SnapshotResult::Ok);
  const std::string first = test::ReadFileBytes(path);
  EXPECT_EQ(first, WriteSnapshotText(*b));

  // A folder in the way of the temporary file, a missing folder: the old
  // file stays as it was.
  EXPECT_EQ(WriteSnapshotFile(*b, dir.File("missing/s.vlsnap")), SnapshotResult::File);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0500), 0);
  b->AddFact("NAME", "Bob");
  if (::geteuid() != 0) {  // root writes into read-only folders
    EXPECT_EQ(WriteSnapshotFile(*b, path), SnapshotResult::File);
    EXPECT_EQ(test::ReadFileBytes(path), first);
  }
  ::chmod(dir.path.c_str(), 0700);

  TestBrain missing;
  EXPECT_EQ(ReadSnapshotFile(dir.File("none.vlsnap"), *missing).Result, SnapshotResult::File);
  EXPECT_EQ(ReadSnapshotFile(dir.path, *missing).Result, SnapshotResult::File);
  TestBrain back;
  ASSERT_EQ(WriteSnapshotFile(*b, path), SnapshotResult::Ok);
  ASSERT_EQ(ReadSnapshotFile(path, *back).Result, SnapshotResult::Ok);
  EXPECT_EQ(back->GetFact("NAME"), "Bob");
}

}  // namespace
}  // namespace velmor
