// Text utilities: the folding table, FindNoCase, CopyText, SplitWords and
// ContainsWord with its boundary and rejected-occurrence rules.
#include <gtest/gtest.h>

#include "platform/case_fold.h"
#include "text/name_list.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

TEST(UpperTable, FoldsWindows1252Letters) {
  EXPECT_EQ(UpperTable[0], 0);
  EXPECT_EQ(UpperTable['a'], 'A');
  EXPECT_EQ(UpperTable['z'], 'Z');
  EXPECT_EQ(UpperTable['A'], 'A');
  EXPECT_EQ(UpperTable['1'], '1');
  EXPECT_EQ(UpperTable[0xE9], 0xC9);  // é -> É
  EXPECT_EQ(UpperTable[0xFE], 0xDE);
  EXPECT_EQ(UpperTable[0xF7], 0xF7);  // ÷ has no case
  EXPECT_EQ(UpperTable[0xDF], 0xDF);  // ß stays
  EXPECT_EQ(UpperTable[0x9A], 0x8A);
  EXPECT_EQ(UpperTable[0x9C], 0x8C);
  EXPECT_EQ(UpperTable[0x9E], 0x8E);
  // This letter folds to 0x9F, not 32 lower like its neighbours, since 0xDF is already taken by ß.
  EXPECT_EQ(UpperTable[0xFF], 0x9F);
  // The total catches bytes that fold but should not: 26 ASCII letters, the 31 codes 0xE0 to 0xFE
  // less 0xF7, and the four single cases 0x9A, 0x9C, 0x9E and 0xFF.
  int changed = 0;
  for (int c = 0; c < 256; ++c) changed += UpperTable[c] != c;
  EXPECT_EQ(changed, 26 + 30 + 4);
}

// Positions count from 1, so 0 is free to mean not found, which is also the answer for an empty
// word or text. "aab" in "aaab" fails at start 1 on its third byte and must be tried again at
// start 2.
TEST(FindNoCase, Cases) {
  struct Row {
    const char* word;
    const char* text;
    size_t want;
  } rows[] = {
      {"CAT", "concatenate", 4}, {"", "abc", 0},       {"abc", "", 0},
      {"abcd", "abc", 0},        {"abc", "abc", 1},    {"c", "abc", 3},
      {"\xE9t\xE9", "\xC9T\xC9", 1}, {"xyz", "abc", 0}, {"aab", "aaab", 2},
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, FindNoCase(r.word, r.text)) << r.word << " in " << r.text;
}

// The start counts from 1 and the length is cut at the end of the text: 10 bytes from position 5
// of "abcdef" give "ef". A start of 0 or past the end gives "".
TEST(CopyText, Cases) {
  EXPECT_EQ(CopyText("abcdef", 3, 2), "cd");
  EXPECT_EQ(CopyText("abcdef", 5, 10), "ef");
  EXPECT_EQ(CopyText("abc", 5, 2), "");
  EXPECT_EQ(CopyText("abc", 0, 2), "");
  EXPECT_EQ(CopyText("abc", 2, 0), "");
  EXPECT_EQ(CopyText("abc", 4, 1), "");
  EXPECT_EQ(CopyText("", 1, 1), "");
}

TEST(SplitWords, LettersOnlyFormWords) {
  NameList words;
  // The apostrophe, the hyphens and the digit all separate words, and the 2 forms no word of its
  // own. Words come out in upper case.
  SplitWords("Don't stop-2-go", words);
  ASSERT_EQ(words.Count(), 4);
  EXPECT_EQ(words[0], "DON");
  EXPECT_EQ(words[1], "T");
  EXPECT_EQ(words[2], "STOP");
  EXPECT_EQ(words[3], "GO");
  NameList none;
  SplitWords("", none);
  EXPECT_EQ(none.Count(), 0);
  NameList sorted(true);
  SplitWords("the cat the dog", sorted);
  // The sorted list drops the second THE, leaving CAT, DOG and THE.
  EXPECT_EQ(sorted.Count(), 3);
}

// A match touching a letter or digit is cut out of the text and the search goes on in what is
// left, so want_pos refers to the shortened text. "Cats and a cat" loses "Cat" and becomes "s and
// a cat", with the word at 9 instead of 12. "cacatt" loses the "cat" at 3, and the remains join
// into a new "cat" at 1.
TEST(ContainsWord, BoundaryAndRemovalRules) {
  struct Row {
    const char* name;
    const char* word;
    const char* text;
    bool want;
    int want_pos;
  } rows[] = {
      {"plain", "cat", "The cat sat", true, 5},
      {"inside a word", "cat", "concatenate", false, 0},
      {"rejected then found in shortened text", "cat", "Cats and a cat", true, 9},
      {"removal joins neighbours", "cat", "cacatt", true, 1},
      {"digit after", "cat", "cat9 food", false, 0},
      {"digit after, mid text", "cat", "a cat9 b", false, 0},
      {"high byte is a boundary", "caf", "caf\xE9", true, 1},
      {"non-word last char needs nothing after", "hi!", "hi!there", true, 1},
      {"word trimmed, texts equal", "  hello ", "HELLO", true, 1},
      {"word of non-word chars", "?", "why?", true, 4},
      {"digits need boundaries too", "2", "a2b 2", true, 4},
  };
  for (const auto& r : rows) {
    // A value no search returns, so the check on want_pos also proves that a failed search writes
    // 0.
    int pos = -7;
    EXPECT_EQ(r.want, ContainsWord(r.word, r.text, pos)) << r.name;
    EXPECT_EQ(r.want_pos, pos) << r.name;
  }
}

// Unlike a failed search, a blank word returns before pos is written, so callers keep their old
// value.
TEST(ContainsWord, BlankWordLeavesPositionAlone) {
  int pos = 42;
  EXPECT_FALSE(ContainsWord("   ", "anything", pos));
  EXPECT_EQ(pos, 42);
}

TEST(NameList, UnsortedKeepsDuplicatesAndFindsFirst) {
  NameList list;
  list.Add("b");
  list.Add("a");
  list.Add("B");
  EXPECT_EQ(list.Count(), 3);
  // Lookup ignores case, so "B" finds the earlier "b" at 0, not its exact spelling at 2.
  EXPECT_EQ(list.IndexOf("B"), 0);
  EXPECT_EQ(list.IndexOf("x"), -1);
}

TEST(NameList, SortedIgnoresRepeatsAndKeepsOrder) {
  NameList list(true);
  list.Add("banana");
  list.Add("Apple");
  list.Add("apple");
  list.Add("\xE9tude");  // folds to 0xC9, after the ASCII letters
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], "Apple");
  EXPECT_EQ(list[1], "banana");
  EXPECT_EQ(list.IndexOf("BANANA"), 1);
  EXPECT_EQ(list.IndexOf("\xC9TUDE"), 2);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// Every change to the list can make a lookup index stale, so each is followed by a search. Names
// repeat after 50 entries: name7 sits at 7 and 57, and deleting the first moves the second to 56.
// Likewise the second name0 moves from 50 to 49, and is found once entry 0 is renamed.
TEST(NameList, LargeUnsortedListsFindTheFirstEntryThroughTheIndex) {
  NameList list;
  for (int i = 0; i < 100; ++i) list.Add("name" + std::to_string(i % 50));
  EXPECT_EQ(list.IndexOf("NAME7"), 7);   // the first of two entries
  list.Delete(7);                        // moves every later entry
  EXPECT_EQ(list.IndexOf("name7"), 56);  // the second copy, shifted
  list.SetText(0, "renamed");
  EXPECT_EQ(list.IndexOf("RENAMED"), 0);
  EXPECT_EQ(list.IndexOf("name0"), 49);
  list.Add("late");
  EXPECT_EQ(list.IndexOf("LATE"), list.Count() - 1);
  list.RemoveIf([](const NameList::Entry& e) { return e.Text == "renamed"; });
  EXPECT_EQ(list.IndexOf("renamed"), -1);
  EXPECT_EQ(list.IndexOf("name1"), 0);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// The texts repeat each other and an entry already present, in different cases, so the batch must
// settle ties as single adds do: the earliest spelling wins. Both lists end as Apple, Banana,
// cherry, date, fig, pear.
TEST(NameList, AddAllMatchesAddingOneByOne) {
  const std::vector<std::string> texts = {"pear", "Apple", "fig", "APPLE", "banana", "Fig", "cherry", "pear"};
  NameList one_by_one(true);
  one_by_one.Add("Banana");
  one_by_one.Add("date");
  NameList batch(true);
  batch.Add("Banana");
  batch.Add("date");
  for (const auto& t : texts) one_by_one.Add(t);
  batch.AddAll(texts);
  ASSERT_EQ(batch.Count(), one_by_one.Count());
  for (int i = 0; i < batch.Count(); ++i) EXPECT_EQ(batch[i], one_by_one[i]) << i;
  EXPECT_EQ(batch[0], "Apple");   // the first of two equal texts stays
  EXPECT_EQ(batch[1], "Banana");  // an entry already present wins
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// The plain definition: the leftmost start where every byte folds alike.
size_t NaiveFindNoCase(std::string_view word, std::string_view text) {
  // Without the test for an empty word the loop would match it at once and return 1.
  if (word.empty() || text.empty() || word.size() > text.size()) return 0;
  for (size_t p = 0; p + word.size() <= text.size(); ++p) {
    size_t k = 0;
    while (k < word.size() && FoldByte(text[p + k]) == FoldByte(word[k])) ++k;
    if (k == word.size()) return p + 1;
  }
  return 0;
}

TEST(FindNoCase, AgreesWithThePlainDefinitionOnRandomTexts) {
  // Few letters, with both spellings of each, so that near misses abound.
  const std::string alphabet = "aAbB \xE9\xC9\x9A\x8A\xFF\x9F";
  // A xorshift generator must not start at 0, or it would yield 0 forever. The fixed seed makes a
  // failing round repeat on the next run.
  uint32_t x = 12345;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string word, text;
    // Words have 1 to 4 bytes and texts 0 to 39, so empty texts and words longer than their text
    // occur too.
    const size_t wn = next() % 4 + 1, tn = next() % 40;
    for (size_t k = 0; k < wn; ++k) word += alphabet[next() % alphabet.size()];
    for (size_t k = 0; k < tn; ++k) text += alphabet[next() % alphabet.size()];
    ASSERT_EQ(NaiveFindNoCase(word, text), FindNoCase(word, text)) << "'" << word << "' in '" << text << "'";
    // Runs from 1 to two past the end of the text, where nothing may be found.
    const size_t from = next() % (tn + 2) + 1;
    size_t want = 0;
    if (from <= text.size()) {
      const size_t r = NaiveFindNoCase(word, std::string_view(text).substr(from - 1));
      // The result counts from the start of the cut text, so it is shifted back: a match at 3 when
      // searching from 5 is position 7 of the whole text. A 0 must stay 0.
      want = r ? r + from - 1 : 0;
    }
    ASSERT_EQ(want, FindNoCaseFrom(word, text, from)) << "from " << from;
  }
}

}  // namespace
}  // namespace velmor
