// The expansion tokens. One table lists the 22 kinds in the order in which
// they are replaced, each with its marker and the function computing its
// value. A kind's loop replaces its leftmost token again and again until
// none is left; a value is scanned again for its own kind and all later
// ones, never for earlier ones.
//
// Cost: after a replacement at p the next token of the same kind cannot
// start before p - L + 1 (L the marker's length), because the unchanged
// text before p held none. The text is kept in a gap buffer whose cursor
// stays there, so a kind's pass costs time linear in the text plus what
// its values insert, not a copy of the whole text per replacement.
//
// A value that holds its own token ("^Remain{}" or "^Input{0}" in a typed
// input: its value is the input again; a fact holding '^Fact{' its own
// name '}') is replaced up to the budget, a thousand times over.
// Such a loop settles after a replacement or two into a steady state, in
// which every replacement does the same: the same value, its token found at
// the same place in it, the same work charged. ExpandKind then makes all
// the replacements the budgets allow at once (RepeatSteady): the same text,
// counts and fuel as one at a time, in a few copies.
#include "expand/expand.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "brain/auto_name.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/numbers.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

constexpr size_t kNone = std::string_view::npos;

// The text of one call while a kind is replaced, as a gap buffer:
// [finished | gap | rest]. Finished text holds no token of the kind being
// replaced; searches run on the rest. Moving the cursor copies only the
// characters it passes, and a value goes into the gap in front of the rest.
class ExpansionText {
 public:
  explicit ExpansionText(const std::string& text) : buf_(text) {}

  std::string_view Rest() const { return std::string_view(buf_).substr(rest_); }
  size_t FinishedSize() const { return done_; }

  // Moves the first n characters of the rest to the finished text.
  void Advance(size_t n) {
    if (done_ != rest_) std::memmove(&buf_[done_], &buf_[rest_], n);
    done_ += n;
    rest_ += n;
  }
  // Moves the last n characters of the finished text back to the rest, or
  // all of them when there are fewer; how many it moved.
  size_t Retreat(size_t n) {
    n = std::min(n, done_);
    if (done_ != rest_) std::memmove(&buf_[rest_ - n], &buf_[done_ - n], n);
    done_ -= n;
    rest_ -= n;
    return n;
  }
  // Puts the text from position from on back into the rest, for the next
  // kind's scan; the text before from must be finished already or lie at
  // the front of the rest.
  void RewindTo(size_t from) {
    if (done_ > from) Retreat(done_ - from);
    else Advance(from - done_);
  }
  // Removes the first n characters of the rest.
  void Drop(size_t n) { rest_ += n; }
  // Inserts value at the front of the rest.
  void Prepend(std::string_view value) {
    if (rest_ - done_ < value.size()) Grow(value.size());
    rest_ -= value.size();
    if (!value.empty()) std::memcpy(&buf_[rest_], value.data(), value.size());
  }
  // k replacements at once, in the steady state of ExpandKind: the rest is
  // W + V + S, where W (window bytes) is what the last replacement moved
  // back, V the value it inserted, and V holds a token of token_length
  // bytes at offset o. One replacement there leaves W + V[0, o) finished,
  // takes the token out and puts V in its place, then moves back the last
  // window bytes, which are W again. So k of them leave W + V[0, o)^k, all
  // but its last window bytes, finished, and W + V + V[o + token_length,
  // end)^k + S as the rest.
  void RepeatSteady(size_t window, const std::string& value, size_t o, size_t token_length, size_t k) {
    const std::string w(Rest().substr(0, window));
    const std::string_view head = std::string_view(value).substr(0, o);
    const std::string_view tail = std::string_view(value).substr(o + token_length);
    const size_t finished = k * o;
    const size_t tails = k * tail.size();
    Drop(window + value.size());  // the rest is S
    const size_t need = finished + tails + value.size() + window;
    if (rest_ - done_ < need) Grow(need);
    // W + head^k, but for its last window bytes (which are W again).
    char* out = &buf_[done_];
    const size_t from_w = std::min(finished, window);
    std::memcpy(out, w.data(), from_w);
    Periodic(out + from_w, finished - from_w, head);
    done_ += finished;
    rest_ -= tails;
    Periodic(&buf_[rest_], tails, tail);
    Prepend(value);
    Prepend(w);
  }
  std::string Take() && {
    buf_.erase(done_, rest_ - done_);
    return std::move(buf_);
  }

 private:
  // A gap at least as large as the text, so that growing costs amortised
  // constant time per inserted byte.
  void Grow(size_t need) {
    const size_t rest_size = buf_.size() - rest_;
    const size_t gap = std::max(need, done_ + rest_size) + 16;
    std::string grown;
    grown.reserve(done_ + gap + rest_size);
    grown.append(buf_, 0, done_);
    grown.append(gap, '\0');
    grown.append(buf_, rest_, rest_size);
    buf_.swap(grown);
    rest_ = done_ + gap;
  }

  // The first n bytes of unit repeated without end, at out: one period
  // written, then what is written copied onward in doubling pieces.
  static void Periodic(char* out, size_t n, std::string_view unit) {
    if (n == 0 || unit.empty()) return;
    size_t written = std::min(n, unit.size());
    std::memcpy(out, unit.data(), written);
    while (written < n) {
      const size_t piece = std::min(written, n - written);
      std::memcpy(out + written, out, piece);
      written += piece;
    }
  }

  std::string buf_;
  size_t done_ = 0;  // buf_[0, done_) is finished
  size_t rest_ = 0;  // buf_[rest_, end) is the rest
};

// A token's value: computed in the turn (its brain, and its pattern or step
// pattern for "^Remain{}"), for the input that the expanded text answers.
using ValueFunction = std::string (*)(TurnContext& turn, const std::string& input, const std::string& argument);

// Whether value, in this turn, for the input of one expansion and the same
// argument (one without a caret, which expands to itself and charges
// nothing), gives the same text every time and does nothing else but
// charge the same fuel. Not so: the random kinds, the system facts (the
// clock moves), the member caches (the first use fills them).
using SteadyFunction = bool (*)(const TurnContext& turn);

struct TokenKind {
  std::string_view marker;  // as written; matched without regard to case
  bool has_argument;        // false: the marker is the whole token, "{}" included
  ValueFunction value;
  SteadyFunction steady = nullptr;  // null: not known to be steady
  // The value is the same for every pattern of a scoring pass, with the
  // same effects, while no fragment changes the brain: not "^Remain{}"
  // (the pattern's words), "^LastFrag{}" (every fragment sets it), the
  // random kinds, the system facts or the member caches.
  bool pattern_free = false;
};

// The index of the first occurrence of marker in text, ASCII letters
// matched without regard to case; kNone when there is none. Every marker
// starts with a caret, which no other byte folds to.
size_t FindMarker(std::string_view marker, std::string_view text) {
  const size_t length = marker.size();
  size_t from = 0;
  while (from + length <= text.size()) {
    const void* hit = std::memchr(text.data() + from, '^', text.size() - from);
    if (!hit) return kNone;
    const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (p + length > text.size()) return kNone;
    size_t k = 1;
    while (k < length && AsciiUpperChar(text[p + k]) == AsciiUpperChar(marker[k])) ++k;
    if (k == length) return p;
    from = p + 1;
  }
  return kNone;
}

// Whether marker stands in text at p (whose byte is a caret), ASCII letters
// matched without regard to case, as FindMarker matches it.
bool MarkerAt(std::string_view marker, std::string_view text, size_t p) {
  if (p + marker.size() > text.size()) return false;
  for (size_t k = 1; k < marker.size(); ++k)
    if (AsciiUpperChar(text[p + k]) != AsciiUpperChar(marker[k])) return false;
  return true;
}

// The 0-based index of the brace closing the first "{" at or after start,
// or kNone.
size_t ClosingBraceIndex(std::string_view text, size_t start) {
  long long depth = -1;
  for (size_t k = start; k < text.size(); ++k) {
    const char ch = text[k];
    if (ch == '}') {
      if (depth == 0) return k;
      --depth;
    } else if (ch == '{') {
      ++depth;
    }
  }
  return kNone;
}

bool BudgetSpent(const EngineCallState& call) {
  return call.ExpandReplacements >= kMaxExpandReplacements || call.ExpandInsertedBytes >= kMaxExpandInsertedBytes ||
         CallExpandBudgetSpent(call) || (call.InputExpandDepth > 0 && InputExpandBudgetSpent(call));
}

// A collection token's argument is a selector: a collection name,
// optionally followed by "|" and an index or a second name. The name is the
// text before the first "|", or the whole selector.
std::string CollectionNameOf(const std::string& selector) {
  const size_t bar = selector.find('|');
  return bar == std::string::npos ? selector : selector.substr(0, bar);
}

// ---- Values of the kinds ----------------------------------------------------

std::string FactValue(TurnContext& turn, const std::string&, const std::string& a) {
  return turn.Brain.GetFact(a);
}
std::string SysFactValue(TurnContext& turn, const std::string&, const std::string& a) {
  return turn.Brain.GetSystemFact(a);
}

// The member the input mentions. With an index the value is computed anew,
// but it still refreshes the cache that the plain form reads.
std::string MemberValue(TurnContext& turn, const std::string& input, const std::string& selector) {
  const size_t bar = selector.find('|');
  DataCollectionClass* collection = turn.Brain.FindCollection(CollectionNameOf(selector));
  if (!collection) return std::string();
  MemberCache& cache = turn.Brain.MemberCacheOf(*collection);
  if (bar == std::string::npos && cache.MatchTime == turn.Brain.LastInput) return cache.Match;
  std::string value = bar == std::string::npos ? collection->FirstMatchingMember(&turn.Brain, input)
                                               : collection->MatchingMemberAt(&turn.Brain, input, selector.substr(bar + 1));
  cache.Match = value;
  cache.MatchTime = turn.Brain.LastInput;
  return value;
}

std::string MemberSubValue(TurnContext& turn, const std::string& input, const std::string& name) {
  DataCollectionClass* collection = turn.Brain.FindCollection(name);
  if (!collection) return std::string();
  MemberCache& cache = turn.Brain.MemberCacheOf(*collection);
  if (cache.SubTime == turn.Brain.LastInput) return cache.Sub;
  std::string value = collection->FirstMatchingMemberSub(&turn.Brain, input);
  cache.Sub = value;
  cache.SubTime = turn.Brain.LastInput;
  return value;
}

std::string MembersValue(TurnContext& turn, const std::string& input, const std::string& name) {
  const DataCollectionClass* collection = turn.Brain.FindCollection(name);
  return collection ? collection->MemberList(&turn.Brain, input) : std::string();
}

std::string MemberXValue(TurnContext& turn, const std::string&, const std::string& selector) {
  const DataCollectionClass* collection = turn.Brain.FindCollection(CollectionNameOf(selector));
  return collection ? collection->MemberAt(selector, turn.Brain.Random) : std::string();
}

// A phrase of the phrase collection that holds a keyword, preferably one
// sharing a word with the input.
std::string MemberZValue(TurnContext& turn, const std::string& input, const std::string& selector) {
  const size_t bar = selector.find('|');
  if (bar == std::string::npos) return MemberXValue(turn, input, selector);
  const DataCollectionClass* keywords = turn.Brain.FindCollection(selector.substr(0, bar));
  const DataCollectionClass* phrases = turn.Brain.FindCollection(selector.substr(bar + 1));
  if (!keywords || !phrases) return std::string();
  NameList candidates(true), hits(true);
  const std::string upper_input = AsciiUpper(input);
  int position = 0;
  for (const auto& phrase : phrases->Members.Entries()) {
    if (!turn.Brain.ChargeFuel(kFuelPerMember + phrase.Text.size() + upper_input.size())) break;
    NameList words(true);  // each word once
    SplitWords(phrase.Text, words);
    const auto& entries = words.Entries();
    const bool has_keyword =
        std::any_of(entries.begin(), entries.end(), [&](const NameList::Entry& w) { return keywords->MatchesMember(&turn.Brain, w.Text); });
    if (!has_keyword) continue;
    candidates.Add(phrase.Text);
    const bool shares_word = std::any_of(entries.begin(), entries.end(), [&](const NameList::Entry& w) {
      return ContainsPreparedWord(w.Text, upper_input, position);
    });
    if (shares_word) hits.Add(phrase.Text);
  }
  if (!hits.Empty()) return hits[turn.Brain.Random.Below(hits.Count())];
  if (!candidates.Empty()) return candidates[turn.Brain.Random.Below(candidates.Count())];
  return std::string();
}

std::string StateValue(TurnContext& turn, const std::string&, const std::string&) {
  return turn.Brain.GetCurrentState();
}

std::string RemainValue(TurnContext& turn, const std::string& input, const std::string&) {
  return RemainingText(turn, input);
}

// The remaining text is steady when no word that it takes away holds a
// token: RemainingText (RemoveFragmentWords) then expands nothing, and only
// charges fuel by the sizes of the words and the text. The word tests are
// those that RemoveFragmentWords takes; CUSTOM-Sub is counted for step
// patterns too, which only makes fewer of them steady.
bool WordsHoldNoToken(const OwnedList<WordFragmentClass>& fragments) {
  for (const auto& f : fragments) {
    if (RemovesItsWord(f->Relation, true) && MayHoldToken(f->WordFrag)) return false;
  }
  return true;
}
bool Steady(const TurnContext&) { return true; }
bool RemainSteady(const TurnContext& turn) {
  if (turn.Pattern()) return WordsHoldNoToken(turn.Brain.Current(turn.Pattern())->Fragments);
  if (turn.StepPattern()) return WordsHoldNoToken(turn.Brain.Current(turn.StepPattern())->Fragments);
  return true;
}

std::string InputValue(TurnContext& turn, const std::string&, const std::string& a) {
  return turn.Brain.FromInputStack(a);
}
std::string LastOutValue(TurnContext& turn, const std::string&, const std::string& a) {
  return turn.Brain.FromOutputStack(a);
}
std::string LastPatValue(TurnContext& turn, const std::string&, const std::string&) {
  return turn.Brain.LastPat;
}
std::string LastSPatValue(TurnContext& turn, const std::string&, const std::string&) {
  return turn.Brain.LastSPat;
}
std::string LastFragValue(TurnContext& turn, const std::string&, const std::string&) {
  return turn.Brain.LastFrag;
}
std::string LastRespValue(TurnContext& turn, const std::string&, const std::string&) {
  return turn.Brain.LastResp;
}
std::string LastTaskValue(TurnContext& turn, const std::string&, const std::string&) {
  return turn.Brain.LastTask;
}
std::string LastKnowValue(TurnContext& turn, const std::string&, const std::string&) {
  return turn.Brain.LastKnow;
}
std::string AutoNameValue(TurnContext& turn, const std::string&, const std::string&) {
  return AutoName(turn.Brain);
}

template <CalcOp op>
std::string CalculateValue(TurnContext&, const std::string&, const std::string& a) {
  auto [left, right] = SplitAtBar(a);
  return Calculate(op, left, right);
}

// The kinds in the order of their replacement.
constexpr TokenKind kKinds[] = {
    {"^Fact{", true, FactValue, Steady, true},
    {"^SysFact{", true, SysFactValue, nullptr, false},
    {"^Member{", true, MemberValue, nullptr, false},
    {"^MemberSub{", true, MemberSubValue, nullptr, false},
    {"^Members{", true, MembersValue, Steady, true},
    {"^MemberX{", true, MemberXValue, nullptr, false},
    {"^MemberZ{", true, MemberZValue, nullptr, false},
    {"^State{}", false, StateValue, Steady, true},
    {"^Remain{}", false, RemainValue, RemainSteady, false},
    {"^Input{", true, InputValue, Steady, true},
    {"^LastOut{", true, LastOutValue, Steady, true},
    {"^LastPat{}", false, LastPatValue, Steady, true},
    {"^LastSPat{}", false, LastSPatValue, Steady, true},
    {"^LastFrag{}", false, LastFragValue, Steady, false},
    {"^LastResp{}", false, LastRespValue, Steady, true},
    {"^LastTask{}", false, LastTaskValue, Steady, true},
    {"^LastKnow{}", false, LastKnowValue, Steady, true},
    {"^AutoName{}", false, AutoNameValue, nullptr, false},
    {"^Add{", true, CalculateValue<CalcOp::Add>, nullptr, true},
    {"^Sub{", true, CalculateValue<CalcOp::Subtract>, nullptr, true},
    {"^Mul{", true, CalculateValue<CalcOp::Multiply>, nullptr, true},
    {"^Div{", true, CalculateValue<CalcOp::Divide>, nullptr, true},
};
static_assert(std::size(kKinds) == kExpansionKindCount);

// How many more times a count may grow by step before it reaches limit,
// counting the growth that crosses it: the number of loop rounds that start
// below it.
uint64_t RoundsBelow(uint64_t count, uint64_t limit, uint64_t step) {
  if (count >= limit) return 0;
  return step == 0 ? UINT64_MAX : (limit - count + step - 1) / step;
}

// The last replacement of a kind's loop, for the steady state.
struct LastReplacement {
  bool made = false;    // a replacement was made (and the fields hold it)
  bool clean = false;   // its value was computed without running out of fuel
  std::string argument;  // its token's argument as written
  std::string value;    // the value it inserted
  uint64_t fuel = 0;    // what computing the value charged
  size_t window = 0;    // the bytes it moved back before the value
};

// The replacement of the token [p, q] (the first of the kind in the rest,
// its marker length bytes long) and those after it, made at once when the
// loop is in its steady state: the last value, with the window before it,
// is the text at the front of the rest, the token found lies inside that
// value with the argument of the last token, and the window that the
// replacement leaves is the one it found. Every replacement after it then
// finds its token at p again (and its closing brace at q, inside the same
// bytes) and inserts the same value (the kind is steady), so all that the
// budgets allow are made in one step, with their counts and fuel. The fuel
// must last to the end of them: the loop's rounds near the end of it are
// made one at a time. False when not in the steady state, or when no
// replacement is left to make.
bool RepeatSteadyReplacements(TurnContext& turn, ExpansionText& text, std::string_view rest, size_t p, size_t q,
                              size_t length, std::string_view argument, const LastReplacement& last) {
  const std::string& v = last.value;
  const size_t w = last.window;
  if (!last.made || !last.clean || p < w || argument != last.argument || MayHoldToken(argument)) return false;
  const size_t o = p - w;  // the token's offset in the value
  const size_t token_length = q - p + 1;
  if (o + token_length > v.size() || rest.size() < w + v.size() || rest.substr(w, v.size()) != v) return false;
  if (w + 1 == length) {
    // The window that the replacement leaves: the last w bytes of W + V[0, o).
    const std::string_view window = rest.substr(0, w);
    const std::string_view head = std::string_view(v).substr(0, o);
    for (size_t i = 0; i < w; ++i) {
      const size_t at = o + i;  // in W + head
      const char next = at < w ? window[at] : head[at - w];
      if (next != window[i]) return false;
    }
  } else if (o != 0 || text.FinishedSize() != 0) {
    // A shorter window is all there is before the value, at the start of
    // the text; it stays the same only while nothing is finished.
    return false;
  }
  EngineCallState& call = turn.Call;
  const uint64_t per_round = last.fuel + kFuelPerToken + p + v.size();
  const uint64_t limit = turn.Brain.CallFuelLimit();
  if (call.CallFuel >= limit) return false;
  uint64_t k = (limit - 1 - call.CallFuel) / per_round;
  k = std::min(k, RoundsBelow(static_cast<uint64_t>(call.ExpandReplacements), kMaxExpandReplacements, 1));
  k = std::min(k, RoundsBelow(call.ExpandInsertedBytes, kMaxExpandInsertedBytes, v.size()));
  if (call.ScoringDepth > 0)
    k = std::min(k, RoundsBelow(static_cast<uint64_t>(call.CallExpandReplacements), kMaxCallExpandReplacements, 1));
  if (call.InputExpandDepth > 0) k = std::min(k, RoundsBelow(InputExpandFuel(call), kMaxCallInputExpandFuel, per_round));
  if (k == 0) return false;
  call.ExpandReplacements += static_cast<int>(k);
  if (call.ScoringDepth > 0) call.CallExpandReplacements += static_cast<long>(k);
  call.ExpandInsertedBytes += k * v.size();
  turn.Brain.ChargeFuel(k * per_round);
  text.RepeatSteady(w, v, o, token_length, static_cast<size_t>(k));
  return true;
}

// The kinds (bit i for kKinds[i]) whose markers occur in text: those that
// a kind's loop would find. The kind of a caret is told by the letter
// after it, so that each caret is matched against a few markers only.
uint32_t KindsIn(std::string_view text) {
  uint32_t kinds = 0;
  size_t from = 0;
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '^', text.size() - from);
    if (!hit) break;
    const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    from = p + 1;
    if (from >= text.size()) break;
    const char letter = AsciiUpperChar(text[from]);
    for (size_t i = 0; i < std::size(kKinds); ++i)
      if (AsciiUpperChar(kKinds[i].marker[1]) == letter && MarkerAt(kKinds[i].marker, text, p)) kinds |= 1u << i;
  }
  return kinds;
}
static_assert(std::size(kKinds) <= 32);

// Replaces the tokens of one kind until none is left. False when the
// budget of the outermost call is spent: the text stays as it stands.
// A marker without its closing brace ends the kind's loop and stays, with
// everything after it. A replacement is charged for the text scanned to
// reach its token, from the start of the text for the kind's first one
// (skipped, the text before the cursor, unscanned, is counted all the same,
// so that the charges do not depend on where the scan starts).
bool ExpandKind(TurnContext& turn, const std::string& input, const TokenKind& kind, ExpansionText& text,
                size_t skipped) {
  const size_t length = kind.marker.size();
  const bool steady = kind.steady && !turn.Brain.Engine->PlainExpansion && kind.steady(turn);
  LastReplacement last;
  while (true) {
    if (BudgetSpent(turn.Call)) return false;
    const std::string_view rest = text.Rest();
    const size_t p = FindMarker(kind.marker, rest);
    if (p == kNone) return true;
    size_t q = p + length - 1;  // the token's last character
    if (kind.has_argument) {
      q = ClosingBraceIndex(rest, p);
      if (q == kNone) return true;
    }
    if (turn.Call.InputExpandDepth > 0 && !kind.pattern_free) turn.Call.InputExpandImpure = true;
    const std::string_view raw_argument =
        kind.has_argument ? rest.substr(p + length, q - p - length) : std::string_view();
    if (last.made && RepeatSteadyReplacements(turn, text, rest, p, q, length, raw_argument, last)) continue;
    ++turn.Call.ExpandReplacements;
    if (turn.Call.ScoringDepth > 0) ++turn.Call.CallExpandReplacements;
    std::string value;
    const uint64_t fuel_before = turn.Call.CallFuel;
    if (kind.has_argument) {
      std::string argument(raw_argument);
      if (turn.Call.ExpandDepth < kMaxExpandNesting)
        argument = ExpandText(turn, argument, input);
      value = kind.value(turn, input, argument);
    } else {
      value = kind.value(turn, input, std::string());
    }
    // Only a value that holds a caret can hold the next token.
    const bool record = steady && MayHoldToken(value);
    if (record) {
      last.argument = raw_argument;  // rest is still the text it was
      last.fuel = turn.Call.CallFuel - fuel_before;
      last.clean = !turn.Brain.FuelSpent();
    }
    turn.Call.ExpandInsertedBytes += value.size();
    turn.Brain.ChargeFuel(kFuelPerToken + skipped + p + value.size());
    skipped = 0;
    text.Advance(p);
    text.Drop(q - p + 1);
    text.Prepend(value);
    // A token may begin in the last length - 1 characters before the value.
    const size_t window = text.Retreat(length - 1);
    last.made = record;
    if (record) {
      last.value = std::move(value);
      last.window = window;
    }
  }
}

}  // namespace

bool CallExpandBudgetSpent(const EngineCallState& call) {
  return call.ScoringDepth > 0 && call.CallExpandReplacements >= kMaxCallExpandReplacements;
}

uint64_t InputExpandFuel(const EngineCallState& call) {
  const uint64_t running = call.InputExpandDepth > 0 ? call.CallFuel - call.InputExpandFuelFrom : 0;
  return running > UINT64_MAX - call.CallInputExpandFuel ? UINT64_MAX : call.CallInputExpandFuel + running;
}

bool InputExpandBudgetSpent(const EngineCallState& call) {
  return InputExpandFuel(call) >= kMaxCallInputExpandFuel;
}

namespace {
// One expansion of the input for as long as it lives: the outermost one
// adds what it burnt to the call's count when it ends.
class InputExpansionLevel {
 public:
  explicit InputExpansionLevel(EngineCallState& call) : call_(call), ceiling_(call.InputFuelCeiling) {
    if (call_.InputExpandDepth++ == 0) {
      call_.InputExpandFuelFrom = call_.CallFuel;
      const uint64_t left = call_.CallInputExpandFuel < kMaxCallInputExpandFuel
                                ? kMaxCallInputExpandFuel - call_.CallInputExpandFuel
                                : 0;
      call_.InputFuelCeiling = left > UINT64_MAX - call_.CallFuel ? UINT64_MAX : call_.CallFuel + left;
    }
  }
  ~InputExpansionLevel() {
    if (call_.InputExpandDepth == 1) call_.CallInputExpandFuel = InputExpandFuel(call_);
    --call_.InputExpandDepth;
    call_.InputFuelCeiling = ceiling_;
  }
  InputExpansionLevel(const InputExpansionLevel&) = delete;
  InputExpansionLevel& operator=(const InputExpansionLevel&) = delete;

 private:
  EngineCallState& call_;
  const uint64_t ceiling_;  // the ceiling before, put back at the end
};
}  // namespace

std::string ExpandInput(TurnContext& turn, InputExpansionRecord* record) {
  EngineCallState& call = turn.Call;
  if (record) *record = InputExpansionRecord();
  if (InputExpandBudgetSpent(call)) return turn.Input;
  if (!MayHoldToken(turn.Input)) {  // nothing to do, nothing done
    if (record) record->Reusable = true;
    return turn.Input;
  }
  const uint64_t fuel_before = call.CallFuel;
  const bool outermost = call.InputExpandDepth == 0;
  if (outermost) call.InputExpandImpure = false;
  std::string expanded;
  {
    InputExpansionLevel level(call);
    expanded = ExpandText(turn, turn.Input, turn.Input);
  }
  // Made in full (no budget or fuel ended it: they only grow, so none did
  // if none is reached now) from values that are the same for every
  // pattern: another pattern would make it again exactly.
  if (record && outermost && call.ExpandDepth == 0) {
    record->Reusable = !call.InputExpandImpure && call.ExpandReplacements < kMaxExpandReplacements &&
                       call.ExpandInsertedBytes < kMaxExpandInsertedBytes && !CallExpandBudgetSpent(call) &&
                       !InputExpandBudgetSpent(call) && !turn.Brain.FuelSpent();
    record->Replacements = call.ExpandReplacements;
    record->Inserted = call.ExpandInsertedBytes;
    record->Fuel = call.CallFuel - fuel_before;
  }
  return expanded;
}

bool InputExpansionReplays(const TurnContext& turn, const InputExpansionRecord& record, uint64_t fuel_burnt) {
  const EngineCallState& call = turn.Call;
  const BrainClass& brain = turn.Brain;
  if (!record.Reusable || brain.Engine->PlainExpansion || call.ExpandDepth != 0 || call.InputExpandDepth != 0 ||
      call.ScoringDepth == 0)
    return false;
  // Every check that making it makes must pass as it did: each count stays
  // below its limit to the end of it.
  const uint64_t limit = brain.CallFuelLimit();
  if (fuel_burnt >= limit || record.Fuel >= limit - fuel_burnt) return false;
  if (record.Fuel >= kMaxCallInputExpandFuel || InputExpandFuel(call) >= kMaxCallInputExpandFuel - record.Fuel)
    return false;
  if (call.CallExpandReplacements + record.Replacements >= kMaxCallExpandReplacements) return false;
  return true;
}

void CountInputExpansionAgain(EngineCallState& call, const InputExpansionRecord& record) {
  call.ExpandReplacements = record.Replacements;
  call.ExpandInsertedBytes = record.Inserted;
  call.CallExpandReplacements += record.Replacements;
  call.CallInputExpandFuel += record.Fuel;
}

bool ReplayInputExpansion(TurnContext& turn, const InputExpansionRecord& record) {
  if (!InputExpansionReplays(turn, record, turn.Call.CallFuel)) return false;
  CountInputExpansionAgain(turn.Call, record);
  turn.Brain.ChargeFuel(record.Fuel);
  return true;
}

size_t FindClosingBrace(std::string_view text, size_t start) {
  if (start < 1) start = 1;
  const size_t k = ClosingBraceIndex(text, start - 1);
  return k == kNone ? 0 : k + 1;
}

std::pair<std::string, std::string> SplitAtBar(std::string_view text) {
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos || bar == 0) return {std::string(text), std::string()};
  return {std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

std::string ExpandText(TurnContext& turn, const std::string& text, const std::string& input) {
  if (!MayHoldToken(text)) return text;
  EngineCallState& call = turn.Call;
  if (call.ExpandDepth >= kMaxExpandNesting) return text;
  // Past the fuel a text is used as it stands, unless a response that
  // started before is running: its texts are expanded whole (each expansion
  // is bounded by the limits above), so that a task step never stores a
  // half-expanded value; the task list ends at its next step instead.
  if (call.ExpandDepth == 0 && call.ResponseDepth == 0 && turn.Brain.FuelSpent()) return text;
  // Once the call's budget is spent every expansion is the identity, and
  // costs nothing: callers may then prepare a text once for many uses.
  if (CallExpandBudgetSpent(call)) return text;
  if (call.ExpandDepth == 0) {
    call.ExpandReplacements = 0;
    call.ExpandInsertedBytes = 0;
  }
  DepthLevel level(call.ExpandDepth);
  turn.Brain.ChargeFuel(text.size());  // copied once, scanned for each kind below
  ExpansionText expanding(text);
  // The text before its first caret holds no token and is never changed
  // (every replacement is made at a token, behind it): each kind's scan
  // starts at that caret. A long input with a token at its end is then
  // scanned once, not once per kind.
  // A kind whose marker the text does not hold has nothing to do: only
  // the kinds found in it run, and the text is searched for them again
  // after every kind that replaced something (a value, or the joining of
  // the text around a token, may bring any later kind).
  const size_t first_caret = text.find('^');
  expanding.RewindTo(first_caret);
  uint32_t present = KindsIn(expanding.Rest());
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (!(present >> i & 1)) continue;
    expanding.RewindTo(first_caret);
    const int replaced_before = call.ExpandReplacements;
    if (!ExpandKind(turn, input, kKinds[i], expanding, first_caret)) break;
    if (call.ExpandReplacements != replaced_before) {
      expanding.RewindTo(first_caret);
      present = KindsIn(expanding.Rest());
    }
  }
  return std::move(expanding).Take();
}

std::string_view ExpansionMarker(int kind) {
  if (kind < 0 || kind >= kExpansionKindCount) return {};
  return kKinds[static_cast<size_t>(kind)].marker;
}

std::string ExpandText(BrainClass& brain, const std::string& text, const std::string& input,
                       PatternClass* pattern, StepPatternClass* step_pattern) {
  if (!MayHoldToken(text)) return text;
  TurnContext turn(brain, input, pattern, step_pattern);
  return ExpandText(turn, text, input);
}

namespace {

// text without the first occurrence, as a substring, of the word of each
// word fragment (AND, OR, NOT, CUSTOM, and CUSTOM-Sub when asked); each word
// expanded with the text, itself expanded, as the input.
std::string RemoveFragmentWords(TurnContext& turn, const OwnedList<WordFragmentClass>& fragments,
                                const std::string& text, bool custom_sub_too) {
  std::string result = text;
  // The text expanded is the context of the words' expansions; a word
  // without a caret has nothing to expand, so it is made only when a word
  // needs it.
  std::string context;
  bool have_context = false;
  for (size_t i = 0; i < fragments.size(); ++i) {
    const WordFragmentClass& f = *fragments[i];
    if (!RemovesItsWord(f.Relation, custom_sub_too)) continue;
    // Out of fuel, the text stays as it stands.
    if (!turn.Brain.ChargeFuel(kFuelPerFragment + result.size())) break;
    if (MayHoldToken(f.WordFrag) && !have_context) {
      context = MayHoldToken(text) ? ExpandText(turn, text, text) : text;
      have_context = true;
    }
    const std::string word =
        AsciiUpper(MayHoldToken(f.WordFrag) ? ExpandText(turn, f.WordFrag, context) : f.WordFrag);
    const size_t p = FindNoCase(word, result);
    if (p > 0) result.erase(p - 1, word.size());
  }
  return result;
}

}  // namespace

// With neither a pattern nor a step pattern (a step's prompt) there are no
// fragment words to take away, and nothing to take them from: empty. The
// conversation's version of the pattern is read: a response that changed
// its words changed a copy of the conversation's own.
std::string RemainingText(TurnContext& turn, const std::string& text) {
  if (PatternClass* p = turn.Pattern()) return RemoveFragmentWords(turn, turn.Brain.Current(p)->Fragments, text, true);
  if (StepPatternClass* sp = turn.StepPattern())
    return RemoveFragmentWords(turn, turn.Brain.Current(sp)->Fragments, text, false);
  return std::string();
}

}  // namespace velmor
