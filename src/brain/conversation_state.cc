// The per-object part of a conversation's state: hit counts, volition
// clocks, current steps and member caches, kept in maps that hold only the
// objects whose value is not the start one. Each is kept for the
// conversation's current version of its object (BrainClass::Live), so that
// it follows an object the conversation copies.

#include "model/brain.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"

namespace velmor {
namespace {

// Removes the entries of map whose pattern belongs to mode (the
// conversation's version of it: a pattern a mode borrows names the model's
// mode as its owner).
template <class Map>
void EraseOfMode(const BrainClass& brain, Map& map, const KnowledgeClass* mode) {
  for (auto it = map.begin(); it != map.end();) {
    if (brain.Live(it->first->Owner) == mode) it = map.erase(it);
    else ++it;
  }
}

}  // namespace

int32_t BrainClass::HitCount(const PatternClass& pattern) const {
  auto it = HitCounts.find(Live(&pattern));
  return it == HitCounts.end() ? 0 : it->second;
}

// A pattern that has left the model keeps nothing: its entry would outlive
// it (ForgetState has run).
void BrainClass::SetHitCount(const PatternClass& pattern, int32_t hits) {
  if (IsGone(&pattern)) return;
  const PatternClass* live = Live(&pattern);
  if (hits == 0) HitCounts.erase(live);
  else HitCounts[live] = hits;
}

double BrainClass::LastVolition(const PatternClass& pattern) const {
  auto it = VolitionClocks.find(Live(&pattern));
  return it == VolitionClocks.end() ? 0 : it->second;
}

void BrainClass::SetLastVolition(const PatternClass& pattern, double time) {
  if (IsGone(&pattern)) return;
  const PatternClass* live = Live(&pattern);
  if (time == 0) VolitionClocks.erase(live);
  else VolitionClocks[live] = time;
}

const std::string& BrainClass::CurrentStepOf(const ProcClass& proc) const {
  static const std::string kNone;
  auto it = CurrentSteps.find(Live(&proc));
  return it == CurrentSteps.end() ? kNone : it->second;
}

void BrainClass::SetCurrentStep(const ProcClass& proc, std::string step) {
  if (IsGone(&proc)) return;
  const ProcClass* live = Live(&proc);
  if (step.empty()) CurrentSteps.erase(live);
  else CurrentSteps[live] = std::move(step);
}

MemberCache& BrainClass::MemberCacheOf(const DataCollectionClass& collection) {
  return MemberCaches[Live(&collection)];
}

void BrainClass::ResetHits(const KnowledgeClass& mode) {
  if (!HitCounts.empty()) EraseOfMode(*this, HitCounts, Live(&mode));
}

// Runs after every answer: costs nothing while no clock runs.
void BrainClass::ResetVolitionClocks(const KnowledgeClass& mode) {
  if (!VolitionClocks.empty()) EraseOfMode(*this, VolitionClocks, Live(&mode));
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
