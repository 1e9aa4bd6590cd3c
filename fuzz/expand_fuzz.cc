// Fuzz target: ExpandText and EvaluateCondition on arbitrary text, against
// a brain with facts, collections and patterns. A second brain, built the
// same way, expands every text by the plain path (each replacement one at a
// time): the two must give the same text, counts and fuel, or the target
// aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "expand/conditions.h"
#include "expand/expand.h"
#include "fuzz_support.h"
#include "model/knowledge.h"
#include "script/script_reader.h"

namespace {

std::unique_ptr<velmor::BrainClass> MakeBrain(bool plain) {
  using namespace velmor;
  auto b = fuzz::QuietBrain();
  ReadScriptLines(*b, fuzz::EveryTypeScript());
  b->AddFact("SELF", "^Fact{SELF}");
  b->AddFact("A", "^Fact{B}x");
  b->AddFact("B", "^Fact{A}y");
  b->AddFact("GROW", "a ^Fact{GROW} b");
  b->Engine->PlainExpansion = plain;
  return b;
}

// The text and everything the expansion counted, in one line.
std::string Expand(velmor::BrainClass& brain, const std::string& text, bool scoring) {
  using namespace velmor;
  PatternClass* pattern = nullptr;
  if (!brain.Modes().empty() && !brain.Modes()[0]->Patterns.empty()) pattern = brain.Modes()[0]->Patterns[0].get();
  EngineCall call(brain);
  EngineCallState& state = call.State();
  if (scoring) ++state.ScoringDepth;
  const std::string out = ExpandText(brain, text, text, pattern, nullptr);
  if (scoring) --state.ScoringDepth;
  EvaluateCondition(text);
  return out + "\n" + std::to_string(state.ExpandReplacements) + " " + std::to_string(state.ExpandInsertedBytes) +
         " " + std::to_string(state.CallExpandReplacements) + " " +
         std::to_string(InputExpandFuel(state)) + " " + std::to_string(state.CallFuel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor;
  static std::unique_ptr<BrainClass> brain = MakeBrain(false);
  static std::unique_ptr<BrainClass> plain = MakeBrain(true);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool scoring = size > 0 && (data[0] & 1);
  const std::string a = Expand(*brain, text, scoring), b = Expand(*plain, text, scoring);
  if (a != b) {
    std::fprintf(stderr, "the expansion differs from the plain path:\n%s\n---- plain:\n%s\n", a.c_str(), b.c_str());
    std::abort();
  }
  return 0;
}
