// Creation and destruction of a brain, its output operation, the
// collection and procedure registries, the procedure call stack's push,
// adding a response's tasks and the host's native-code switch.
#include "model/brain.h"

#include "brain/owned_lists.h"
#include "model/brain_model.h"
#include "engine/engine_support.h"
#include "engine/turn.h"

#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/task.h"
#include "text/text_utils.h"

namespace velmor {

// Every other field starts from its default in the declaration.
BrainClass::BrainClass(OutputProcedure output_proc)
    : ModelObject(ObjectKind::Brain),
      OutputProc(std::move(output_proc)),
      Engine(std::make_unique<EngineSupport>()) {
  AddMode("Default", std::make_unique<KnowledgeClass>());
  AddState("Normal");
  LastInput = Engine->Clock.Now();
  NameRegistry.Add(MyName, this);
  Random.SeedFromClock();
}

// A conversation starts where the model's read left it, with facts read
// over the model's, a clock of its own and a generator of its own.
BrainClass::BrainClass(std::shared_ptr<const BrainModel> model, OutputProcedure output_proc)
    : ModelObject(ObjectKind::Brain),
      ConversationState(model->Start),
      Model(model),
      NameRegistry(&model->NameRegistry, &model->NextSameName),
      DoBeforePatterns(&model->DoBeforePatterns),
      DoAfterPatterns(&model->DoAfterPatterns),
      OutputProc(std::move(output_proc)),
      Engine(std::make_unique<EngineSupport>()),
      modes_(&model->Modes),
      procs_(&model->Procs),
      collections_(&model->Collections) {
  Facts = FactTable(&model->Facts);
  LastInput = Engine->Clock.Now();
  Random.SeedFromClock();
}

BrainClass::~BrainClass() {
  // The timer first: no tick may start on a brain being torn down.
  VolitionTimer.Disable();
  DoBeforePatterns = DoList();
  DoAfterPatterns = DoList();
  NameRegistry.Reset();
  // The registries name these objects but own none of them.
  Owned.Collections.clear();
  Owned.Modes.clear();
  Owned.Procs.clear();
  // Libraries are released last, after every object that might have
  // called into them is gone.
}

void BrainClass::Output(const std::string& text) {
  ChargeFuel(text.size());  // copied onto the stack and into the queue
  if (!TrimView(text).empty()) AddToOutputStack(text);
  if (OutputProc) OutputProc(text);
  else OutputList.Add(text);
}

void BrainClass::Register(const std::string& name, ModelObject* object) {
  if (!name.empty()) RegisterName(name, object);
}

void BrainClass::RegisterName(const std::string& name, ModelObject* object) {
  if (object && !object->Detached) NameRegistry.Add(name, object);
}

// A task of a response is registered by name as it is added.
void ResponseClass::AddTask(std::unique_ptr<TaskClass> task) {
  TaskClass* t = Adopt(this, Tasks, std::move(task));
  if (!t) return;
  if (BrainClass* brain = Brain()) {
    brain->LastTask = t->Name;
    brain->Register(t->Name, t);
  }
}

ModelObject* BrainClass::FindNamed(const std::string& name) const {
  int i = NameRegistry.IndexOf(name);
  return i < 0 ? nullptr : RegisteredObject(i);
}

DataCollectionClass* BrainClass::FindCollection(const std::string& name) const { return Collections().Find(name); }

KnowledgeClass* BrainClass::CurrentModeObject() const {
  if (CurrentMode < 0 || CurrentMode >= static_cast<int32_t>(Modes().size())) return nullptr;
  return Modes()[static_cast<size_t>(CurrentMode)];
}

ProcClass* BrainClass::CurrentProcObject() const {
  if (CurrentProc < 0 || CurrentProc >= static_cast<int32_t>(Procs().size())) return nullptr;
  return Procs()[static_cast<size_t>(CurrentProc)];
}

void BrainClass::AddCollection(const std::string& name, std::unique_ptr<DataCollectionClass> collection) {
  if (name.empty() || !collection) return;
  DataCollectionClass* raw = collection.get();
  Owned.Collections.push_back(std::move(collection));
  AddCollection(name, raw);
}

void BrainClass::AddCollection(const std::string& name, DataCollectionClass* collection) {
  if (name.empty() || !collection) return;
  collection->CollectionName = name;
  collection->Owner = this;
  // A collection displaced from its entry stays alive in Owned.Collections:
  // names in the registry may still refer to it.
  Registry<DataCollectionClass>& collections = MutableCollections();
  const int i = collections.IndexOf(name);
  if (i >= 0) collections.SetObject(static_cast<size_t>(i), collection);
  else collections.Add(name, collection);
  Register(collection->Name, collection);
}

void BrainClass::AddProcedure(const std::string& name, std::unique_ptr<ProcClass> procedure) {
  if (name.empty() || !procedure) return;
  procedure->ProcName = name;
  procedure->Owner = this;
  ProcClass* raw = procedure.get();
  ReplaceOrAppend(MutableProcs(), Owned.Procs, name, std::move(procedure), *this);
  Register(raw->Name, raw);
}

void BrainClass::PushProcCall() {
  ProcClass* proc = CurrentProcObject();
  if (!proc) return;
  CallStack.push_back({proc->ProcName, CurrentStepOf(*proc)});
}

bool BrainClass::NativeCodeAllowed(const char* what) {
  if (Engine->NativeCode) return true;
  if (!Engine->NativeRefusalShown) {
    Engine->NativeRefusalShown = true;
    Engine->ShowMessage(std::string(what) + " not run: this host does not let brains start programs or load "
                        "libraries (Action, External and CallDLL do nothing here)");
  }
  return false;
}

}  // namespace velmor
