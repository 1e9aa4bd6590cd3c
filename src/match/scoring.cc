// Shared parts of scoring and of the remaining text.
#include "match/scoring.h"

#include "brain/brain.h"
#include "expand/expand.h"
#include "match/text_utils.h"

namespace velmor {

PreparedInput::PreparedInput(BrainClass& brain, const std::string& input, PatternClass* pattern,
                             StepPatternClass* step_pattern)
    : expanded_(&input) {
  if (MayHoldToken(input)) {
    expanded_storage_ = ExpandText(brain, input, input, pattern, step_pattern);
    expanded_ = &expanded_storage_;
  }
  upper_ = AsciiUpper(*expanded_);
  // Once the call's expansion budget is spent every expansion is the
  // identity, so the fragments need not expand the input again.
  has_caret_ = MayHoldToken(*expanded_) && !CallExpandBudgetSpent(brain);
}

std::string RemoveFragmentWords(BrainClass& brain, const std::vector<std::unique_ptr<WordFragmentClass>>& fragments,
                                const std::string& text, PatternClass* pattern, StepPatternClass* step_pattern,
                                bool custom_sub_too) {
  std::string result = text;
  // The text expanded is the context of the words' expansions; a word
  // without a caret has nothing to expand, so it is made only when a word
  // needs it.
  std::string context;
  bool have_context = false;
  for (size_t i = 0; i < fragments.size(); ++i) {
    const WordFragmentClass& f = *fragments[i];
    const bool word_test = (f.Relation >= kFragAnd && f.Relation <= kFragCustom) ||
                           (custom_sub_too && f.Relation == kFragCustomSub);
    if (!word_test) continue;
    if (MayHoldToken(f.WordFrag) && !have_context) {
      context = MayHoldToken(text) ? ExpandText(brain, text, text, pattern, step_pattern) : text;
      have_context = true;
    }
    const std::string word =
        AsciiUpper(MayHoldToken(f.WordFrag) ? ExpandText(brain, f.WordFrag, context, pattern, step_pattern) : f.WordFrag);
    const size_t p = FindNoCase(word, result);
    if (p > 0) result.erase(p - 1, word.size());
  }
  return result;
}

}  // namespace velmor
