// What patterns and step patterns share when they score and answer: the
// input prepared once per pass, the best-of-list choice, and the removal of
// the words of word fragments ("^Remain{}").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "match/fragment.h"

namespace velmor {

class BrainClass;
class PatternClass;
class StepPatternClass;

// No candidate can be chosen that scores this or less.
inline constexpr int32_t kNoScore = -30000;

// The input of one scoring pass: expanded once with the scoring object as
// context (used as it stands when it holds no caret), and upper-cased once
// for all fragments.
class PreparedInput {
 public:
  PreparedInput(BrainClass& brain, const std::string& input, PatternClass* pattern, StepPatternClass* step_pattern);
  PreparedInput(const PreparedInput&) = delete;
  PreparedInput& operator=(const PreparedInput&) = delete;
  // Valid while this object lives (and, without a caret, the input too).
  ScoringInput Get() const { return ScoringInput{*expanded_, upper_, has_caret_, &cache_}; }

 private:
  std::string expanded_storage_;  // the expansion, when the input has a caret
  const std::string* expanded_;   // the input as the fragments see it
  std::string upper_;
  bool has_caret_;                // the expanded input still holds a caret
  mutable ScoringCache cache_;           // shared by the fragments of the pass
};

// The candidate with the strictly highest Score above kNoScore, ties to the
// earlier one; nullptr when there is none. Scoring cannot normally change
// the list, but it is indexed and re-checked in case a library calls back.
template <class T>
T* BestScoring(const std::vector<std::unique_ptr<T>>& candidates, const std::string& input) {
  int32_t best_score = kNoScore;
  T* best = nullptr;
  for (size_t i = 0; i < candidates.size(); ++i) {
    T* candidate = candidates[i].get();
    const int32_t s = candidate->Score(input);
    if (s > best_score) {
      best_score = s;
      best = candidate;
    }
  }
  return best;
}

// text without the first occurrence, as a substring, of the word of each
// word fragment (AND, OR, NOT, CUSTOM, and CUSTOM-Sub when asked); each word
// expanded with the text, itself expanded, as the input.
std::string RemoveFragmentWords(BrainClass& brain, const std::vector<std::unique_ptr<WordFragmentClass>>& fragments,
                                const std::string& text, PatternClass* pattern, StepPatternClass* step_pattern,
                                bool custom_sub_too);

// 32-bit score arithmetic wraps like the integers it models.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace velmor
