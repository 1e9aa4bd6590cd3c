// Fragment evaluation: the 18 types, External library calls and the EXTRACT
// templates.
#include "model/fragment.h"

#include <vector>

#include "engine/turn.h"
#include "expand/expand.h"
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
  try {
    // Keyed, like CallDLL, on the name exactly as the loader gets it.
    void* module = brain.Libraries.FindOrOpen(library);
    if (!module) return 0;
    auto fn = reinterpret_cast<ExternalFunction>(FindLibrarySymbol(module, function));
    if (!fn) return 0;
    return fn(argument.c_str());
  } catch (...) {
    return 0;
  }
}

}  // namespace

WordFragmentClass::WordFragmentClass() : ModelObject(ObjectKind::Fragment) {}

PatternClass* WordFragmentClass::OwnerPattern() const {
  return Owner && Owner->Kind == ObjectKind::Pattern ? static_cast<PatternClass*>(Owner) : nullptr;
}

StepPatternClass* WordFragmentClass::OwnerStepPattern() const {
  return Owner && Owner->Kind == ObjectKind::StepPattern ? static_cast<StepPatternClass*>(Owner) : nullptr;
}

BrainClass* WordFragmentClass::Brain() const {
  if (PatternClass* p = OwnerPattern()) return p->Brain();
  if (StepPatternClass* sp = OwnerStepPattern()) return sp->Brain();
  return nullptr;
}

namespace {
// text upper-cases (ASCII) to upper.
bool UpperCasesTo(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (AsciiUpperChar(text[i]) != upper[i]) return false;
  return true;
}
}  // namespace

void WordFragmentClass::PrepareWord() {
  cached_upper_ = AsciiUpper(WordFrag);
  const std::string_view trimmed = TrimView(cached_upper_);
  cached_trim_begin_ = static_cast<uint32_t>(trimmed.data() - cached_upper_.data());
  cached_trim_size_ = static_cast<uint32_t>(trimmed.size());
  cached_has_caret_ = MayHoldToken(WordFrag);
  cached_valid_ = true;
}

std::string_view WordFragmentClass::PreparedWord(TurnContext& turn, const std::string& input, std::string& scratch,
                                                bool trim) {
  if (!cached_valid_ || !UpperCasesTo(WordFrag, cached_upper_)) PrepareWord();
  if (!cached_has_caret_)
    return trim ? std::string_view(cached_upper_).substr(cached_trim_begin_, cached_trim_size_)
                : std::string_view(cached_upper_);
  scratch = AsciiUpper(ExpandText(turn, WordFrag, input));
  if (trim) scratch = Trim(scratch);
  return scratch;
}

// The input as it stands, not expanded: what a test asks of one fragment.
int32_t WordFragmentClass::Evaluate(const std::string& input, int& position) {
  BrainClass* brain = Brain();
  if (!brain) return 0;
  TurnContext turn(*brain, input, OwnerPattern(), OwnerStepPattern());
  turn.Upper = AsciiUpper(input);
  turn.UpperPairsBuilt = false;
  turn.HasCaret = MayHoldToken(input);
  return Evaluate(turn, position);
}

int32_t WordFragmentClass::Evaluate(TurnContext& turn, int& position) {
  BrainClass* brain = &turn.Brain;
  const std::string& expanded = *turn.Expanded;
  // A word test may take each byte of the input onto its stack of
  // rejected occurrences, which costs a few times a plain scan: three
  // units a byte.
  brain->ChargeFuel(kFuelPerFragment + 3 * turn.Upper.size() + WordFrag.size());
  auto expand = [&](const std::string& text) {
    return MayHoldToken(text) ? ExpandText(turn, text, expanded) : text;
  };
  // The input expanded once more (it serves as its own context), upper-cased.
  std::string input_scratch;
  auto upper_input = [&]() -> const std::string& {
    if (!turn.HasCaret) return turn.Upper;
    input_scratch = AsciiUpper(ExpandText(turn, expanded, expanded));
    return input_scratch;
  };
  // -Penalty wraps like the 32-bit score it is (the most negative penalty
  // has no positive counterpart).
  auto custom = [&](bool holds) {
    return holds ? Bonus : WrapSub(0, Penalty);
  };

  int32_t score = 0;
  std::string word_scratch;
  switch (Relation) {
    case kFragAnd:
    case kFragOr:
    case kFragNot:
    case kFragCustom: {
      const std::string& text = upper_input();
      const std::string_view word = PreparedWord(turn, expanded, word_scratch, true);
      bool holds;
      if (!turn.HasCaret && word.size() >= 2 &&
          !turn.UpperMayHoldPair(FoldByte(word[0]), FoldByte(word[1]))) {
        holds = false;  // what the search would answer: not found, position 0
        position = 0;
      } else {
        holds = !word.empty() && ContainsPreparedWord(word, text, position, turn.SearchScratch);
      }
      if (Relation == kFragAnd) score = holds ? 100 : -100;
      else if (Relation == kFragOr) score = holds ? 50 : 0;
      else if (Relation == kFragNot) score = holds ? -100 : 100;
      else score = custom(holds);
      break;
    }
    case kFragDataMatch: {
      const std::string* fact = brain->FindFact(TheName);
      const std::string_view fact_value = fact ? std::string_view(*fact) : std::string_view("#");
      if (MayHoldToken(TheValue)) score = custom(EqualAsciiNoCase(fact_value, expand(TheValue)));
      else score = custom(EqualAsciiNoCase(fact_value, TheValue));
      break;
    }
    case kFragExternal: {
      const std::string library = expand(WordFrag);
      const std::string function = expand(TheName);
      const std::string argument = AsciiUpper(expand(TheValue));
      score = CallExternal(*brain, library, function, argument);
      break;
    }
    case kFragStateMatch: {
      const std::string_view current = brain->CurrentStateName();
      if (MayHoldToken(TheName)) score = custom(EqualAsciiNoCase(current, expand(TheName)));
      else score = custom(EqualAsciiNoCase(current, TheName));
      break;
    }
    case kFragInCollection:
      score = custom(brain->IsInCollection(TheName, expanded));
      break;
    case kFragOutMatch: {
      // The last output upper-cased once per turn, unless it changed.
      static const std::string kNoOutput;
      const std::string& out = brain->OutputStack.Empty() ? kNoOutput : brain->OutputStack[0];
      if (!turn.LastOutputValid || turn.LastOutput != out) {
        turn.LastOutput = out;
        turn.LastOutputUpper = AsciiUpper(out);
        turn.LastOutputValid = true;
      }
      const std::string_view word = PreparedWord(turn, expanded, word_scratch, true);
      score = custom(!word.empty() && ContainsPreparedWord(word, turn.LastOutputUpper, position, turn.SearchScratch));
      break;
    }
    case kFragCustomSub: {
      const std::string& text = upper_input();
      const std::string_view word = PreparedWord(turn, expanded, word_scratch, false);
      score = custom(FindNoCase(word, text) != 0);
      break;
    }
    case kFragInCollectionSub:
      score = custom(brain->IsInCollectionSub(TheName, expanded));
      break;
    case kFragExtract: {
      const std::string text = expand(expanded);
      const std::string templ = AsciiUpper(expand(WordFrag));
      score = custom(ExtractFacts(*brain, templ, text));
      break;
    }
    default:  // None and the marking types
      score = 0;
      break;
  }
  brain->LastFrag = Name;
  return score;
}

// ---- EXTRACT ----------------------------------------------------------------

namespace {

struct ExtrSegment {
  bool literal;           // true: literal text; false: placeholder
  std::string fact_name;  // placeholders
  std::string text;       // literals
};

constexpr std::string_view kPlaceholder = "^EXTR{";

}  // namespace

// template -> segments of literal text and "^Extr{" name "}" placeholders.
// The segments are held in a growing list, so a template may hold any
// number of them.
bool ExtractFacts(BrainClass& brain, const std::string& template_text, const std::string& text) {
  if (TrimView(template_text).empty() || TrimView(text).empty()) return false;
  if (FindNoCase(kPlaceholder, template_text) == 0) return false;
  const std::string upper_text = Trim(AsciiUpper(text));
  std::string rest = Trim(AsciiUpper(template_text));
  std::vector<ExtrSegment> segments;
  int literals = 0, placeholders = 0;
  while (!rest.empty()) {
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
      rest.erase(0, p - 1);
    }
  }
  if (literals == 0 || placeholders == 0) return false;
  for (const auto& s : segments)
    if (s.literal && FindNoCase(s.text, upper_text) == 0) return false;

  std::string x = Trim(text);
  for (size_t i = 0; i < segments.size(); ++i) {
    const ExtrSegment& s = segments[i];
    if (s.literal) {
      if (x.empty()) continue;
      const size_t p = FindNoCase(s.text, x);
      if (p > 0) x.erase(0, p - 1 + s.text.size());
      else x.erase(0, s.text.empty() ? 0 : s.text.size() - 1);
      continue;
    }
    if (x.empty()) continue;
    if (i + 1 == segments.size()) {
      brain.AddFact(s.fact_name, Trim(x));
      x.clear();
      continue;
    }
    const ExtrSegment* next_literal = nullptr;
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
      x.erase(0, q - 1);
    }
  }
  return true;
}

}  // namespace velmor
