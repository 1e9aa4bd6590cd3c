// The scoring kernel: the one place where a fragment's score, a pattern's
// order rule, the fuel of scoring and the bounds of a pattern's score are
// computed. The plain scan (PatternClass::Score), the compiled layout and
// the pattern index (which only choose which patterns to score, and answer
// their word tests quickly), and the linter's score bounds all read it;
// what each type scores comes from the fragment type table
// (model/fragment_types.def).
//
// A pattern's score: the sum of its fragments' scores in 32 bits, plus its
// order bonus when every word test found its word and the words were found
// at non-decreasing positions in fragment order, else minus its order
// penalty. A word test that found nothing reports position 0 and loses the
// order for good; a fragment that is no word test leaves the position as it
// is, so a pattern without word tests is always in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine_call.h"
#include "model/fragment_types.h"

#if defined(__GNUC__)
#define VELMOR_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VELMOR_ALWAYS_INLINE inline
#endif

namespace velmor {

class KnowledgeClass;
class TurnContext;
class WordFragmentClass;

// ---- Fuel -------------------------------------------------------------------

// What scoring one fragment charges, whatever its type, for an upper-cased
// input of input_size bytes and a word of word_size bytes. A word test may
// take each byte of the input onto its stack of rejected occurrences, which
// costs a few times a plain scan: three units a byte.
inline constexpr uint64_t FragmentFuel(uint64_t input_size, uint64_t word_size) {
  return kFuelPerFragment + 3 * input_size + word_size;
}
// The same for fragments whose words hold word_bytes bytes together.
inline constexpr uint64_t FragmentsFuel(uint64_t fragments, uint64_t word_bytes, uint64_t input_size) {
  return fragments * (kFuelPerFragment + 3 * input_size) + word_bytes;
}

// ---- The order rule and the sum ---------------------------------------------

// The running score of one pattern (or step pattern, which ignores the
// order): Add each fragment's score in fragment order, the word tests
// having updated Position first.
class ScoreTally {
 public:
  // The running word position that word tests overwrite. It starts at 1,
  // so a pattern whose first fragment is no word test stays in order.
  int Position = 1;

  void Add(int32_t score) {
    sum_ = WrapAdd(sum_, score);
    // A flag, not a marker position such as 9999: words that far into a
    // long input are ordinary positions, and must neither win back a lost
    // order nor lose one.
    if (Position == 0 || Position < order_) in_order_ = false;
    else order_ = Position;
  }
  bool InOrder() const { return in_order_; }
  // The fragments' sum alone (a step pattern's score).
  int32_t Sum() const { return sum_; }
  // The pattern's score: the sum with the order bonus or penalty.
  int32_t Total(int32_t order_bonus, int32_t order_penalty) const {
    return in_order_ ? WrapAdd(sum_, order_bonus) : WrapSub(sum_, order_penalty);
  }

 private:
  int32_t sum_ = 0;
  int order_ = 1;
  bool in_order_ = true;
};

// ---- Compiled fragments -------------------------------------------------------

// A fragment as the fast routes hold it: a constant, a test of its word
// against the input text alone (static), or something only the fragment
// itself can score (dynamic: it reads facts, the state, collections, the
// last output or a library, or a field of it holds a token to expand).
enum class CompiledTest : uint8_t {
  kConstant,  // scores Fails, leaves the position: None, a marker, an empty word
  kWord,      // a whole-word test of Word in the input; moves the position
  kSub,       // a substring test of Word in the input
  kDynamic,   // scored in place; Holds and Fails bound what it scores
  kLibrary,   // an External fragment: any score, and the library may call back
};

struct CompiledFragment {
  CompiledTest Test = CompiledTest::kConstant;
  FragmentScores Scores;
  bool MovesPosition = false;
  // kDynamic: a field that scoring expands holds a token, so scoring it
  // may have effects, and its fuel is known only once it has run.
  bool Expands = false;
  // kWord, kSub: the word as the test searches for it, ASCII upper-cased
  // (trimmed for a whole-word test).
  std::string Word;
};

// The one compilation of a fragment, from its fields as they are now.
CompiledFragment CompileFragment(const WordFragmentClass& fragment);

// ---- Bounds -------------------------------------------------------------------

// The lowest and highest score of a pattern whose fragments each score
// within a range, when they can be known: the sums are taken without
// wrapping, and where one could leave 32 bits (the engine's sum would
// wrap) there is no bound.
struct ScoreRange {
  int32_t Low = 0, High = 0;
};

class BoundsTally {
 public:
  // A fragment scoring from low to high (in either order); moves: it may
  // move the running position (it is a word test).
  void Add(int32_t a, int32_t b, bool moves) {
    low_ += std::min(a, b);
    high_ += std::max(a, b);
    moves_ = moves_ || moves;
  }
  void Add(const FragmentScores& scores, bool moves) { Add(scores.Holds, scores.Fails, moves); }
  std::optional<ScoreRange> Finish(int32_t order_bonus, int32_t order_penalty) const;

 private:
  int64_t low_ = 0, high_ = 0;
  bool moves_ = false;
};

// The bounds of a pattern with these fragments and order scores; none when
// a fragment's score is a library's.
template <class Fragments, class TypeOf, class BonusOf, class PenaltyOf>
std::optional<ScoreRange> PatternBounds(const Fragments& fragments, int32_t order_bonus, int32_t order_penalty,
                                         TypeOf&& type, BonusOf&& bonus, PenaltyOf&& penalty) {
  BoundsTally tally;
  for (const auto& f : fragments) {
    const uint8_t t = type(f);
    if (FragmentTypeOf(t).Test == kLibraryScore) return std::nullopt;
    tally.Add(ScoresOf(t, bonus(f), penalty(f)), MovesPosition(t));
  }
  return tally.Finish(order_bonus, order_penalty);
}

// ---- What the plain scan leaves behind ----------------------------------------

// A fast route that scored patterns of mode in place of the plain scan (or
// passed over them) leaves the brain and the turn as the plain scan would
// have left them by then, before anyone can look: the fuel of those
// patterns charged, LastFrag the name of the last fragment of the last of
// them with fragments, and the turn pointing at the last of them. kNone:
// no such pattern.
inline constexpr size_t kNoPattern = static_cast<size_t>(-1);
void SettleScored(KnowledgeClass& mode, TurnContext& turn, uint64_t fuel, size_t last_with_fragments,
                  size_t last_scored);

// ---- Definitions --------------------------------------------------------------

// Scores a static pattern's compiled fragments [begin, end): word(f,
// position) answers a whole-word test (and sets the position as the search
// does), sub(f) a substring test. Fragment has test kind Kind(), holds and
// fails. Inlined into the fast routes' loops: a long scan calls it once a
// pattern.
template <class Fragment, class WordTest, class SubTest>
VELMOR_ALWAYS_INLINE int32_t ScoreStaticFragments(const Fragment* begin, const Fragment* end, int32_t order_bonus,
                             int32_t order_penalty, WordTest&& word, SubTest&& sub) {
  ScoreTally tally;
  for (const Fragment* f = begin; f != end; ++f) {
    int32_t s = f->fails;
    switch (f->Kind()) {
      case CompiledTest::kWord:
        if (word(*f, tally.Position)) s = f->holds;
        break;
      case CompiledTest::kSub:
        if (sub(*f)) s = f->holds;
        break;
      default:
        break;
    }
    tally.Add(s);
  }
  return tally.Total(order_bonus, order_penalty);
}

}  // namespace velmor
