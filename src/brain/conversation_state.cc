// The per-object part of a conversation's state: hit counts, volition
// clocks, current steps and member caches, kept in maps that hold only the
// objects whose value is not the start one.

#include "model/brain.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"

namespace velmor {
namespace {

// Removes the entries of map whose key belongs to mode.
template <class Map>
void EraseOfMode(Map& map, const KnowledgeClass& mode) {
  for (auto it = map.begin(); it != map.end();) {
    if (it->first->Owner == &mode) it = map.erase(it);
    else ++it;
  }
}

}  // namespace

int32_t BrainClass::HitCount(const PatternClass& pattern) const {
  auto it = HitCounts.find(&pattern);
  return it == HitCounts.end() ? 0 : it->second;
}

// A pattern that has left the model keeps nothing: its entry would outlive
// it (ForgetState has run).
void BrainClass::SetHitCount(const PatternClass& pattern, int32_t hits) {
  if (pattern.Detached) return;
  if (hits == 0) HitCounts.erase(&pattern);
  else HitCounts[&pattern] = hits;
}

double BrainClass::LastVolition(const PatternClass& pattern) const {
  auto it = VolitionClocks.find(&pattern);
  return it == VolitionClocks.end() ? 0 : it->second;
}

void BrainClass::SetLastVolition(const PatternClass& pattern, double time) {
  if (pattern.Detached) return;
  if (time == 0) VolitionClocks.erase(&pattern);
  else VolitionClocks[&pattern] = time;
}

const std::string& BrainClass::CurrentStepOf(const ProcClass& proc) const {
  static const std::string kNone;
  auto it = CurrentSteps.find(&proc);
  return it == CurrentSteps.end() ? kNone : it->second;
}

void BrainClass::SetCurrentStep(const ProcClass& proc, std::string step) {
  if (proc.Detached) return;
  if (step.empty()) CurrentSteps.erase(&proc);
  else CurrentSteps[&proc] = std::move(step);
}

MemberCache& BrainClass::MemberCacheOf(const DataCollectionClass& collection) { return MemberCaches[&collection]; }

void BrainClass::ResetHits(const KnowledgeClass& mode) {
  if (!HitCounts.empty()) EraseOfMode(HitCounts, mode);
}

// Runs after every answer: costs nothing while no clock runs.
void BrainClass::ResetVolitionClocks(const KnowledgeClass& mode) {
  if (!VolitionClocks.empty()) EraseOfMode(VolitionClocks, mode);
}

void BrainClass::ForgetState(const ModelObject& object) {
  switch (object.Kind) {
    case ObjectKind::Pattern:
      HitCounts.erase(static_cast<const PatternClass*>(&object));
      VolitionClocks.erase(static_cast<const PatternClass*>(&object));
      break;
    case ObjectKind::Proc:
      CurrentSteps.erase(static_cast<const ProcClass*>(&object));
      break;
    case ObjectKind::Collection:
      MemberCaches.erase(static_cast<const DataCollectionClass*>(&object));
      break;
    default:
      break;
  }
}

}  // namespace velmor
