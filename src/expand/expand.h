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
struct EngineCallState;
class PatternClass;
class StepPatternClass;
class TurnContext;
struct InputExpansionRecord;  // engine/turn.h

// How deeply expansions may nest, counted in EngineCallState::ExpandDepth: an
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

// What all the expansions of one call insert together has no bound of its
// own: every byte inserted is charged to the call's fuel, which ends a task
// loop that expands a value it makes longer at every step
// ('^Add{^Fact{N}|1}' on a text N) as it ends any other work.

// The most tokens that the expansions started by scoring (the input as
// each pattern sees it, the words of fragments, "^Remain{}" within them)
// may replace together in one outermost engine call. Every pattern of a
// mode expands an input that holds a token once per reply, so a user who
// types a token that reproduces itself ("^Remain{}", whose value is the
// input again) sets off up to kMaxExpandReplacements replacements per
// pattern: 28 times the cost of a plain reply at 10,000 patterns. Shared
// by the call, the work such an input can cause is a constant, a few
// hundred microseconds, whatever the size of the brain. Responses and
// task lists are not counted: a task loop that expands at every step is
// bounded by the step budget and the fuel. Reached,
// the expansions of scoring stop for the rest of the call: texts are used
// as they stand; the next call starts afresh.
inline constexpr long kMaxCallExpandReplacements = 1024;
static_assert(kMaxCallExpandReplacements >= kMaxExpandReplacements);

// The most fuel (the measure of work of engine/engine_call.h) that the
// expansions of the input as each pattern sees it (ExpandInput) may burn
// together in one outermost engine call, the values they compute
// included. The replacement budget counts tokens, not their cost: a typed
// token that reproduces itself in an input of a few kilobytes makes each
// pattern's expansion copy up to kMaxExpandInsertedBytes, a long input
// holding any token is copied again by every pattern, and a typed token
// whose value searches a collection ("^MemberZ{", a fresh random pick
// each time) costs the collection's size, each time; a thousand of them
// took from milliseconds to the whole fuel of the call. This one is the
// work of handling some 2 KiB of text, a small part of what the full scan
// of a plain input costs in a brain of a hundred patterns, so that even a
// token whose every value is fresh (a random "^AutoName{}") keeps a reply
// of that brain within a few times its plain cost: the fuel counts every
// byte a replacement inserts, so the text that a self-reproducing token
// leaves for the first pattern's fragments grows by about that much (and
// one value) at most, and a token in a line of input of 80 bytes is
// expanded for about the first ten patterns. Only what the user typed is counted: the words
// of fragments and the other fields that scoring expands hold what the
// script's author wrote, and keep the replacement budget alone. Reached,
// the input is used as typed by every later pattern of the call (and
// nothing it holds is expanded for them); an expansion of the input that
// starts below it makes each replacement while the call is still below it.
inline constexpr uint64_t kMaxCallInputExpandFuel = uint64_t{1} << 11;

// The input of turn as its pattern or step pattern sees it: the input
// expanded with itself as the input, its fuel counted against
// kMaxCallInputExpandFuel. record, when given, is set to what it did.
std::string ExpandInput(TurnContext& turn, InputExpansionRecord* record = nullptr);
// Counts and charges what making the expansion of record again would, and
// true, when that expansion is reusable and nothing would end it part-way
// now (a budget, the fuel); then its text is the one made before, for the
// caller who knows that nothing it reads has changed since. Otherwise
// false, and nothing is done.
bool ReplayInputExpansion(TurnContext& turn, const InputExpansionRecord& record);
// Its two halves, for a caller that charges the fuel later, in one sum
// with other work (the compiled full scan): whether ReplayInputExpansion
// would count and charge record now, had the call burnt fuel_burnt units;
// and the counting, without the fuel. The counts are those that making it
// counts, against the same limits: the text's replacements and bytes, the
// replacements of scoring, the input's fuel, and the call's fuel.
bool InputExpansionReplays(const TurnContext& turn, const InputExpansionRecord& record, uint64_t fuel_burnt);
void CountInputExpansionAgain(EngineCallState& call, const InputExpansionRecord& record);
// What the expansions of the input have burnt in the call so far, the one
// running included; and whether that reached kMaxCallInputExpandFuel.
uint64_t InputExpandFuel(const EngineCallState& call);
bool InputExpandBudgetSpent(const EngineCallState& call);

// The call's expansion budget is spent for the expansion about to start:
// kMaxCallExpandReplacements, while a pattern is scored. Such an expansion
// returns its text as it stands.
bool CallExpandBudgetSpent(const EngineCallState& call);

// The text with its tokens replaced, in turn. input is the text that the
// tokens read (the turn's input, or a form of it); the turn's pattern or
// step pattern is the context of "^Remain{}" (neither may be set).
std::string ExpandText(TurnContext& turn, const std::string& text, const std::string& input);
// The same in a turn of its own: input is the text being answered (empty
// for volition, clauses and DoResponseFor); pattern and step_pattern are
// the context of "^Remain{}" (either may be null).
std::string ExpandText(BrainClass& brain, const std::string& text, const std::string& input,
                       PatternClass* pattern, StepPatternClass* step_pattern);

// The markers of the 22 token kinds in the order of their replacement
// ("^Fact{", "^State{}", ...), for documentation and editors.
inline constexpr int kExpansionKindCount = 22;
std::string_view ExpansionMarker(int kind);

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

// The value of "^Remain{}": text without the first occurrence, as a
// substring, of the word of each word fragment of the pattern (AND, OR,
// NOT, CUSTOM, CUSTOM-Sub) or step pattern (the same but CUSTOM-Sub) that
// turn works on; empty when it works on neither.
std::string RemainingText(TurnContext& turn, const std::string& text);

}  // namespace velmor
