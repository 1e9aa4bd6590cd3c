// WordFragmentClass: one typed test of a pattern or step pattern. Asked
// about one line of input it answers with a signed score. Owned by its
// pattern or step pattern. A fixed word is upper-cased where it is scored,
// into a buffer on the stack, so scoring a caret-free input against
// caret-free words allocates nothing, and a fragment keeps one copy of its
// word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/fragment_types.h"
#include "model/model_object.h"
#include "text/sparse_text.h"

namespace velmor {

class BrainClass;
class PatternClass;
class StepPatternClass;
class TurnContext;

class WordFragmentClass : public ModelObject {
 public:
  WordFragmentClass();

  // Ordered by size, so that no padding falls between the fields: a brain
  // holds a million fragments.
  std::string WordFrag;      // word, phrase, library name or template
  SparseText TheName;        // fact, state, collection or function name
  SparseText TheValue;       // expected value or call argument
  ModelObject* Owner = nullptr;  // PatternClass or StepPatternClass, not owned
  int32_t Bonus = 0;         // score when a CUSTOM-like test holds
  int32_t Penalty = 0;       // subtracted when a CUSTOM-like test fails
  uint8_t Relation = 0;      // fragment type, 0 to 17

  PatternClass* OwnerPattern() const;
  StepPatternClass* OwnerStepPattern() const;
  BrainClass* Brain() const;

  // The score for the input of turn as prepared for the pattern or step
  // pattern that the turn works on (match/scoring.h); position is the
  // pattern's running word position (word tests overwrite it, other types
  // leave it).
  int32_t Evaluate(TurnContext& turn, int& position);
  // For a trace: what the test reads besides the input, in brain as it is
  // now ('fact NAME is "#", compared with "Ann"'); empty for the types
  // that test the input alone, whose word says it all.
  std::string Explain(const BrainClass& brain) const;

  // Asks the cache for the fields that a word test reads (a hint, no load):
  // a long scoring pass fetches the fragments of the patterns ahead.
  void PrefetchForEvaluate() const {
#if defined(__GNUC__)
    __builtin_prefetch(&Name);
    __builtin_prefetch(&WordFrag);
    __builtin_prefetch(&Penalty);
#endif
  }

 private:
  // Where PreparedWord puts the word it makes: most words fit the small
  // buffer, so scoring a caret-free word allocates nothing.
  struct WordBuffer {
    char small[64];
    std::string large;
  };
  // WordFrag expanded in turn against input (when it may hold a token) and
  // ASCII upper-cased, trimmed for word tests. The upper-cased word is made
  // at each use rather than kept: that costs what checking a kept copy
  // against WordFrag (a plain field that any code may set) would, and a
  // brain of a million fragments does not hold a second copy of each word.
  std::string_view PreparedWord(TurnContext& turn, const std::string& input, WordBuffer& buffer, bool trim);
};

// The tests of Data-Match and State-Match whose field needs no expansion:
// the fact (a fact never set reads "#") or the current state equals the
// text, ASCII letters compared without case. Evaluate tests them so, and
// the pattern index once a pass for each distinct test.
bool FactTestHolds(const BrainClass& brain, std::string_view fact, std::string_view value);
bool StateTestHolds(const BrainClass& brain, std::string_view state);

// The EXTRACT test: template ('MY NAME IS ^Extr{NAME}') against text; on a
// match the placeholders become facts of brain. The number of segments a
// template may hold is not limited.
bool ExtractFacts(BrainClass& brain, const std::string& template_text, const std::string& text);

// One segment of an EXTRACT template, upper-cased and trimmed: a literal
// that must occur in the text, or a placeholder naming a fact.
struct TemplateSegment {
  bool literal;           // true: literal text; false: placeholder
  std::string fact_name;  // placeholders
  std::string text;       // literals
};
// Cuts template_text into its segments as the EXTRACT test does; false
// when the template can never match (blank, no placeholder, a placeholder
// without its closing brace or with an empty name, no literal).
bool CutTemplate(const std::string& template_text, std::vector<TemplateSegment>& segments);

}  // namespace velmor
