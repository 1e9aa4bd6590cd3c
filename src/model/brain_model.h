// BrainModel: a brain as its script built it, shared by any number of
// conversations at once, on any threads, without locks. It holds
// everything the script built (the registries of modes, procedures and
// collections with the objects they name, the name registry, the Do-Before
// and Do-After lists, the source file names) and the state a conversation
// starts in (facts, states, position, the Last... names), and owns its
// objects. Once published it is never written again: the fragments' words
// are prepared, every name list is frozen and every mode's index and
// compiled scan are built, so that a conversation's passes only read them.
//
// A conversation (BrainClass) holds a reference to its model and reads it
// through its own containers (model/registry.h): what it changes it copies
// first (BrainClass::Own), so the model's objects, marked Shared, are never
// written. The model outlives every conversation over it: each holds a
// std::shared_ptr to it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/conversation_state.h"
#include "model/model_object.h"
#include "model/registry.h"

namespace velmor {

class BrainModel {
 public:
  BrainModel();
  ~BrainModel();
  BrainModel(const BrainModel&) = delete;
  BrainModel& operator=(const BrainModel&) = delete;

  // The names of the files the objects were read from; ModelObject's
  // SourceFile points here. Declared first, so it outlives the objects.
  std::set<std::string, std::less<>> SourceFiles;
  OwnedObjects Owned;
  Registry<KnowledgeClass> Modes;
  Registry<ProcClass> Procs;
  Registry<DataCollectionClass> Collections{true};
  NameList NameRegistry;
  std::vector<int32_t> NextSameName;  // NameRegistryList::NextSameName of NameRegistry
  std::vector<PatternClass*> DoBeforePatterns;
  std::vector<PatternClass*> DoAfterPatterns;
  // What a conversation starts from: the states, position and Last...
  // names the read left (its per-object maps are empty), and the facts,
  // which a conversation reads over (FactTable's base).
  ConversationState Start;
  FactTable Facts;
  // Stands for the conversation in the entries of NameRegistry that name
  // the brain itself (its own name, "MyBrain"): a conversation reads it as
  // itself (BrainClass::Live).
  ModelObject Self{ObjectKind::Brain};

  // What the model was read from: the script as named to the load, and the
  // identity of every byte the read took in (velmor_model_identity).
  std::string ScriptPath;
  std::string Identity;
  // The random draws the read made (AUTO-NAME lines), each a Below(count):
  // a conversation seeded before it begins makes them too, so that it
  // draws what a brain read from the same script with the same seed draws.
  std::vector<int> ReadDraws;
};

}  // namespace velmor
