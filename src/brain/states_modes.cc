// The brain's state and mode registries and the hit resets.
#include "model/brain.h"

#include "brain/owned_lists.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/response.h"

namespace velmor {

// Holds states as bare names and modes as owned objects, each with a current index where -1 means
// no state is chosen. Adding the first entry of either kind also selects it. Switching to an
// unknown state creates it, whereas switching to an unknown mode changes nothing. Start-up and
// shut-down clauses run on the mode at index 0, whichever is current.
void BrainClass::AddState(const std::string& name) {
  if (StateNames.IndexOf(name) < 0) StateNames.Add(name);
  if (StateNames.Count() == 1) CurrentState = 0;
}

void BrainClass::SwitchState(const std::string& name) {
  int i = StateNames.IndexOf(name);
  if (i < 0) {
    AddState(name);
    i = StateNames.IndexOf(name);
  }
  CurrentState = i;
}

std::string_view BrainClass::CurrentStateName() const {
  // Covers the -1 left by ClearState; the view returned otherwise points into StateNames, so it
  // must not outlive a change there.
  if (CurrentState < 0 || CurrentState >= StateNames.Count()) return std::string_view();
  return StateNames[CurrentState];
}

std::string BrainClass::GetCurrentState() const { return std::string(CurrentStateName()); }

void BrainClass::ClearState() { CurrentState = -1; }

void BrainClass::AddMode(const std::string& name, std::unique_ptr<KnowledgeClass> mode) {
  if (!mode) return;
  HasVolition = HasVolition || mode->HasVolition;
  mode->ModeName = name;
  mode->Owner = this;
  KnowledgeClass* raw = mode.get();
  ReplaceOrAppend(MutableModes(), Owned.Modes, name, std::move(mode), *this);
  if (Modes().size() == 1) CurrentMode = 0;
  LastKnow = raw->Name;
  Register(raw->Name, raw);
}

void BrainClass::SwitchMode(const std::string& name) {
  int i = Modes().IndexOf(name);
  if (i >= 0) CurrentMode = i;
}

// Every counted pattern is one of a registered mode: a pattern that leaves
// the model takes its count with it (ForgetState).
void BrainClass::ResetAllHits() { HitCounts.clear(); }

}  // namespace velmor
