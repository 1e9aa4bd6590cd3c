// Freezing a brain's model into a shared one: the objects are marked and
// prepared, the name lists indexed and the modes' indexes built, so that a
// conversation's reads never write anything of the model.
#include "script/model_publish.h"

#include "match/pattern_index.h"
#include "model/brain.h"
#include "model/brain_model.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/task.h"

namespace velmor {
namespace {

void Freeze(ModelObject& o) { o.Shared = true; }

void FreezeFragments(const OwnedList<WordFragmentClass>& fragments) {
  for (const auto& f : fragments) Freeze(*f);
}

void FreezeResponses(const OwnedList<ResponseClass>& responses) {
  for (const auto& r : responses) {
    Freeze(*r);
    for (const auto& t : r->Tasks) Freeze(*t);
  }
}

void FreezePattern(PatternClass& p) {
  Freeze(p);
  FreezeFragments(p.Fragments);
  FreezeResponses(p.Responses);
  for (const auto& t : p.Thresholds()) {
    Freeze(*t);
    FreezeResponses(t->Responses);
  }
  for (const auto& s : p.StateResponses()) {
    Freeze(*s);
    FreezeResponses(s->Responses);
  }
}

void FreezeProc(ProcClass& proc) {
  Freeze(proc);
  proc.StepNames.Freeze();
  for (const auto& step : proc.Steps) {
    Freeze(*step);
    for (const auto& sp : step->StepPatterns) {
      Freeze(*sp);
      FreezeFragments(sp->Fragments);
      FreezeResponses(sp->Responses);
    }
  }
}

}  // namespace

std::shared_ptr<const BrainModel> PublishModel(BrainClass& built, const std::string& script_path) {
  std::shared_ptr<BrainModel> model = built.TakeModel();
  model->ScriptPath = script_path;
  model->NextSameName = NameRegistryList::NextSameName(model->NameRegistry);
  for (const auto& mode : model->Owned.Modes) {
    Freeze(*mode);
    for (size_t i = 0; i < mode->Patterns.size(); ++i) {
      PatternClass& p = *mode->Patterns[i];
      FreezePattern(p);
      const auto at = static_cast<uint32_t>(i);
      if (p.HasInitialize) mode->InitializeAt.push_back(at);
      if (p.HasFinalize) mode->FinalizeAt.push_back(at);
      if (p.HasVolition) mode->VolitionAt.push_back(at);
    }
    // Built whole now: a pass only reads it from here on.
    PatternIndexStats unseen;  // built for no conversation in particular
    PrepareIndex(*mode, unseen);
  }
  for (const auto& proc : model->Owned.Procs) FreezeProc(*proc);
  for (const auto& c : model->Owned.Collections) {
    Freeze(*c);
    c->Members.Freeze();
  }
  model->Modes.Freeze();
  model->Procs.Freeze();
  model->Collections.Freeze();
  model->NameRegistry.Freeze();
  model->Start.StateNames.Freeze();
  model->Facts.Freeze();
  return model;
}

}  // namespace velmor
