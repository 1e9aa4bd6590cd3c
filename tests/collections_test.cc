// Data collections: adding and removing members in sorted and unsorted
// collections, the membership queries, and the brain's operations on
// collections by name, including merging and parsing a collection into
// itself.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/data_collection.h"
#include "platform/random.h"
#include "test_support.h"

namespace velmor {
namespace {

// Checks data collections at three levels: the collection object itself, the brain's operations
// that find a collection by name, and the functions exported by the shared library. Make and
// MembersOf turn a list of strings into a collection and back, so expectations compare whole
// contents in list order; Fill and Of in the fixture do the same by name. Much of it contrasts the
// sorted kind, which orders members without regard to case, with the unsorted kind, which appends.
// The library test works on the state held inside the loaded library, so its steps depend on each
// other and run between init and fin.
std::vector<std::string> MembersOf(const DataCollectionClass& c) {
  std::vector<std::string> out;
  for (const auto& e : c.Members.Entries()) out.push_back(e.Text);
  return out;
}
using Texts = std::vector<std::string>;

// A new collection starts out sorted, so the flag is cleared before the first add; clearing it
// afterwards would keep the sorted order. Members pass through AddMember, so the result can be
// shorter than the given list.
std::unique_ptr<DataCollectionClass> Make(bool sorted, const Texts& members) {
  auto c = std::make_unique<DataCollectionClass>();
  if (!sorted) c->Members.SetSorted(false);
  for (const auto& m : members) c->AddMember(m);
  return c;
}

TEST(DataCollection, AddMemberTrimsAndRefusesDuplicatesInBothKinds) {
  // "apple" equals "Apple" when case is ignored, so the first spelling stays and the later one is
  // dropped. The empty string is refused before it can become a member.
  auto sorted = Make(true, {"Apple", "banana", "apple", " cherry ", ""});
  EXPECT_EQ((Texts{"Apple", "banana", "cherry"}), MembersOf(*sorted));
  auto unsorted = Make(false, {"b", "a", "B", "  c\t"});
  EXPECT_EQ((Texts{"b", "a", "c"}), MembersOf(*unsorted));
  // Blanks only are not empty: they add the empty member, once.
  auto blanks = Make(false, {"x", "   ", " "});
  // "   " trims to "" and is added; " " trims to the same text and is refused as a duplicate.
  EXPECT_EQ((Texts{"x", ""}), MembersOf(*blanks));
}

TEST(DataCollection, RemoveMemberTrimsAndIgnoresCase) {
  for (bool sorted : {true, false}) {
    auto c = Make(sorted, {"red", "Green", "blue"});
    c->RemoveMember("  GREEN ");
    // Neither an unknown member nor an empty text removes anything, so just "Green" is gone
    // afterwards.
    c->RemoveMember("purple");
    c->RemoveMember("");
    EXPECT_EQ((sorted ? Texts{"blue", "red"} : Texts{"red", "blue"}), MembersOf(*c)) << sorted;
  }
}

TEST(DataCollection, WholeWordAndSubstringQueries) {
  auto ice = Make(true, {"ice cream"});
  // The full stop ends the word, so this counts as a whole-word hit; in "creams" the match runs on
  // into a letter, and just the substring query accepts it.
  EXPECT_TRUE(ice->MatchesMember(nullptr, "I like ice cream."));
  EXPECT_FALSE(ice->MatchesMember(nullptr, "I like ice creams"));
  EXPECT_TRUE(ice->MatchesMemberSub(nullptr, "I like ice cream."));
  EXPECT_TRUE(ice->MatchesMemberSub(nullptr, "I like ICE CREAMS"));
  EXPECT_FALSE(ice->MatchesMember(nullptr, ""));
  EXPECT_FALSE(ice->MatchesMemberSub(nullptr, ""));
  EXPECT_EQ("~", ice->FirstMatchingMember(nullptr, ""));
  EXPECT_EQ("~", ice->FirstMatchingMemberSub(nullptr, ""));
  EXPECT_EQ("~", ice->FirstMatchingMember(nullptr, "nothing"));
  EXPECT_EQ("ice cream", ice->FirstMatchingMember(nullptr, "ICE CREAM please"));

  // The first member in list order wins, returned in its own case.
  auto sorted = Make(true, {"Red", "blue"});
  auto unsorted = Make(false, {"Red", "blue"});
  // List order decides, not the position in the input: "red" comes first in the text, but the
  // sorted list holds blue before Red.
  EXPECT_EQ("blue", sorted->FirstMatchingMember(nullptr, "red or BLUE"));
  EXPECT_EQ("Red", unsorted->FirstMatchingMember(nullptr, "red or BLUE"));
  EXPECT_EQ("blue", sorted->FirstMatchingMemberSub(nullptr, "reddish blueish"));
  EXPECT_EQ("Red", unsorted->FirstMatchingMemberSub(nullptr, "reddish blueish"));
  // A member padded with blanks (as a member file may hold) still matches
  // as a word; an empty member matches nothing.
  auto padded = Make(false, {});
  // Members.Add goes past the trimming in AddMember, which is how the blanks around "cat" get into
  // the list.
  padded->Members.Add("");
  padded->Members.Add(" cat ");
  EXPECT_EQ(" cat ", padded->FirstMatchingMember(nullptr, "the cat"));
  // A member that reads like the "nothing found" mark is still a member.
  auto tilde = Make(true, {"~"});
  EXPECT_TRUE(tilde->MatchesMember(nullptr, "a ~ b"));
}

TEST(DataCollection, MatchingMemberAtCountsSingleWordHits) {
  auto colors = Make(true, {"Blue", "Green", "Red", "light blue"});
  struct Row {
    const char* index;
    const char* want;
  } rows[] = {{"0", "Blue"}, {" 1 ", "Red"}, {"2", ""}, {"x", ""}, {"-1", ""}, {"", ""}, {"$1", ""}};
  // The index counts hits in list order. The list is Blue, Green, light blue, Red; Green is not in
  // the text and "light blue" is two words, so hit 0 is Blue, hit 1 is Red and index 2 is past the
  // end. Blanks around the index are ignored, while a text that is no number gives an empty result
  // here, unlike in MemberAt.
  for (const auto& r : rows) EXPECT_EQ(r.want, colors->MatchingMemberAt(nullptr, "red or blue? light blue!", r.index)) << r.index;
  EXPECT_EQ("", colors->MatchingMemberAt(nullptr, "", "0"));
  auto unsorted = Make(false, {"Red", "Blue"});
  EXPECT_EQ("Red", unsorted->MatchingMemberAt(nullptr, "blue red", "0"));
}

TEST(DataCollection, MemberListAndMemberAt) {
  auto abc = Make(true, {"c", "a", "b"});
  // The input's words play no part in the result, yet an empty input gives an empty list.
  EXPECT_EQ("a, b, c", abc->MemberList(nullptr, "any input"));
  EXPECT_EQ("", abc->MemberList(nullptr, ""));
  EXPECT_EQ("", Make(true, {})->MemberList(nullptr, "x"));
  RandomClass random;
  random.Seed(1);
  // The text after the first bar is the index, counted from 0 in list order. Without a bar the
  // member is drawn with the generator.
  EXPECT_EQ("b", abc->MemberAt("colors|1", random));
  EXPECT_EQ("", abc->MemberAt("colors|5", random));
  EXPECT_EQ("a", abc->MemberAt("colors| x", random));  // not a number: 0
  EXPECT_EQ("c", abc->MemberAt("colors| 2 ", random));
  EXPECT_EQ("a", abc->MemberAt("colors|2|9", random));  // "2|9" is no number
  EXPECT_EQ("", abc->MemberAt("", random));
  // With no members there is nothing to draw from, so the result is empty.
  EXPECT_EQ("", Make(true, {})->MemberAt("colors", random));
  std::set<std::string> drawn;
  // With even draws, the chance that 60 of them miss one of three members is below one in a
  // billion, and the fixed seed makes the outcome repeatable.
  for (int i = 0; i < 60; ++i) drawn.insert(abc->MemberAt("colors", random));
  EXPECT_EQ((std::set<std::string>{"a", "b", "c"}), drawn);
}

// ---- Brain-level operations ---------------------------------------------------

class CollectionOps : public ::testing::Test {
 protected:
  test::TestBrain tb;
  // Bound to the brain inside tb, so tb has to be declared first: members are initialized in order
  // of declaration.
  BrainClass& b = *tb;
  // Returns "<missing>" for an unknown name, so that a collection that does not exist can be told
  // from one that is empty.
  Texts Of(const std::string& name) {
    DataCollectionClass* c = b.FindCollection(name);
    return c ? MembersOf(*c) : Texts{"<missing>"};
  }
  // The collection must exist before it is made unsorted, because SetCollectionUnsorted does not
  // create one, and it must be unsorted before the adds for them to keep their order.
  void Fill(const std::string& name, bool sorted, const Texts& members) {
    DataCollectionClass* c = b.FindOrCreateCollection(name);
    if (!sorted) b.SetCollectionUnsorted(name);
    for (const auto& m : members) c->AddMember(m);
  }
};

TEST_F(CollectionOps, AddAndRemoveByName) {
  // Removing from an unknown collection does not create it, whereas the adds below do.
  b.RemoveMember("fruit", "apple");
  EXPECT_EQ(nullptr, b.FindCollection("fruit"));
  b.AddMember("fruit", "pear");
  b.AddMember("FRUIT", " apple ");
  b.AddMember("Fruit", "Pear");
  EXPECT_EQ((Texts{"apple", "pear"}), Of("fruit"));
  // Lookup ignores case, and the name keeps the spelling of the add that created the collection.
  EXPECT_EQ("fruit", b.FindCollection("fRuIt")->CollectionName);
  EXPECT_EQ(&b, b.FindCollection("fruit")->Owner);
  EXPECT_TRUE(b.FindCollection("fruit")->Members.Sorted());
  b.RemoveMember("fruit", "PEAR");
  EXPECT_EQ((Texts{"apple"}), Of("fruit"));
  EXPECT_TRUE(b.IsInCollection("fruit", "an Apple a day"));
  EXPECT_FALSE(b.IsInCollection("fruit", "apples"));
  EXPECT_TRUE(b.IsInCollectionSub("fruit", "apples"));
  EXPECT_FALSE(b.IsInCollection("veg", "apple"));
  EXPECT_FALSE(b.IsInCollectionSub("veg", "apple"));
  // An empty name names no collection.
  const int registered = b.Collections().Count();
  b.AddMember("", "x");
  EXPECT_EQ(nullptr, b.FindOrCreateCollection(""));
  EXPECT_EQ(registered, b.Collections().Count());
}

TEST_F(CollectionOps, ClearAndSetUnsorted) {
  Fill("c", true, {"b", "a"});
  DataCollectionClass* c = b.FindCollection("c");
  // The match cache is reached through the brain, not the member list, so clearing the members
  // must leave it as it was.
  b.MemberCacheOf(*c).Match = "kept";
  b.MemberCacheOf(*c).MatchTime = b.LastInput;
  b.ClearCollection("c");
  EXPECT_EQ(Texts{}, Of("c"));
  EXPECT_EQ("kept", b.MemberCacheOf(*c).Match);
  EXPECT_TRUE(c->Members.Sorted());
  b.ClearCollection("missing");
  b.SetCollectionUnsorted("missing");
  EXPECT_EQ(nullptr, b.FindCollection("missing"));

  Fill("d", true, {"b", "c"});
  b.SetCollectionUnsorted("d");
  b.AddMember("d", "a");
  b.AddMember("d", "B");  // still refused
  // Switching to unsorted leaves the existing order alone; "a" then goes to the end, where a
  // sorted list would have put it first.
  EXPECT_EQ((Texts{"b", "c", "a"}), Of("d"));
  b.ClearCollection("d");
  b.AddMember("d", "z");
  b.AddMember("d", "y");
  EXPECT_EQ((Texts{"z", "y"}), Of("d"));  // never sorted again
}

TEST_F(CollectionOps, ParseCollection) {
  Fill("colors", false, {"red", "blue", "green", "  "});
  b.ParseCollection("colors", "seen", "Blue skies and red roofs");
  // The target is created sorted, hence blue before red although the source lists red first. The
  // source's empty member matches nothing.
  EXPECT_EQ((Texts{"blue", "red"}), Of("seen"));
  b.SetCollectionUnsorted("seen");
  b.ParseCollection("colors", "seen", "RED and green");
  // "red" is found again but already present, so just "green" is appended.
  EXPECT_EQ((Texts{"blue", "red", "green"}), Of("seen"));
  b.ParseCollection("nothing", "never", "red");
  EXPECT_EQ(nullptr, b.FindCollection("never"));
  // Into itself: every member is present already.
  b.ParseCollection("colors", "colors", "red blue green");
  EXPECT_EQ((Texts{"red", "blue", "green", ""}), Of("colors"));
}

TEST_F(CollectionOps, MergeCollection) {
  Fill("u", false, {"x", "y"});
  b.MergeCollection("u", "u");
  // Merging into an unsorted target adds without a duplicate check. The source is also the target
  // here, so the loop has to end at the two members present at the start, or it would chase its
  // own additions.
  EXPECT_EQ((Texts{"x", "y", "x", "y"}), Of("u"));
  Fill("s", true, {"b", "a"});
  b.MergeCollection("s", "s");
  EXPECT_EQ((Texts{"a", "b"}), Of("s"));
  b.MergeCollection("u", "s");  // sorted target drops what it has
  EXPECT_EQ((Texts{"a", "b", "x", "y"}), Of("s"));
  b.MergeCollection("s", "fresh");
  EXPECT_EQ((Texts{"a", "b", "x", "y"}), Of("fresh"));
  EXPECT_TRUE(b.FindCollection("fresh")->Members.Sorted());
  b.MergeCollection("nothing", "never");
  EXPECT_EQ(nullptr, b.FindCollection("never"));
  // The plain add: not trimmed.
  DataCollectionClass* raw = b.FindOrCreateCollection("raw");
  raw->Members.Add(" pad ");
  b.MergeCollection("raw", "s");
  // The padded text keeps its leading blank, which sorts before the letters.
  EXPECT_EQ((Texts{" pad ", "a", "b", "x", "y"}), Of("s"));
  // A large unsorted collection merged into itself, twice.
  DataCollectionClass* big = b.FindOrCreateCollection("big");
  b.SetCollectionUnsorted("big");
  // Each self-merge doubles the list, 1000 to 2000 to 4000, and every copy repeats the sequence,
  // so the last entry is m999 again.
  for (int i = 0; i < 1000; ++i) big->Members.Add("m" + std::to_string(i));
  b.MergeCollection("big", "big");
  b.MergeCollection("big", "big");
  EXPECT_EQ(4000, big->Members.Count());
  EXPECT_EQ("m999", big->Members[3999]);
}

TEST_F(CollectionOps, WordsToCollection) {
  b.WordsToCollection("The cat, the CAT!", "words");
  // Words arrive in upper case and without punctuation; the sorted target drops the repeats, while
  // the unsorted one below keeps each occurrence.
  EXPECT_EQ((Texts{"CAT", "THE"}), Of("words"));
  Fill("list", false, {});
  b.WordsToCollection("The cat, the CAT!", "list");
  EXPECT_EQ((Texts{"THE", "CAT", "THE", "CAT"}), Of("list"));
  b.WordsToCollection("", "empty");
  // An empty input still creates the target: the result is an empty list, not "<missing>".
  EXPECT_EQ(Texts{}, Of("empty"));
}

// The same script of operations on a sorted and on an unsorted collection.
TEST_F(CollectionOps, SortedAndUnsortedThroughEveryOperation) {
  for (bool sorted : {true, false}) {
    // Both passes share one brain, so each needs collection names of its own.
    const std::string n = sorted ? "s" : "u";
    const std::string src = n + "-src";
    Fill(n, sorted, {"pear", "Apple"});
    Fill(src, false, {"fig", "apple", "FIG"});  // AddMember refuses the second fig
    b.AddMember(n, "apple");
    b.AddMember(n, "kiwi");
    EXPECT_EQ((sorted ? Texts{"Apple", "kiwi", "pear"} : Texts{"pear", "Apple", "kiwi"}), Of(n)) << n;
    b.RemoveMember(n, "KIWI");
    b.ParseCollection(src, n, "a fig and an apple");
    // Parsing adds through the duplicate check in both kinds: "fig" is new, "apple" is refused
    // because "Apple" is there.
    EXPECT_EQ((sorted ? Texts{"Apple", "fig", "pear"} : Texts{"pear", "Apple", "fig"}), Of(n)) << n;
    b.MergeCollection(src, n);
    // Merging skips that check for the unsorted target, so fig and apple appear a second time.
    EXPECT_EQ((sorted ? Texts{"Apple", "fig", "pear"} : Texts{"pear", "Apple", "fig", "fig", "apple"}), Of(n))
        << n;
    b.WordsToCollection("pear plum", n);
    EXPECT_EQ((sorted ? Texts{"Apple", "fig", "pear", "PLUM"}
                      : Texts{"pear", "Apple", "fig", "fig", "apple", "PEAR", "PLUM"}),
              Of(n))
        << n;
    EXPECT_TRUE(b.IsInCollection(n, "Plum!"));
    b.ClearCollection(n);
    EXPECT_EQ(Texts{}, Of(n)) << n;
    EXPECT_EQ(sorted, b.FindCollection(n)->Members.Sorted());
  }
}

// The exports reach the same operations.
TEST(CollectionExports, AddRemoveAndTestThroughTheLibrary) {
  // RTLD_NOW resolves all symbols at load, so an undefined one fails here and not in a later call;
  // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
  void* lib = dlopen(VELMOR_SHARED_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  using Void0 = void (*)();
  using Void2 = void (*)(const char*, const char*);
  using Test2 = int32_t (*)(const char*, const char*);
  auto init = reinterpret_cast<Void0>(dlsym(lib, "InitBrainWithoutCallback"));
  auto fin = reinterpret_cast<Void0>(dlsym(lib, "FinalBrain"));
  auto add = reinterpret_cast<Void2>(dlsym(lib, "AddMember"));
  auto remove = reinterpret_cast<Void2>(dlsym(lib, "RemoveMember"));
  auto is_in = reinterpret_cast<Test2>(dlsym(lib, "IsInDataCollection"));
  // dlsym gives null for a name the library does not export, so every pointer is checked before
  // the first call.
  ASSERT_TRUE(init && fin && add && remove && is_in);
  init();
  EXPECT_EQ(0, is_in("pets", "a dog"));
  add("pets", "dog");
  EXPECT_EQ(1, is_in("PETS", "a Dog!"));
  EXPECT_EQ(0, is_in("pets", "dogs"));
  remove("pets", "DOG");
  EXPECT_EQ(0, is_in("pets", "a dog"));
  // Null names and texts must be accepted by the exports; the query then answers 0.
  add(nullptr, nullptr);
  EXPECT_EQ(0, is_in(nullptr, nullptr));

  // Whole collections: unsorted from here on, saved, cleared, loaded back.
  using Void1 = void (*)(const char*);
  auto load = reinterpret_cast<Void2>(dlsym(lib, "LoadCollection"));
  auto save = reinterpret_cast<Void2>(dlsym(lib, "SaveCollection"));
  auto clear = reinterpret_cast<Void1>(dlsym(lib, "ClearCollection"));
  auto unsorted = reinterpret_cast<Void1>(dlsym(lib, "SetCollectionUnsorted"));
  ASSERT_TRUE(load && save && clear && unsorted);
  test::TempDir dir;
  // "pets" still exists, though empty, after its last member was removed, so it can be made
  // unsorted; emu before cat in the saved file shows that it worked.
  unsorted("pets");
  add("pets", "emu");
  add("pets", "cat");
  // The temporary path string lives until the end of the full statement, so the pointer stays
  // valid during the call.
  save("pets", dir.File("pets.txt").c_str());
  // The file is compared byte by byte: one member per line, in list order, with CR LF after the
  // last one too.
  EXPECT_EQ("emu\r\ncat\r\n", test::ReadFileBytes(dir.File("pets.txt")));
  clear("pets");
  EXPECT_EQ(0, is_in("pets", "emu"));
  load("pets", dir.File("pets.txt").c_str());
  EXPECT_EQ(1, is_in("pets", "an emu"));
  load("fresh", dir.File("pets.txt").c_str());  // created by the load
  EXPECT_EQ(1, is_in("fresh", "the cat"));
  save("none", dir.File("none.txt").c_str());
  // Saving an unknown collection writes no file, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.txt")));
  fin();
  // Not closed: the library keeps its state until the process ends.
}

}  // namespace
}  // namespace velmor
