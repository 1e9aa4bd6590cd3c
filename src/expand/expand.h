// ExpandText: the one text expander. Replaces the 22 kinds of tokens
// ('^Fact{NAME}', '^Member{colors}', '^Add{1|2}', ...) kind by kind with
// values taken from the brain. The work of one call is bounded, so that
// self-reproducing values and adversarial texts always end promptly.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

class BrainClass;
class PatternClass;
class StepPatternClass;

// The text with its tokens replaced. input is the text being answered
// (empty for volition, clauses and DoResponseFor); pattern and step_pattern
// are the context of "^Remain{}" (either may be null).
std::string ExpandText(BrainClass& brain, const std::string& text, const std::string& input,
                       PatternClass* pattern, StepPatternClass* step_pattern);

// True when text may hold a token: expansion of a caret-free text is the
// text itself.
inline bool MayHoldToken(std::string_view text) { return text.find('^') != std::string_view::npos; }

}  // namespace velmor
