// The linear whole-word search and the batched sorted inserts, each against
// the plain path it replaces: the same answers (and positions, and order)
// for the named cases and for many random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/name_list.h"
#include "text/text_utils.h"
#include "platform/case_fold.h"

namespace velmor {
namespace {

struct Answer {
  bool found;
  int position;
  bool operator==(const Answer&) const = default;
};
void PrintTo(const Answer& a, std::ostream* os) { *os << (a.found ? "found at " : "not found, ") << a.position; }

Answer Fast(const std::string& word, const std::string& text) {
  WordSearchScratch scratch{"left over from an earlier call", {9, 9, 9}, {7, 7}};
  int position = -7;
  const bool found = ContainsPreparedWord(Trim(AsciiUpper(word)), AsciiUpper(text), position, scratch);
  return {found, position};
}

Answer Plain(const std::string& word, const std::string& text) {
  std::string scratch;
  int position = -7;
  const bool found = ContainsPreparedWordPlain(Trim(AsciiUpper(word)), AsciiUpper(text), position, scratch);
  return {found, position};
}

TEST(WordSearch, NamedCasesAgreeWithThePlainRule) {
  struct Row {
    const char* word;
    const char* text;
    Answer want;
  };
  const Row rows[] = {
      {"cat", "The cat sat", {true, 5}},
      {"cat", "concatenate", {false, 0}},
      {"cat", "Cats and a cat", {true, 9}},  // a position in the shortened text
      {"cat", "cacatt", {true, 1}},          // the cut leaves CAT, equal to the word
      {"cat", "cat9 food", {false, 0}},
      {"cat", "a cat9 b", {false, 0}},
      {"cat", "9cat", {false, 0}},
      {"caf", "caf\xE9", {true, 1}},
      {"caf", "CAF\xC9 caf", {true, 1}},
      {"hi!", "hi!there", {true, 1}},
      {"?", "what?", {true, 5}},
      {"how", "howx howx howx how", {true, 7}},  // each rejected one cut out: "x x x how"
      {"aa", "aaaaa", {false, 0}},
      {"ab", "aabb", {true, 1}},
      {"cat", "ccatat", {true, 1}},
      {"cat", "xcatcat cat", {true, 3}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Plain(row.word, row.text), row.want) << row.word << " in " << row.text;
    EXPECT_EQ(Fast(row.word, row.text), row.want) << row.word << " in " << row.text;
  }
}

// Random texts over an alphabet that makes occurrences, near misses,
// nested cuts, digits beside words, bytes of the upper half and their case
// partners, and punctuation frequent.
TEST(WordSearch, RandomTextsAgreeWithThePlainRule) {
  std::mt19937 rng(20261224);
  const std::vector<std::string> pieces = {"c",  "a",  "t",  "cat", "CA", "s", " ",    "9",   "0",
                                           "!",  "?",  "'",  "-",   "\xE9", "\xC9", "\xFF", "\x9F", "ca",
                                           "at", "h",  "i",  "hi",  "x",  "é", std::string(1, '\0'), "\t"};
  const std::vector<std::string> words = {"cat", "CAT", "a", "c", "at", "ca", "cat9", "9", "hi!", "?",
                                          "\xE9", "caf\xE9", "x x", " cat ", "cacat", "tat", "\xFF" "c", "!c"};
  long agreeing = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const std::string& word = words[rng() % words.size()];
    const Answer plain = Plain(word, text);
    ASSERT_EQ(Fast(word, text), plain) << "word '" << word << "' text '" << text << "'";
    agreeing += plain.found;
  }
  EXPECT_GT(agreeing, 1000);  // the alphabet does make matches
}

TEST(WordSearch, LongTextsOfNearMissesAgree) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += (i % 7 == 3) ? "howhow " : "howx ";
  EXPECT_EQ(Fast("how", text), Plain("how", text));
  EXPECT_EQ(Fast("how", text + "how"), Plain("how", text + "how"));
  EXPECT_EQ(Fast("howx howx", text), Plain("howx howx", text));
}

// A sorted list fed by Add, read at random moments, against a vector that
// takes each text at its sorted place at once (the plain path).
TEST(SortedNameList, BatchedAddsKeepTheOrderAndDuplicateRulesOfInsertion) {
  std::mt19937 rng(7);
  const char* stems[] = {"apple", "Apple", "APPLE", "banana", "b", "B", "", " ", "\xE9t\xE9", "\xC9T\xC9", "z"};
  for (int round = 0; round < 200; ++round) {
    NameList list(true);
    std::vector<std::string> plain;
    const int adds = static_cast<int>(rng() % 300);
    for (int i = 0; i < adds; ++i) {
      std::string text = stems[rng() % std::size(stems)];
      if (rng() % 2) text += std::to_string(rng() % 60);
      list.Add(text);
      auto at = std::lower_bound(plain.begin(), plain.end(), text,
                                 [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
      if (at == plain.end() || !EqualNoCase(*at, text)) plain.insert(at, text);
      ASSERT_EQ(list.Count(), static_cast<int>(plain.size()));
      ASSERT_TRUE(list.Contains(text));
      const int read = static_cast<int>(rng() % 10);
      if (read == 0) {
        const size_t k = rng() % plain.size();
        ASSERT_EQ(list[static_cast<int>(k)], plain[k]);
      } else if (read == 1 && !plain.empty()) {
        const int k = static_cast<int>(rng() % plain.size());
        ASSERT_EQ(list.IndexOf(plain[static_cast<size_t>(k)]), k);
      } else if (read == 2 && !plain.empty()) {
        const int k = static_cast<int>(rng() % plain.size());
        list.Delete(k);
        plain.erase(plain.begin() + k);
      }
    }
    ASSERT_EQ(list.Count(), static_cast<int>(plain.size()));
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(list[static_cast<int>(i)], plain[i]) << "round " << round;
  }
}

// An unsorted list large enough to keep a look-up index, with repeats:
// deletions update the index in place, and every look-up must still find
// the first equal entry, as a linear search does.
TEST(UnsortedNameList, DeletionsKeepTheIndexFindingTheFirstEntry) {
  std::mt19937 rng(11);
  NameList list;
  std::vector<std::string> plain;
  auto first = [&](const std::string& text) {
    for (size_t i = 0; i < plain.size(); ++i)
      if (EqualNoCase(plain[i], text)) return static_cast<int>(i);
    return -1;
  };
  for (int step = 0; step < 20000; ++step) {
    const std::string text = (rng() % 2 ? "k" : "K") + std::to_string(rng() % 80);
    const int action = static_cast<int>(rng() % 3);
    if (action == 0 || plain.size() < 40) {
      list.Add(text);
      plain.push_back(text);
    } else if (action == 1) {
      const int k = static_cast<int>(rng() % plain.size());
      list.Delete(k);
      plain.erase(plain.begin() + k);
    }
    ASSERT_EQ(list.IndexOf(text), first(text)) << "step " << step;
  }
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(list[static_cast<int>(i)], plain[i]);
}

}  // namespace
}  // namespace velmor
