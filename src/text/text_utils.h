// The text matching operations every word test of the engine goes through:
// case-insensitive search, whole-word containment, substring copy and the
// word splitter, plus the small trimming and upper-casing helpers they use.
// Positions are 1-based; 0 means "not found". All functions are re-entrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

class NameList;

// A blank is any byte of code 32 or less.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Trim("  a b \t") -> "a b".
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// AsciiUpper("café") -> "CAFé": only a to z change.
std::string AsciiUpper(std::string_view text);
inline char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// FindNoCase("CAT", "concatenate") -> 4. Folds through UpperTable and
// allocates nothing. 0 when word or text is empty or word is longer.
size_t FindNoCase(std::string_view word, std::string_view text);
// The same search starting at 1-based position from (positions reported
// relative to the whole text).
size_t FindNoCaseFrom(std::string_view word, std::string_view text, size_t from);

// CopyText("abcdef", 3, 2) -> "cd"; CopyText("abcdef", 5, 10) -> "ef".
std::string CopyText(std::string_view text, long long index, long long count);

// IsWordChar: '0'-'9' or 'A'-'Z' (tests run on upper-cased text).
inline bool IsWordChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// SplitWords("Don't stop-2-go") appends DON, T, STOP, GO to list.
void SplitWords(std::string_view text, NameList& list);

// ContainsWord("cat", "Cats and a cat", pos) -> true, pos 9 (a position in
// the text shortened by the removal of the rejected first occurrence).
bool ContainsWord(std::string_view word, std::string_view text, int& position);

// What the search works in when it rejects an occurrence: the text
// shortened so far and its matcher's tables. A caller that keeps one across
// calls makes the search allocation-free once it has grown.
struct WordSearchScratch {
  std::string text;               // the text shortened by rejected occurrences
  std::vector<uint32_t> failure;  // the word's failure function
  std::vector<uint32_t> states;   // the matcher's state after each byte of text
};

// ContainsWord for callers that prepared their texts: word already ASCII
// upper-cased and trimmed (not empty), text already ASCII upper-cased.
// Linear in the text, however many occurrences are rejected.
bool ContainsPreparedWord(std::string_view upper_word, std::string_view upper_text, int& position,
                          WordSearchScratch& scratch);
// The same by the rule as stated: cut each rejected occurrence out and
// search again from the start (quadratic in the worst case). Kept as the
// reference the fast search is tested against; building with
// -DVELMOR_PLAIN_WORD_SEARCH makes ContainsPreparedWord use it.
bool ContainsPreparedWordPlain(std::string_view upper_word, std::string_view upper_text, int& position,
                               std::string& scratch);
// The same with a scratch of its own (allocates when an occurrence is rejected).
inline bool ContainsPreparedWord(std::string_view upper_word, std::string_view upper_text, int& position) {
  WordSearchScratch scratch;
  return ContainsPreparedWord(upper_word, upper_text, position, scratch);
}

// EqualAsciiNoCase("Happy", "HAPPY") -> true: equal once both are ASCII
// upper-cased, without building the copies.
bool EqualAsciiNoCase(std::string_view a, std::string_view b);

}  // namespace velmor
