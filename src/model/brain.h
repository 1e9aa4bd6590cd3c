// BrainClass: the engine instance, root of the knowledge model and holder of
// all conversation state. The brain owns its modes, procedures, collections,
// the timer and the loaded libraries; NameRegistry and the Do-Before and
// Do-After lists only refer to objects owned elsewhere in the model.
//
// A brain is used by one thread at a time. Its operations re-enter one
// another freely (a response may run a whole nested conversation cycle), so
// no operation assumes that a list is unchanged across a call into responses
// or tasks. Objects taken out of the model while calls may still run on them
// are detached (no list or registry finds them any more) and kept in the
// graveyard of the outermost engine call until it returns
// (engine/engine_call.h).
//
// Copying is deleted: the model holds pointers back to its brain.
//
// The brain holds its model and conversation state, nothing else. The rest
// lives with its owner:
// - the host's settings (message handler, diagnostics route, observer, the
//   FullScan and Fuel options, the volition tick's lock and wrapper), the
//   engine's services (clock, started programs) and the run-time authoring
//   counts: EngineSupport, one per brain (engine/engine_support.h);
// - the state of an engine call (depths, budgets and fuel, the expander's
//   counters, detached objects, the reader's scratch state): the outermost
//   EngineCall (engine/engine_call.h);
// - what answering one input shares (the input and its prepared forms, the
//   pattern worked on, the observer): the TurnContext (engine/turn.h);
// - the brains a library handle replaced while calls ran on them: the
//   handle (api/brain_handle.h).
//
// Declared here beside the classes it owns, so that every layer above can
// use the whole model; its operations are implemented in src/brain, but
// the fuel's in src/engine and those that fire patterns in src/actions
// (each section below names its file).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/conversation_state.h"
#include "model/model_object.h"
#include "model/registry.h"
#include "platform/library_cache.h"
#include "platform/volition_timer.h"
#include "text/name_list.h"

namespace velmor {

class KnowledgeClass;
class BrainModel;
class ProcClass;
class DataCollectionClass;
class PatternClass;
class StepPatternClass;
struct EngineSupport;
class TurnContext;

// Receives every output text of a brain created with one.
using OutputProcedure = std::function<void(const std::string&)>;

class BrainClass : public ModelObject, public ConversationState {
 public:
  // A brain whose model is all its own: mode "Default", state "Normal".
  explicit BrainClass(OutputProcedure output_proc = nullptr);
  // A conversation over a shared model, in the state the model starts
  // conversations in (model/brain_model.h).
  explicit BrainClass(std::shared_ptr<const BrainModel> model, OutputProcedure output_proc = nullptr);
  ~BrainClass() override;

  // ---- The shared model and the conversation's own changes to it ----------
  // (copy_on_write.cc) The model this conversation runs over; null when the
  // brain's model is all its own (read by velmor_load, built by hand), and
  // then nothing is ever copied: every object is its own.
  std::shared_ptr<const BrainModel> Model;
  // The identity of what a brain whose model is its own was read from
  // (the bytes its last script read took in); a conversation's is its
  // model's.
  std::string OwnIdentity;
  const std::string& Identity() const;
  // The model's objects this conversation changed, each with the copy it
  // changes instead, or null once it took the object out of its model; and
  // each copy with the object it copies. The model's objects are never
  // written: a change goes to the conversation's own version (Own), and
  // whatever holds a model's object reaches that version through Live.
  std::unordered_map<const ModelObject*, ModelObject*> Copies;
  std::unordered_map<const ModelObject*, const ModelObject*> CopyOrigins;
  // The conversation's current version of object: its copy when it made
  // one, null when it took the object out of its model, else object itself
  // (the conversation for the model's stand-in of the brain).
  ModelObject* Live(const ModelObject* object) const;
  template <class T>
  T* Live(const T* object) const {
    return static_cast<T*>(Live(static_cast<const ModelObject*>(object)));
  }
  // Live, or object itself once the conversation took it out: what code
  // that still runs on a removed object (as it runs on a detached one)
  // reads.
  template <class T>
  T* Current(const T* object) const {
    T* live = Live(object);
    return live ? live : const_cast<T*>(object);
  }
  // Whether object is out of this conversation's model: detached (its
  // own), or one of the model's that it took out, or under one it took out.
  bool IsGone(const ModelObject* object) const;
  // The version of object that this conversation may change: object itself
  // when it is the conversation's own; otherwise its copy, made now if need
  // be: a mode becomes a mode of the conversation's over the model's (its
  // patterns borrowed), a pattern or procedure is copied with all it holds,
  // a part of one comes with its pattern or procedure, a collection is
  // copied whole. Null for an object the conversation took out.
  ModelObject* OwnObject(ModelObject* object);
  template <class T>
  T* Own(T* object) {
    return static_cast<T*>(OwnObject(object));
  }
  // A mode of the conversation's that reads a model's mode as its base, made
  // to hold all its patterns itself (borrowing the model's), so that one of
  // them can be replaced or removed.
  void HoldAllPatterns(KnowledgeClass& mode);
  // The object of name registry entry i, as this conversation sees it.
  ModelObject* RegisteredObject(int entry) const { return Live(NameRegistry.At(entry).Object); }
  // Moves this brain's model, which must be all its own and have done
  // nothing but read a script, into a new model (the brain is left empty,
  // to be discarded): the objects, registries and start state.
  std::unique_ptr<BrainModel> TakeModel();

  // ---- The model: the registries and what they own -------------------------
  // The names of the script files the model's objects were read from, each
  // once; ModelObject::SourceFile points here (a set node never moves). Kept
  // for the brain's lifetime and declared before the model, so it outlives
  // every object that points into it.
  std::set<std::string, std::less<>> SourceFiles;
  // The modes, procedures and collections this brain made (or copied from
  // its shared model), which it owns and destroys with itself; the
  // registries below only name them.
  OwnedObjects Owned;
  NameRegistryList NameRegistry;     // object name -> object; duplicates allowed
  DoList DoBeforePatterns;           // patterns holding a Do-Before fragment, build order
  DoList DoAfterPatterns;            // patterns holding a Do-After fragment, build order
  LibraryCacheClass Libraries;       // library file name -> module

  // The registries of modes, procedures (entry i names the object of entry
  // i) and collections (sorted by name). Reads change nothing; a change
  // goes through the Mutable... form.
  const Registry<KnowledgeClass>& Modes() const { return *modes_; }
  const Registry<ProcClass>& Procs() const { return *procs_; }
  const Registry<DataCollectionClass>& Collections() const { return *collections_; }
  Registry<KnowledgeClass>& MutableModes() { return modes_.Mutable(); }
  Registry<ProcClass>& MutableProcs() { return procs_.Mutable(); }
  Registry<DataCollectionClass>& MutableCollections() { return collections_.Mutable(); }

  // The conversation state is the ConversationState base
  // (model/conversation_state.h): position, facts, stacks, the Last...
  // names, the random generator and the per-object counts.

  // ---- Output and the timer -------------------------------------------------
  OutputProcedure OutputProc;        // empty: queue output in OutputList
  VolitionTimerClass VolitionTimer;  // ticks VolitionTick while awake

  // ---- Not the brain's own: what it runs with (engine/engine_support.h) ----
  std::unique_ptr<EngineSupport> Engine;

  // ---- Fuel (engine/engine_call.cc) ---------------------------------------
  // The work budget of one engine call (engine/engine_call.h): the host's
  // option EngineSupport::Fuel or, when it is 0, kDefaultCallFuel.
  uint64_t CallFuelLimit() const;
  // Charges units to the running call's fuel; false once it is spent.
  // Outside any engine call nothing is counted.
  bool ChargeFuel(uint64_t units);
  bool FuelSpent() const;
  // The fuel burnt by the outermost call so far (0 between calls).
  uint64_t CallFuel() const;
  // The host's setting of the fuel of one call (VELMOR_OPTION_FUEL): 0 the
  // default; false, changing nothing, for a negative value.
  bool SetFuelLimit(int64_t value);

  // ---- Output, registries (brain.cc) --------------------------------------
  void Output(const std::string& text);
  void AddCollection(const std::string& name, std::unique_ptr<DataCollectionClass> collection);
  // Registers a collection this brain already owns.
  void AddCollection(const std::string& name, DataCollectionClass* collection);
  void AddProcedure(const std::string& name, std::unique_ptr<ProcClass> procedure);
  void PushProcCall();
  // Adds name with object to NameRegistry when the name is not empty. The
  // only ways into the registry: a detached object (or one added to a
  // detached owner) is never registered, so no entry outlives its object.
  void Register(const std::string& name, ModelObject* object);
  // The same, also for the empty name (NAME-OBJECT lines).
  void RegisterName(const std::string& name, ModelObject* object);
  // The first NameRegistry object named name, or nullptr.
  ModelObject* FindNamed(const std::string& name) const;
  DataCollectionClass* FindCollection(const std::string& name) const;
  KnowledgeClass* CurrentModeObject() const;
  ProcClass* CurrentProcObject() const;
  // Whether native code may run (the host's NativeCode option): false for
  // an Action, External or CallDLL (what names it) when the host turned it
  // off; the first refusal of the brain says so through ShowMessage.
  bool NativeCodeAllowed(const char* what);

  // ---- States and modes (states_modes.cc) ---------------------------------
  void AddState(const std::string& name);
  void SwitchState(const std::string& name);
  std::string GetCurrentState() const;
  // The same without a copy; valid until states change.
  std::string_view CurrentStateName() const;
  void ClearState();
  void AddMode(const std::string& name, std::unique_ptr<KnowledgeClass> mode);
  void SwitchMode(const std::string& name);
  void ResetAllHits();

  // ---- Facts (facts.cc) ---------------------------------------------------
  void AddFact(const std::string& name, const std::string& value);
  std::string GetFact(const std::string& name) const;
  // The stored value of a fact, or nullptr; valid until facts change.
  const std::string* FindFact(std::string_view name) const;
  std::string GetSystemFact(const std::string& name) const;

  // ---- Per-object conversation state (conversation_state.cc) ---------------
  // A pattern's hit count and volition clock (0 until set), a procedure's
  // current step (empty until set), a collection's member caches.
  int32_t HitCount(const PatternClass& pattern) const;
  void SetHitCount(const PatternClass& pattern, int32_t hits);
  double LastVolition(const PatternClass& pattern) const;
  void SetLastVolition(const PatternClass& pattern, double time);
  const std::string& CurrentStepOf(const ProcClass& proc) const;
  void SetCurrentStep(const ProcClass& proc, std::string step);
  MemberCache& MemberCacheOf(const DataCollectionClass& collection);
  // Every pattern of mode counts again from 0.
  void ResetHits(const KnowledgeClass& mode);
  // Every pattern of mode waits its whole volition delay from the last
  // input again (after each answer of the mode).
  void ResetVolitionClocks(const KnowledgeClass& mode);
  // Forgets the state of object, which leaves the model for good.
  void ForgetState(const ModelObject& object);

  // The next three sections fire the model's patterns, whose responses may
  // run anything, nested cycles included: they live in src/actions, above
  // the scoring (src/match) they drive.

  // ---- Conversation cycle (actions/conversation.cc) -----------------------
  void RequestResponseFor(const std::string& input);
  // A cycle nested in the turn outer ("Submit This"): a turn of its own.
  void RequestResponseFor(TurnContext& outer, const std::string& input);
  std::string GetResponseFor(const std::string& input);
  // The first mode's start-up and shut-down clauses.
  void RunInitializeClauses();
  void RunFinalizeClauses();

  // ---- Volition (actions/volition.cc) -------------------------------------
  void Wakeup();
  // Starts the timer as Wakeup does, but keeps the volition clock (Wakeup
  // counts the delay from now): a brain restored from a snapshot.
  void ResumeVolition();
  void Sleep();
  void VolitionTick();

  // ---- Responses and tasks (actions/brain_actions.cc) ---------------------
  void DoResponseFor(const std::string& object_name);
  // The same from a task of the turn outer: a turn of its own inside it.
  void DoResponseFor(TurnContext& outer, const std::string& object_name);
  void CallDLL(const std::string& library, const std::string& function, const std::string& argument);
  // Starting a procedure and returning to the one that called it speak the
  // prompt of the step they arrive at.
  void ActivateProc(const std::string& name);
  // The same inside a turn (Start Proc, Call Proc), which sees the prompt.
  void ActivateProc(TurnContext& turn, const std::string& name);
  void ProcReturn();
  // The same inside a turn (the Proc Return task), which sees the prompt.
  void ProcReturn(TurnContext& turn);

  // ---- Stacks (stacks.cc) -------------------------------------------------
  void AddToInputStack(const std::string& text);
  void AddToOutputStack(const std::string& text);
  std::string FromInputStack(const std::string& index) const;
  std::string FromOutputStack(const std::string& index) const;

  // ---- Procedures (procedures.cc) -----------------------------------------
  void GotoProcStep(const std::string& step_name);
  void HaltProc();

  // ---- Collections (collections.cc) ---------------------------------------
  void AddMember(const std::string& collection, const std::string& member);
  void RemoveMember(const std::string& collection, const std::string& member);
  bool IsInCollection(const std::string& collection, const std::string& text);
  bool IsInCollectionSub(const std::string& collection, const std::string& text);
  // Finds the collection, or creates, owns and registers a new sorted one.
  DataCollectionClass* FindOrCreateCollection(const std::string& name);
  void LoadCollection(const std::string& collection, const std::string& file_name);
  void SaveCollection(const std::string& collection, const std::string& file_name);
  void ClearCollection(const std::string& collection);
  void SetCollectionUnsorted(const std::string& collection);
  void ParseCollection(const std::string& source, const std::string& target, const std::string& text);
  void MergeCollection(const std::string& source, const std::string& target);
  void WordsToCollection(const std::string& text, const std::string& collection);

  // ---- Detaching (detach.cc) ----------------------------------------------
  // Takes an object out of the model for good: it and everything it owns
  // lose their NameRegistry entries and Do-Before/Do-After entries, are
  // marked Detached, and are kept until the outermost engine call returns
  // (destroyed at once when no call runs: then nothing can run on them).
  void Detach(std::unique_ptr<ModelObject> object);
  // The same for one of the shared model's objects that this conversation
  // takes out of its model: it and everything under it lose their registry
  // entries and state here, and it is gone for this conversation only (the
  // model is not touched).
  void DetachShared(ModelObject* object);

 private:
  Cow<Registry<KnowledgeClass>> modes_{std::make_unique<Registry<KnowledgeClass>>()};
  Cow<Registry<ProcClass>> procs_{std::make_unique<Registry<ProcClass>>()};
  Cow<Registry<DataCollectionClass>> collections_{std::make_unique<Registry<DataCollectionClass>>(true)};
};

}  // namespace velmor
