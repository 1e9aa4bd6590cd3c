// BrainClass: the engine instance, root of the knowledge model and holder of
// all conversation state. The brain owns its modes, procedures, collections,
// the timer and the loaded libraries; NameRegistry and the Do-Before and
// Do-After lists only refer to objects owned elsewhere in the model.
//
// A brain is used by one thread at a time. Its operations re-enter one
// another freely (a response may run a whole nested conversation cycle), so
// no operation assumes that a list is unchanged across a call into responses
// or tasks. Objects taken out of the model while calls may still run on them
// are detached (no list or registry finds them any more) and kept in
// Graveyard until the outermost engine call returns.
//
// Copying is deleted: the model holds pointers back to its brain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brain/library_cache.h"
#include "brain/model_object.h"
#include "brain/name_list.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/program_start.h"
#include "platform/random.h"
#include "platform/volition_timer.h"

namespace velmor {

class KnowledgeClass;
class ProcClass;
class DataCollectionClass;
class PatternClass;
class StepPatternClass;
class ScoreObserver;
struct ReaderState;

// Receives every output text of a brain created with one.
using OutputProcedure = std::function<void(const std::string&)>;

// One error of the script reader, as data: the message handler shows it as
// two messages (Message followed by the line number, then the line), and
// tools such as `velmor check` read it whole.
struct ScriptDiagnostic {
  std::string File;      // the file being read; empty for lines held in memory
  int Line = 0;          // 1-based
  std::string Message;   // the reader's text, ending in a blank ("Mode Error In Line ")
  std::string LineText;  // the line as read
};

// The most conversation cycles that may run nested inside one another
// ("Submit This" feeding an input that fires the same response again
// recurses without end otherwise). A cycle that would go deeper is not
// started: its input is not even stacked.
inline constexpr int kMaxCycleNesting = 64;
// The most responses that may execute nested inside one another ("Do
// Response For" a pattern whose response does the same, Submit This chains).
// A response that would go deeper is not executed. Each cycle level holds at
// least one response level, so this must leave room for a full cycle chain.
inline constexpr int kMaxResponseNesting = 128;
static_assert(kMaxResponseNesting >= 2 * kMaxCycleNesting);
// What one outermost engine call (an export, a volition tick, a read) may
// do in all, nested cycles and responses included. The nesting bounds limit
// how deep a chain goes, not how wide it spreads: two Do-Before patterns
// that both submit their input, or a host callback that answers every
// output with two more inputs, double the work at every level of a 64-deep
// chain. Past either limit no further cycle is started (its input is not
// stacked) or no further response is executed until the call returns.
// (Task steps have a budget of their own, kMaxCallTaskSteps.)
inline constexpr long kMaxCallCycles = 10000;
inline constexpr long kMaxCallResponses = 100000;

class BrainClass : public ModelObject {
 public:
  explicit BrainClass(OutputProcedure output_proc = nullptr);
  ~BrainClass() override;

  // ---- The brain's model and conversation state ---------------------------
  std::string MyName;                // the brain's own name; its NameRegistry entry
  int32_t CurrentMode = -1;          // index into ModeNames/Modes; -1 none
  int32_t CurrentState = -1;         // index into StateNames; -1 none
  int32_t CurrentProc = -1;          // index into ProcNames/Procs; -1 none
  NameList ProcNames;                // entry i names Procs[i]
  std::vector<std::unique_ptr<ProcClass>> Procs;
  NameList ModeNames;                // entry i names Modes[i]
  std::vector<std::unique_ptr<KnowledgeClass>> Modes;
  NameList FactNames;                // entry i names FactValues[i]
  NameList FactValues;
  NameList StateNames;               // the registered states, no objects
  OutputProcedure OutputProc;        // empty: queue output in OutputList
  NameList Collections{true};        // sorted; objects are DataCollectionClass
  bool HasVolition = false;          // some pattern of a registered mode has volition
  double LastInput = 0;              // clock time of the last input or wake-up
  VolitionTimerClass VolitionTimer;  // ticks VolitionTick while awake
  NameList NameRegistry;             // object name -> object; duplicates allowed
  std::vector<PatternClass*> DoBeforePatterns;  // not owning, build order
  std::vector<PatternClass*> DoAfterPatterns;   // not owning, build order
  std::string LastPat, LastSPat, LastFrag, LastResp, LastTask, LastKnow;
  NameList CallStackProcs;           // procedure names pushed by PushProcCall
  NameList CallStackSteps;           // parallel step names
  NameList InputStack;               // last 100 inputs, newest first
  NameList OutputStack;              // last 100 non-blank outputs, newest first
  NameList OutputList;               // output waiting for GetResponseFor
  LibraryCacheClass Libraries;       // library file name -> module

  // ---- Engine support (not part of the saved model) ----------------------
  // Every collection this brain created or registered. Collections stays the
  // registry; a collection that leaves it (deleted, displaced) lives on here.
  std::vector<std::unique_ptr<DataCollectionClass>> OwnedCollections;
  // Detached objects waiting for the outermost engine call to return.
  std::vector<std::unique_ptr<ModelObject>> Graveyard;
  int BusyDepth = 0;     // engine calls running on this brain
  int CycleDepth = 0;     // conversation cycles running, nested
  int ResponseDepth = 0;  // responses executing, nested
  int ExpandDepth = 0;    // ExpandText calls running, nested (any route)
  // The work of the outermost engine call running, nested calls included
  // (see kMaxCallCycles, kMaxCallResponses, kMaxCallTaskSteps,
  // kMaxCallExpandBytes); zero
  // between calls.
  long CallCycles = 0;
  long CallResponses = 0;
  long CallTaskSteps = 0;
  size_t CallExpandBytes = 0;  // see kMaxCallExpandBytes
  long CallExpandReplacements = 0;  // see kMaxCallExpandReplacements
  // The work of the outermost ExpandText call running, reset when one
  // starts: tokens replaced and bytes their values inserted, nested calls
  // included (see the limits in expand/expand.h).
  int ExpandReplacements = 0;
  size_t ExpandInsertedBytes = 0;
  RandomClass Random;    // the brain's random generator
  ClockClass Clock;      // the clock; tests replace its source
  MessageHandler ShowMessage = DefaultMessageHandler;  // "message boxes"
  // Sees every script error before it is shown; may be empty.
  std::function<void(const ScriptDiagnostic&)> OnDiagnostic;
  ChildReaper Children;  // programs started by "Action"
  ScoreObserver* Observer = nullptr;  // sees every scoring pass; not owned
  // Modes choose their best pattern by scoring every pattern in order, never
  // through the pattern index (match/pattern_index.h). For tests and
  // benchmarks, and for anyone who doubts a reply (velmor ask --no-index,
  // the option VELMOR_OPTION_FULL_SCAN): the result is the same.
  bool FullScan = false;
  // The script reader's shared state; kept per brain so that brains in one
  // process never share it.
  std::unique_ptr<ReaderState> Reader;
  // Taken by every volition tick; the library points it at its own lock so
  // that a tick never overlaps an export call. Not owned.
  std::recursive_timed_mutex* TickLock = &own_tick_lock_;
  // When set, runs each volition tick in place of VolitionTick (with
  // TickLock held); the library uses it to account for the tick as a call.
  std::function<void(BrainClass&)> TickWrapper;

  // ---- Output, registries (brain.cc) -------------------------------------
  void Output(const std::string& text);
  void AddCollection(const std::string& name, std::unique_ptr<DataCollectionClass> collection);
  // Registers a collection this brain already owns.
  void AddCollection(const std::string& name, DataCollectionClass* collection);
  void AddProcedure(const std::string& name, std::unique_ptr<ProcClass> procedure);
  void PushProcCall();
  void ProcReturn();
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

  // ---- States and modes (states_modes.cc) --------------------------------
  void AddState(const std::string& name);
  void SwitchState(const std::string& name);
  std::string GetCurrentState() const;
  // The same without a copy; valid until states change.
  std::string_view CurrentStateName() const;
  void ClearState();
  void AddMode(const std::string& name, std::unique_ptr<KnowledgeClass> mode);
  void SwitchMode(const std::string& name);
  void ResetAllHits();
  void RunInitializeClauses();
  void RunFinalizeClauses();

  // ---- Facts (facts.cc) ---------------------------------------------------
  void AddFact(const std::string& name, const std::string& value);
  std::string GetFact(const std::string& name) const;
  // The stored value of a fact, or nullptr; valid until facts change.
  const std::string* FindFact(std::string_view name) const;
  std::string GetSystemFact(const std::string& name) const;

  // ---- Conversation cycle (conversation.cc) -------------------------------
  void RequestResponseFor(const std::string& input);
  std::string GetResponseFor(const std::string& input);

  // ---- Volition (volition.cc) ---------------------------------------------
  void Wakeup();
  void Sleep();
  void VolitionTick();

  // ---- Stacks (stacks.cc) -------------------------------------------------
  void AddToInputStack(const std::string& text);
  void AddToOutputStack(const std::string& text);
  std::string FromInputStack(const std::string& index) const;
  std::string FromOutputStack(const std::string& index) const;

  // ---- Procedures (match/procedure.cc) -------------------------------------
  void ActivateProc(const std::string& name);
  void GotoProcStep(const std::string& step_name);
  void HaltProc();

  // ---- Collections (match/collection_ops.cc) -------------------------------
  void AddMember(const std::string& collection, const std::string& member);
  void RemoveMember(const std::string& collection, const std::string& member);
  bool IsInCollection(const std::string& collection, const std::string& text) const;
  bool IsInCollectionSub(const std::string& collection, const std::string& text) const;
  // Finds the collection, or creates, owns and registers a new sorted one.
  DataCollectionClass* FindOrCreateCollection(const std::string& name);
  void LoadCollection(const std::string& collection, const std::string& file_name);
  void SaveCollection(const std::string& collection, const std::string& file_name);
  void ClearCollection(const std::string& collection);
  void SetCollectionUnsorted(const std::string& collection);
  void ParseCollection(const std::string& source, const std::string& target, const std::string& text);
  void MergeCollection(const std::string& source, const std::string& target);
  void WordsToCollection(const std::string& text, const std::string& collection);

  // ---- Responses and tasks (actions/) --------------------------------------
  void DoResponseFor(const std::string& object_name);
  void MakeCode(const std::string& collection);
  void CallDLL(const std::string& library, const std::string& function, const std::string& argument);

  // ---- Detaching (detach.cc) ------------------------------------------------
  // Takes an object out of the model for good: it and everything it owns
  // lose their NameRegistry entries and Do-Before/Do-After entries, are
  // marked Detached, and are kept until no engine call runs any more.
  void Detach(std::unique_ptr<ModelObject> object);
  // Destroys the detached objects; only safe when no engine call runs.
  void CollectGarbage() { Graveyard.clear(); }

 private:
  std::recursive_timed_mutex own_tick_lock_;
};

// Marks one engine call on a brain for its lifetime. The outermost call
// starts the work budget afresh; when it ends, the objects detached during
// it are destroyed.
class EngineCall {
 public:
  explicit EngineCall(BrainClass& brain) : brain_(brain) {
    if (brain_.BusyDepth++ == 0) ResetBudget();
  }
  ~EngineCall() {
    if (--brain_.BusyDepth == 0) {
      ResetBudget();
      brain_.CollectGarbage();
    }
  }
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

 private:
  void ResetBudget() {
    brain_.CallCycles = 0;
    brain_.CallResponses = 0;
    brain_.CallTaskSteps = 0;
    brain_.CallExpandBytes = 0;
    brain_.CallExpandReplacements = 0;
  }

  BrainClass& brain_;
};

// Counts one level of a nesting depth (cycles, responses, expansions) for
// as long as it lives, also when it ends by an exception: a count left
// behind would make the nesting bound refuse everything later.
class DepthLevel {
 public:
  explicit DepthLevel(int& depth) : depth_(depth) { ++depth_; }
  ~DepthLevel() { --depth_; }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  int& depth_;
};

}  // namespace velmor
