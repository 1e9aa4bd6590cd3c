// The scoring kernel: compiling a fragment, bounding a pattern's score, and
// settling what a fast route leaves behind.
#include "match/score_kernel.h"

#include <climits>

#include "engine/turn.h"
#include "expand/expand.h"
#include "model/brain.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "text/text_utils.h"

namespace velmor {

CompiledFragment CompileFragment(const WordFragmentClass& f) {
  CompiledFragment c;
  c.Scores = ScoresOf(f.Relation, f.Bonus, f.Penalty);
  c.MovesPosition = MovesPosition(f.Relation);
  const FragmentTest test = FragmentTypeOf(f.Relation).Test;
  auto dynamic = [&c](bool expands) {
    c.Test = CompiledTest::kDynamic;
    c.Expands = expands;
  };
  switch (test) {
    case kNoTest:
      break;
    case kInputWordTest:
    case kInputSubTest:
      if (MayHoldToken(f.WordFrag)) {
        dynamic(true);
        break;
      }
      // A whole-word test searches for its word trimmed; a substring test
      // keeps the blanks, which are part of the substring.
      c.Word = AsciiUpper(f.WordFrag);
      if (test == kInputWordTest) c.Word = Trim(c.Word);
      // An empty word never holds, and leaves the position as it is.
      if (c.Word.empty()) c.MovesPosition = false;
      else c.Test = test == kInputWordTest ? CompiledTest::kWord : CompiledTest::kSub;
      break;
    case kOutputWordTest:
      dynamic(MayHoldToken(f.WordFrag));
      break;
    case kFactTest:
      dynamic(MayHoldToken(f.TheValue));
      break;
    case kStateTest:
      dynamic(MayHoldToken(f.TheName));
      break;
    case kCollectionTest:
    case kCollectionSubTest:
      dynamic(false);  // the collection's name is not expanded
      break;
    case kExtractTest: {
      // A template's carets that begin placeholders expand to themselves.
      bool expands = false;
      const std::string_view text = f.WordFrag;
      for (size_t p = text.find('^'); p != std::string_view::npos && !expands; p = text.find('^', p + 1))
        expands = !EqualAsciiNoCase(text.substr(p, 6), "^EXTR{");
      dynamic(expands);
      break;
    }
    case kLibraryScore:
      c.Test = CompiledTest::kLibrary;
      break;
  }
  return c;
}

std::optional<ScoreRange> BoundsTally::Finish(int32_t order_bonus, int32_t order_penalty) const {
  int64_t low = low_, high = high_;
  if (moves_) {
    const int32_t lost = WrapSub(0, order_penalty);
    low += std::min(order_bonus, lost);
    high += std::max(order_bonus, lost);
  } else {
    // Without a word test the words are always in order.
    low += order_bonus;
    high += order_bonus;
  }
  if (low < INT32_MIN || high > INT32_MAX) return std::nullopt;
  return ScoreRange{static_cast<int32_t>(low), static_cast<int32_t>(high)};
}

void SettleScored(KnowledgeClass& mode, TurnContext& turn, uint64_t fuel, size_t last_with_fragments,
                  size_t last_scored) {
  if (fuel) turn.Brain.ChargeFuel(fuel);
  if (last_with_fragments != kNoPattern)
    turn.Brain.LastFrag = mode.Patterns[last_with_fragments]->Fragments.back()->Name;
  if (last_scored != kNoPattern) {
    turn.WorkOn(mode.Patterns[last_scored].get());
  }
}

}  // namespace velmor
