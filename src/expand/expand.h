// ExpandText: the one text expander. Replaces the 22 kinds of tokens
// ('^Fact{NAME}', '^Member{colors}', '^Add{1|2}', ...) kind by kind with
// values taken from the brain. The work of one call is bounded, so that
// self-reproducing values and adversarial texts always end promptly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velmor {

class BrainClass;
class PatternClass;
class StepPatternClass;

// How deeply expansions may nest, counted in BrainClass::ExpandDepth: an
// argument is one level deeper than its token's text, and "^Remain{}"
// re-enters through RemainingText, which expands the input again. Nesting
// has no other use than arguments such as '^Fact{^Member{^Fact{X}}}', so
// this is far beyond any script. At the limit the arguments of the deepest
// text are used as they stand, unexpanded ('^Fact{^Fact{A}}' at the limit
// reads the fact named '^Fact{A}', normally "#"), and a call that would go
// deeper (through RemainingText) returns its text unchanged. This also
// keeps the stack depth of an expansion small whatever the input nests.
inline constexpr int kMaxExpandNesting = 16;

// The most tokens that one outermost ExpandText call replaces, nested calls
// included. Values may reproduce their own token (a fact A holding
// '^Fact{A}', facts referring to each other in a cycle, an input holding
// "^Remain{}", whose value is that input again), which the re-scan rules
// would expand without end. When the count is reached, expansion stops:
// the text keeps what is replaced so far and the rest as it stands, later
// kinds included, and the calls up the nesting chain stop too after
// finishing the token they were computing. Real texts hold a handful of
// tokens; the bound is kept low because a user can type "^Remain{}", and
// every pattern of the mode expands the input once per cycle.
inline constexpr int kMaxExpandReplacements = 1000;

// The most bytes that the values of one outermost call may insert, nested
// calls included; reached, it stops expansion as above. It bounds the
// memory and copying of values that grow the text (facts holding several
// copies of their own token, "^Remain{}" in a long input). The value that
// crosses it is still inserted.
inline constexpr size_t kMaxExpandInsertedBytes = size_t{1} << 20;

// The most bytes that all the expansions of one outermost engine call (an
// export, a volition tick, a read) may insert together. Each expansion is
// small, but a task loop may expand a value that it makes longer at every
// step ('^Add{^Fact{N}|1}' on a text N), which costs time quadratic in the
// number of steps. Reached, expansion stops for the rest of the call, as
// for the caps above: texts are used as they stand; the next call starts
// afresh. An expansion outside any engine call counts only its own bytes.
inline constexpr size_t kMaxCallExpandBytes = size_t{16} << 20;
static_assert(kMaxCallExpandBytes >= kMaxExpandInsertedBytes);

// The most tokens that all the expansions of one outermost engine call may
// replace together. Every pattern of a mode expands the input once per
// reply, so a user who types a token that reproduces itself ("^Remain{}",
// whose value is the input again) sets off up to kMaxExpandReplacements
// replacements per pattern: 28 times the cost of a plain reply at 10,000
// patterns. Shared by the whole call, the work such an input can cause is
// a constant, a few hundred microseconds, whatever the size of the brain.
// Real texts replace a handful of tokens, so a call stays far below it
// unless a task loop expands at every step: such a loop of a thousand
// steps still fits. Reached, expansion stops for the rest of the call, as
// for the caps above: texts are used as they stand; the next call starts
// afresh. An expansion outside any engine call counts only its own tokens.
inline constexpr long kMaxCallExpandReplacements = 1024;
static_assert(kMaxCallExpandReplacements >= kMaxExpandReplacements);

// The call's expansion budget is spent (kMaxCallExpandReplacements or
// kMaxCallExpandBytes): every expansion returns its text as it stands until
// the call returns.
bool CallExpandBudgetSpent(const BrainClass& brain);

// The text with its tokens replaced. input is the text being answered
// (empty for volition, clauses and DoResponseFor); pattern and step_pattern
// are the context of "^Remain{}" (either may be null).
std::string ExpandText(BrainClass& brain, const std::string& text, const std::string& input,
                       PatternClass* pattern, StepPatternClass* step_pattern);

// True when text may hold a token: expansion of a caret-free text is the
// text itself.
inline bool MayHoldToken(std::string_view text) { return text.find('^') != std::string_view::npos; }

// FindClosingBrace("x^Fact{a{b}c}", 2) -> 13: the 1-based position of the
// brace that closes the first "{" at or after start; braces in between must
// balance. 0 when there is none.
size_t FindClosingBrace(std::string_view text, size_t start);

// SplitAtBar("a|b|c") -> {"a", "b|c"}; SplitAtBar("|5") -> {"|5", ""};
// SplitAtBar("5") -> {"5", ""}.
std::pair<std::string, std::string> SplitAtBar(std::string_view text);

}  // namespace velmor
