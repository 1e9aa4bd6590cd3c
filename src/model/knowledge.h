// KnowledgeClass: a mode, an ordered set of patterns that answers an input
// by firing its single best pattern. Owned by the brain; owns its patterns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model_object.h"

namespace velmor {

class BrainClass;
class PatternClass;
class PatternIndex;
class TurnContext;

// What a mode says when it has no pattern that can be chosen.
inline constexpr const char* kNoKnowledgeReply =
    "Sorry, I can't answer you because I don't know anything at all yet...";

class KnowledgeClass : public ModelObject {
 public:
  KnowledgeClass();
  ~KnowledgeClass() override;

  std::string ModeName;  // the name the brain keeps the mode under
  std::vector<std::unique_ptr<PatternClass>> Patterns;
  BrainClass* Owner = nullptr;
  bool HasVolition = false;
  // The pattern index (match/pattern_index.h): built on demand, and rebuilt
  // when PatternGeneration moves (NotePatternsChanged and its siblings).
  uint64_t PatternGeneration = 0;
  std::unique_ptr<PatternIndex> Index;

  BrainClass* Brain() const { return Owner; }
  void AddPattern(std::unique_ptr<PatternClass> pattern);
  // Fires the best pattern for the turn's input.
  void Respond(TurnContext& turn);
  // The same in a turn of its own.
  void Respond(const std::string& input);
  void VolitionTick();
  void RunInitialize();
  void RunFinalize();
};

}  // namespace velmor
