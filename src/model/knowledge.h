// KnowledgeClass: a mode, an ordered set of patterns that answers an input
// by firing its single best pattern. Owned by the brain (or a shared
// model); owns its patterns. The choice is match/'s (ChooseBest), the
// answer actions/firing.cc's (RespondInMode).
//
// A conversation over a shared model that changes one of the model's modes
// makes a mode of its own in its place. While it only adds patterns, its
// mode reads the model's mode as its Base: the model's patterns come
// first, and its own Patterns after them, so that the model's index still
// answers for the model's part. Once it changes any of the model's
// patterns, its mode holds the whole list itself, borrowing the model's
// patterns it did not change (MaybeOwned).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/maybe_owned.h"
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
  // The mode's own patterns: all of them, or those after Base's.
  std::vector<MaybeOwned<PatternClass>> Patterns;
  // A shared model's mode whose patterns come before Patterns; null for a
  // mode that holds all of its patterns. Not owned.
  KnowledgeClass* Base = nullptr;
  BrainClass* Owner = nullptr;
  bool HasVolition = false;
  // The pattern index (match/pattern_index.h): built on demand, and rebuilt
  // when PatternGeneration moves (NotePatternsChanged and its siblings).
  // Held by a shared_ptr, which binds the index's destructor where the
  // index is made: a mode is destroyed without knowing the index's type.
  uint64_t PatternGeneration = 0;
  std::shared_ptr<PatternIndex> Index;
  // A shared model's mode only (listed when it is published): the
  // positions of its patterns with an Initialize, a Finalize or a volition
  // clause, so that a conversation's start, end and volition tick visit
  // those few and not every pattern of a large model.
  std::vector<uint32_t> InitializeAt, FinalizeAt, VolitionAt;

  BrainClass* Brain() const { return Owner; }
  // The mode's patterns in order: Base's, then its own.
  size_t PatternCount() const { return BaseCount() + Patterns.size(); }
  PatternClass* PatternAt(size_t i) const {
    const size_t base = BaseCount();
    return i < base ? Base->Patterns[i].get() : Patterns[i - base].get();
  }
  size_t BaseCount() const { return Base ? Base->Patterns.size() : 0; }
  void AddPattern(std::unique_ptr<PatternClass> pattern);
};

}  // namespace velmor
