// The 18 fragment types: their constants, names and what scoring needs to
// know of each (what it tests, what it scores when the test holds and when
// it fails, whether "^Remain{}" takes its word out), all generated from the
// list in fragment_types.def. Script files carry the names, never the
// numbers. Everything that scores a fragment, checks a script's scores or
// removes fragment words reads this table.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace velmor {

// 32-bit score arithmetic wraps like the integers it models.
inline constexpr int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline constexpr int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// What a fragment tests.
enum FragmentTest : uint8_t {
  kNoTest,             // None and the markers: scores its Fails score, reads nothing
  kInputWordTest,      // its word in the input, as a whole word; moves the position
  kInputSubTest,       // its word in the input, as a substring
  kOutputWordTest,     // its word in the last output, as a whole word; moves the position
  kFactTest,           // a fact equals a value
  kStateTest,          // the current state is the one named
  kCollectionTest,     // a member of a collection is in the input, as a whole word
  kCollectionSubTest,  // the same, as a substring
  kExtractTest,        // a template matches the input; its parts become facts
  kLibraryScore,       // no test: a library function's value is the score (0 when it cannot be called)
};

// A score of the table: a number, or the fragment's own bonus or minus its
// penalty.
struct ScoreRule {
  enum Source : uint8_t { kFixed, kOwnBonus, kOwnMinusPenalty } source;
  int32_t value;
};
inline constexpr ScoreRule Fixed(int32_t value) { return {ScoreRule::kFixed, value}; }
inline constexpr ScoreRule kBonus{ScoreRule::kOwnBonus, 0};
inline constexpr ScoreRule kMinusPenalty{ScoreRule::kOwnMinusPenalty, 0};

enum RemainRule : uint8_t { kNeverRemoved, kInEveryRemain, kInPatternRemain };

struct FragmentTypeInfo {
  FragmentTest Test;
  ScoreRule Holds, Fails;
  RemainRule Remain;
};

enum FragmentType : uint8_t {
#define VELMOR_FRAGMENT_TYPE(constant, name, test, holds, fails, remain) k##constant,
#include "model/fragment_types.def"
#undef VELMOR_FRAGMENT_TYPE
};

inline constexpr FragmentTypeInfo kFragmentTypes[] = {
#define VELMOR_FRAGMENT_TYPE(constant, name, test, holds, fails, remain) {test, holds, fails, remain},
#include "model/fragment_types.def"
#undef VELMOR_FRAGMENT_TYPE
};

inline constexpr int kFragmentTypeCount = static_cast<int>(std::size(kFragmentTypes));
static_assert(kFragmentTypeCount == 18 && kFragExtract == 17);

// The row of a type; a number outside the table is "None".
inline constexpr const FragmentTypeInfo& FragmentTypeOf(uint8_t type) {
  return kFragmentTypes[type < kFragmentTypeCount ? type : uint8_t{kFragNone}];
}

// The two scores of a fragment: when its test holds and when it fails.
// -Penalty wraps like the 32-bit score it is (the most negative penalty has
// no positive counterpart). For a library score both are 0, the score when
// the call cannot be made.
struct FragmentScores {
  int32_t Holds = 0, Fails = 0;
};
inline constexpr int32_t ScoreFrom(const ScoreRule& rule, int32_t bonus, int32_t penalty) {
  return rule.source == ScoreRule::kFixed       ? rule.value
         : rule.source == ScoreRule::kOwnBonus ? bonus
                                               : WrapSub(0, penalty);
}
inline constexpr FragmentScores ScoresOf(uint8_t type, int32_t bonus, int32_t penalty) {
  const FragmentTypeInfo& t = FragmentTypeOf(type);
  return {ScoreFrom(t.Holds, bonus, penalty), ScoreFrom(t.Fails, bonus, penalty)};
}

// Whether the type's scores are the fragment's bonus and penalty alone, so
// that with 0,0 it can never change a score.
inline constexpr bool ScoresOnlyBonusAndPenalty(uint8_t type) {
  const FragmentTypeInfo& t = FragmentTypeOf(type);
  return t.Holds.source == ScoreRule::kOwnBonus && t.Fails.source == ScoreRule::kOwnMinusPenalty;
}

// Whether a fragment of the type moves the pattern's running word position
// (its order rule): the whole-word tests do, nothing else.
inline constexpr bool MovesPosition(uint8_t type) {
  const FragmentTest test = FragmentTypeOf(type).Test;
  return test == kInputWordTest || test == kOutputWordTest;
}

// Whether a fragment of the type tests its word against the input alone,
// so that with a word holding no token its score depends on the input text
// only.
inline constexpr bool TestsTheInputText(uint8_t type) {
  const FragmentTest test = FragmentTypeOf(type).Test;
  return test == kInputWordTest || test == kInputSubTest;
}

// Whether "^Remain{}" takes the word of a fragment of the type out of the
// text: AND, OR, NOT and CUSTOM, and CUSTOM-Sub in a pattern's (asked with
// in_pattern).
inline constexpr bool RemovesItsWord(uint8_t type, bool in_pattern) {
  const RemainRule r = FragmentTypeOf(type).Remain;
  return r == kInEveryRemain || (in_pattern && r == kInPatternRemain);
}

// FragmentTypeFromName(" and ") -> 1; a name in no entry gives 0 ("None").
uint8_t FragmentTypeFromName(std::string_view name);
// FragmentTypeName(17) -> "EXTRACT"; a number outside the table gives "None".
const std::string& FragmentTypeName(int type);

}  // namespace velmor
