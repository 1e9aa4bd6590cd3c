// Fuzz target: ExpandText and EvaluateCondition on arbitrary text, against
// a brain with facts, collections and patterns.
#include <cstdint>
#include <string>

#include "engine/engine_call.h"
#include "expand/conditions.h"
#include "expand/expand.h"
#include "fuzz_support.h"
#include "model/knowledge.h"
#include "script/script_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor;
  static std::unique_ptr<BrainClass> brain = [] {
    auto b = fuzz::QuietBrain();
    ReadScriptLines(*b, fuzz::EveryTypeScript());
    b->AddFact("SELF", "^Fact{SELF}");
    b->AddFact("A", "^Fact{B}x");
    b->AddFact("B", "^Fact{A}y");
    return b;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  PatternClass* pattern = nullptr;
  if (!brain->Modes.empty() && !brain->Modes[0]->Patterns.empty()) pattern = brain->Modes[0]->Patterns[0].get();
  {
    EngineCall call(*brain);
    ExpandText(*brain, text, text, pattern, nullptr);
    EvaluateCondition(text);
  }
  return 0;
}
