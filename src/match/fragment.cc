// Fragment evaluation: the test of each type (its scores are the type
// table's), External library calls and the EXTRACT templates.
#include "model/fragment.h"

#include <vector>

#include "engine/turn.h"
#include "expand/expand.h"
#include "match/score_kernel.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "platform/dynamic_library.h"
#include "text/name_list.h"
#include "text/text_utils.h"
#include "velmor/velmor.h"

namespace velmor {
namespace {

using ExternalFunction = int32_t(VELMOR_CALL*)(const char*);

// The External call, kept apart so that a C++ exception from the library
// stays inside it. A fault that is no exception (a crash) cannot be caught.
int32_t CallExternal(BrainClass& brain, const std::string& library, const std::string& function,
                     const std::string& argument) {
  // Asked before the library is opened, so a refusal loads nothing and scores 0, the same as a
  // library or function that is not found.
  if (!brain.NativeCodeAllowed("External")) return 0;
  try {
    // Keyed, like CallDLL, on the name exactly as the loader gets it.
    void* module = brain.Libraries.FindOrOpen(library);
    if (!module) return 0;
    auto fn = reinterpret_cast<ExternalFunction>(FindLibrarySymbol(module, function));
    if (!fn) return 0;
    // The argument is lent for the length of the call only: the string stays with the caller, and
    // a library that wants it later must copy it. Being a C string, it ends at the first zero
    // byte.
    return fn(argument.c_str());
  } catch (...) {
    return 0;
  }
}

}  // namespace

// The view returned points into buffer, so it lasts only while buffer lives and is not used for
// another word. Evaluate therefore keeps its WordBuffer outside the switch.
std::string_view WordFragmentClass::PreparedWord(TurnContext& turn, const std::string& input, WordBuffer& buffer,
                                                bool trim) {
  // A word with a token is expanded first and trimmed last, since the expansion itself may bring
  // blanks at either end.
  if (MayHoldToken(WordFrag)) {
    buffer.large = AsciiUpper(ExpandText(turn, WordFrag, input));
    if (trim) buffer.large = Trim(buffer.large);
    return buffer.large;
  }
  // Upper-casing leaves blanks as they are, so trimming first is the same.
  const std::string_view word = trim ? TrimView(WordFrag) : std::string_view(WordFrag);
  // A word that fits buffer.small is upper-cased there without touching the heap; only a longer
  // one sizes buffer.large.
  char* out = buffer.small;
  if (word.size() > sizeof(buffer.small)) {
    buffer.large.resize(word.size());
    out = buffer.large.data();
  }
  for (size_t i = 0; i < word.size(); ++i) out[i] = AsciiUpperChar(word[i]);
  return std::string_view(out, word.size());
}

// A fact that does not exist reads as "#". Comparing with the value "#" thus holds for a missing
// fact, as it does for one whose value is "#".
bool FactTestHolds(const BrainClass& brain, std::string_view fact, std::string_view value) {
  const std::string* found = brain.FindFact(fact);
  return EqualAsciiNoCase(found ? std::string_view(*found) : std::string_view("#"), value);
}

bool StateTestHolds(const BrainClass& brain, std::string_view state) {
  return EqualAsciiNoCase(brain.CurrentStateName(), state);
}

// Charges the fuel, runs the one test that the type table names for Relation, then turns its yes
// or no into a score. PatternClass::Score calls it for each fragment in order and hands the same
// position to all of them; the word tests on the input and on the last output are what move it.
int32_t WordFragmentClass::Evaluate(TurnContext& turn, int& position) {
  BrainClass* brain = &turn.Brain;
  const std::string& expanded = turn.Prepared.Text();
  // Charged before the test and whatever its outcome, by the length of the word as written, not as
  // expanded. CompiledMode sums the same FragmentFuel for a pass, so the two must stay in step.
  brain->ChargeFuel(FragmentFuel(turn.Prepared.Upper().size(), WordFrag.size()));
  auto expand = [&](const std::string& text) {
    return MayHoldToken(text) ? ExpandText(turn, text, expanded) : text;
  };
  // The input expanded once more (it serves as its own context), upper-cased.
  std::string input_scratch;
  auto upper_input = [&]() -> const std::string& {
    // Without a caret the prepared text is used in place. With one, the expansion is run again at
    // each call, and the result lives in input_scratch so that the reference returned outlasts the
    // lambda.
    if (!turn.Prepared.HasCaret()) return turn.Prepared.Upper();
    input_scratch = AsciiUpper(ExpandText(turn, expanded, expanded));
    return input_scratch;
  };

  // The test, by what the type tests; the score is then the table's.
  bool holds = false;
  WordBuffer word_scratch;
  switch (FragmentTypeOf(Relation).Test) {
    case kInputWordTest: {
      const std::string& text = upper_input();
      const std::string_view word = PreparedWord(turn, expanded, word_scratch, true);
      // A cheap refusal before the search: if the word's first two bytes do not occur side by side
      // in the input, the word cannot either. It needs a word of two bytes or more, and an input
      // without a caret, because the pairs describe the prepared text and not a fresh expansion of
      // it.
      if (!turn.Prepared.HasCaret() && word.size() >= 2 &&
          !turn.Prepared.UpperMayHoldPair(FoldByte(word[0]), FoldByte(word[1]))) {
        position = 0;  // what the search would answer: not found
      } else {
        holds = !word.empty() && ContainsPreparedWord(word, text, position, turn.Scratch.Search);
      }
      break;
    }
    case kFactTest:
      // The expand lambda returns a string by value, so a value without a token is passed directly
      // to spare the copy. State-Match below does the same.
      if (MayHoldToken(TheValue)) holds = FactTestHolds(*brain, TheName, expand(TheValue));
      else holds = FactTestHolds(*brain, TheName, TheValue);
      break;
    case kLibraryScore: {
      const std::string library = expand(WordFrag);
      const std::string function = expand(TheName);
      const std::string argument = AsciiUpper(expand(TheValue));
      const int32_t score = CallExternal(*brain, library, function, argument);
      // This case returns the library's number as the score, past the type table and the common
      // end of the function, so it has to set LastFrag itself.
      brain->LastFrag = Name;
      return score;
    }
    case kStateTest:
      if (MayHoldToken(TheName)) holds = StateTestHolds(*brain, expand(TheName));
      else holds = StateTestHolds(*brain, TheName);
      break;
    case kCollectionTest:
      holds = brain->IsInCollection(TheName, expanded);
      break;
    case kOutputWordTest: {
      // The last output upper-cased once per turn, unless it changed.
      static const std::string kNoOutput;
      const std::string& out = brain->OutputStack.Empty() ? kNoOutput : brain->OutputStack[0];
      const std::string& out_upper = turn.Scratch.UpperOfLastOutput(out);
      const std::string_view word = PreparedWord(turn, expanded, word_scratch, true);
      holds = !word.empty() && ContainsPreparedWord(word, out_upper, position, turn.Scratch.Search);
      break;
    }
    case kInputSubTest: {
      const std::string& text = upper_input();
      // The word is not trimmed here, unlike in the whole-word tests: blanks at its ends are part
      // of what must be found. The position is left alone.
      const std::string_view word = PreparedWord(turn, expanded, word_scratch, false);
      holds = FindNoCase(word, text) != 0;
      break;
    }
    case kCollectionSubTest:
      holds = brain->IsInCollectionSub(TheName, expanded);
      break;
    case kExtractTest: {
      // The text keeps its case so that the facts cut from it do too; only the template is
      // upper-cased, and the fact names with it.
      const std::string text = expand(expanded);
      const std::string templ = AsciiUpper(expand(WordFrag));
      holds = ExtractFacts(*brain, templ, text);
      break;
    }
    case kNoTest:
      break;
  }
  // Set after the test, so that the fragment's own name stands last. A type with kNoTest arrives
  // here with holds false, which makes Fails its constant score.
  brain->LastFrag = Name;
  const FragmentScores scores = ScoresOf(Relation, Bonus, Penalty);
  return holds ? scores.Holds : scores.Fails;
}

// Beside Evaluate, so that the two read the same operands of each type.
std::string WordFragmentClass::Explain(const BrainClass& brain) const {
  auto quoted = [](std::string_view text) {
    constexpr size_t kShown = 60;  // a long output is cut for the line
    std::string s(text.substr(0, kShown));
    if (text.size() > kShown) s += "...";
    return "\"" + s + "\"";
  };
  const std::string& name = TheName;
  const std::string& value = TheValue;
  switch (Relation) {
    case kFragDataMatch: {
      const std::string* fact = brain.FindFact(name);
      return "fact " + name + " is " + quoted(fact ? *fact : std::string("#")) + ", compared with " + quoted(value);
    }
    case kFragStateMatch:
      return "the state is " + quoted(brain.CurrentStateName()) + ", compared with " + quoted(name);
    case kFragInCollection:
    case kFragInCollectionSub:
      return "collection " + name + (brain.FindCollection(name) ? "" : " (there is none)");
    case kFragOutMatch:
      return "the last output is " + quoted(brain.OutputStack.Empty() ? std::string() : brain.OutputStack[0]);
    case kFragExternal:
      return "function " + name + " of " + WordFrag + " with " + quoted(value);
    default:
      return std::string();
  }
}

// ---- EXTRACT ----------------------------------------------------------------

namespace {
constexpr std::string_view kPlaceholder = "^EXTR{";
}  // namespace

// template -> segments of literal text and "^Extr{" name "}" placeholders,
// held in a growing list, so a template may hold any number of them.
bool CutTemplate(const std::string& template_text, std::vector<TemplateSegment>& segments) {
  segments.clear();
  if (TrimView(template_text).empty()) return false;
  if (FindNoCase(kPlaceholder, template_text) == 0) return false;
  std::string rest = Trim(AsciiUpper(template_text));
  int literals = 0, placeholders = 0;
  while (!rest.empty()) {
    // FindNoCase counts from 1 and gives 0 for not found. "I AM ^Extr{N}" first gives p = 6: the
    // literal "I AM" is stored and five bytes go. The placeholder is then at p = 1, and "N" is
    // stored as its name.
    const size_t p = FindNoCase(kPlaceholder, rest);
    if (p == 0) {
      segments.push_back({true, {}, Trim(rest)});
      ++literals;
      rest.clear();
    } else if (p == 1) {
      rest.erase(0, kPlaceholder.size());
      const size_t close = rest.find('}');
      const size_t q = close == std::string::npos ? 0 : close + 1;
      if (q < 2) return false;  // no closing brace, or an empty name
      segments.push_back({false, Trim(std::string_view(rest).substr(0, q - 1)), {}});
      ++placeholders;
      rest.erase(0, q);
    } else {
      segments.push_back({true, {}, Trim(std::string_view(rest).substr(0, p - 1))});
      ++literals;
      // Leaves the placeholder at the front, so the next round takes the p == 1 branch.
      rest.erase(0, p - 1);
    }
  }
  return literals > 0 && placeholders > 0;
}

bool ExtractFacts(BrainClass& brain, const std::string& template_text, const std::string& text) {
  if (TrimView(text).empty()) return false;
  std::vector<TemplateSegment> segments;
  if (!CutTemplate(template_text, segments)) return false;
  const std::string upper_text = Trim(AsciiUpper(text));
  // Every literal is looked for before any fact is written, so a template that fails here changes
  // nothing in the brain. The order of the literals is not part of this check.
  for (const auto& s : segments)
    if (s.literal && FindNoCase(s.text, upper_text) == 0) return false;

  std::string x = Trim(text);
  for (size_t i = 0; i < segments.size(); ++i) {
    const TemplateSegment& s = segments[i];
    if (s.literal) {
      if (x.empty()) continue;
      const size_t p = FindNoCase(s.text, x);
      if (p > 0) x.erase(0, p - 1 + s.text.size());
      else x.erase(0, s.text.empty() ? 0 : s.text.size() - 1);
      continue;
    }
    // Once the text is used up, the remaining placeholders write nothing and their facts keep the
    // values they had, though the test still holds.
    if (x.empty()) continue;
    if (i + 1 == segments.size()) {
      brain.AddFact(s.fact_name, Trim(x));
      x.clear();
      continue;
    }
    // The next literal may lie beyond further placeholders. For two adjoining placeholders before
    // "X", the first takes all the text up to "X"; the second then finds "X" at q = 1 and gets an
    // empty value.
    const TemplateSegment* next_literal = nullptr;
    for (size_t j = i + 1; j < segments.size(); ++j)
      if (segments[j].literal) {
        next_literal = &segments[j];
        break;
      }
    if (!next_literal) {
      brain.AddFact(s.fact_name, Trim(x));
      x.clear();
      continue;
    }
    const size_t q = FindNoCase(next_literal->text, x);
    if (q == 0) {
      brain.AddFact(s.fact_name, std::string());
    } else {
      brain.AddFact(s.fact_name, Trim(std::string_view(x).substr(0, q - 1)));
      // The literal itself stays at the front of x, for its own segment to remove.
      x.erase(0, q - 1);
    }
  }
  return true;
}

}  // namespace velmor
