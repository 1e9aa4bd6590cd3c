// The C exports: thin shells that convert their texts, hold the library
// lock, forward to one brain operation and copy text results out. No
// exception leaves an export.
#include <climits>
#include <cstring>

#include "api/library_state.h"
#include "brain/brain.h"
#include "match/data_collection.h"
#include "match/text_utils.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "script/script_reader.h"
#include "script/script_writer.h"
#include "velmor/velmor.h"

namespace velmor {
namespace {

std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

// One export (or tick) in progress: holds the library lock for its whole
// duration and, when the outermost call ends, destroys the brains that were
// replaced or finalized while calls still ran on them.
class ExportCall {
 public:
  ExportCall() : lock_(Library().Lock) { ++Library().CallDepth; }
  ~ExportCall() {
    LibraryState& g = Library();
    if (--g.CallDepth == 0 && !g.Retired.empty()) {
      // Move out first: destroying a brain may run code that calls back in.
      auto retired = std::move(g.Retired);
      g.Retired.clear();
      try {
        retired.clear();
      } catch (...) {
      }
    }
  }
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;

 private:
  std::unique_lock<std::recursive_timed_mutex> lock_;
};

// Runs body under an ExportCall and swallows every exception.
template <class Body>
void Guarded(Body body) {
  try {
    ExportCall call;
    body();
  } catch (...) {
  }
}

BrainClass* CurrentBrain() { return Library().BrainInstance.get(); }

// The length of text as a C string: up to its first NUL.
size_t CLength(const std::string& text) { return strnlen(text.c_str(), text.size()); }

// Unbounded copy: the text up to its first NUL, then a NUL.
void CopyOut(const std::string& text, char* buffer) {
  if (!buffer) return;
  const size_t n = CLength(text);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Bounded copy: never more than size bytes, NUL-terminated when size >= 1;
// returns the full length.
int32_t CopyBounded(const std::string& text, char* buffer, int32_t size) {
  const size_t n = CLength(text);
  if (buffer && size >= 1) {
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t m = n < room ? n : room;
    std::memcpy(buffer, text.data(), m);
    buffer[m] = '\0';
  }
  return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

void ForwardToHost(const std::string& text) {
  if (VelmorCallback cb = Library().HostCallback) cb(text.c_str());
}

void ShowLibraryMessage(const std::string& text) {
  if (VelmorMessageHandler h = Library().MessageHandler) h(text.c_str());
  else DefaultMessageHandler(text);
}

// A tick runs as a call of its own, so that a brain finalized from inside
// the tick's callback is destroyed only once the tick is over.
void RunTick(BrainClass& brain) {
  try {
    ExportCall call;
    brain.VolitionTick();
  } catch (...) {
  }
}

std::unique_ptr<BrainClass> NewBrain(bool with_callback) {
  auto brain = std::make_unique<BrainClass>(with_callback ? OutputProcedure(ForwardToHost) : OutputProcedure());
  brain->ShowMessage = ShowLibraryMessage;
  brain->TickLock = &Library().Lock;
  brain->TickWrapper = RunTick;
  return brain;
}

// Puts a new brain in place; the old one is destroyed when the outermost
// call returns (calls may still run on it).
void InstallBrain(std::unique_ptr<BrainClass> brain) {
  LibraryState& g = Library();
  if (g.BrainInstance) {
    g.BrainInstance->VolitionTimer.Disable();
    g.Retired.push_back(std::move(g.BrainInstance));
  }
  g.BrainInstance = std::move(brain);
}

std::string PrefixCurrentDirectory(const std::string& name) { return CurrentDirectory() + kPathSeparator + name; }

std::string Respond(const std::string& input) {
  BrainClass* brain = CurrentBrain();
  std::string reply = brain ? brain->GetResponseFor(input) : std::string();
  Library().LastReply = reply;
  return reply;
}

}  // namespace
}  // namespace velmor

using namespace velmor;

extern "C" {

// ---- Brain lifetime ---------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL InitBrain(VelmorCallback callback) {
  Guarded([&] {
    LibraryState& g = Library();
    g.HostCallback = callback;
    InstallBrain(NewBrain(true));
    g.BrainExists = true;
    g.LoadedViaCurrentDir = false;
  });
}

VELMOR_EXPORT void VELMOR_CALL InitBrainWithoutCallback(void) {
  Guarded([&] {
    InstallBrain(NewBrain(false));
    Library().BrainExists = true;
  });
}

VELMOR_EXPORT void VELMOR_CALL FinalBrain(void) {
  Guarded([&] {
    LibraryState& g = Library();
    if (!g.BrainInstance) {
      g.BrainExists = false;
      return;
    }
    BrainClass* brain = g.BrainInstance.get();
    brain->RunFinalizeClauses();
    // A callback of the clauses may have finalized or replaced the brain
    // already; only the brain this call began with is finalized here.
    if (g.BrainInstance.get() == brain) {
      brain->VolitionTimer.Disable();
      g.Retired.push_back(std::move(g.BrainInstance));
    }
    g.BrainExists = g.BrainInstance != nullptr;
  });
}

VELMOR_EXPORT void VELMOR_CALL LoadVLF(const char* file_name) {
  Guarded([&] {
    LibraryState& g = Library();
    std::string name = Text(file_name);
    g.LoadedViaCurrentDir = false;
    if (!FileExists(name)) {
      std::string candidate = PrefixCurrentDirectory(name);
      if (FileExists(candidate)) {
        name = candidate;
        g.LoadedViaCurrentDir = true;
      }
    }
    bool queue = false;
    if (g.BrainExists && g.BrainInstance) {
      queue = !g.BrainInstance->OutputProc;
      g.BrainInstance->RunFinalizeClauses();
    }
    InstallBrain(NewBrain(!queue));
    BrainClass* brain = CurrentBrain();
    ReadScriptFile(*brain, name);
    // The script (or a message handler) may have replaced the brain again.
    if (BrainClass* now = CurrentBrain()) now->RunInitializeClauses();
    g.BrainExists = CurrentBrain() != nullptr;
  });
}

VELMOR_EXPORT void VELMOR_CALL SaveVLF(const char* file_name) {
  Guarded([&] {
    LibraryState& g = Library();
    if (!g.BrainExists || !g.BrainInstance) return;
    BrainClass& brain = *g.BrainInstance;
    const std::string name = Text(file_name);
    // The prefix rule applies to any name, a full path included; when the
    // prefixed name cannot be written, the name as given is tried, so that
    // a save is never lost silently.
    if (g.LoadedViaCurrentDir && WriteScriptFile(brain, PrefixCurrentDirectory(name))) return;
    if (!WriteScriptFile(brain, name)) brain.ShowMessage("Could not write file: " + name);
  });
}

// ---- Conversation -------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL GetResponseFor(const char* input, char* result) {
  Guarded([&] { CopyOut(Respond(Text(input)), result); });
}

VELMOR_EXPORT int32_t VELMOR_CALL GetResponseForN(const char* input, char* result, int32_t size) {
  int32_t n = 0;
  Guarded([&] { n = CopyBounded(Respond(Text(input)), result, size); });
  return n;
}

VELMOR_EXPORT void VELMOR_CALL GetResponseForFile(const char* input, const char* file_name) {
  Guarded([&] {
    const std::string reply = Respond(Text(input));
    WriteFileTruncating(Text(file_name), reply + "\r\n");
  });
}

VELMOR_EXPORT void VELMOR_CALL RequestResponseFor(const char* input) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->RequestResponseFor(Text(input));
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL VelmorLastReply(char* buffer, int32_t size) {
  int32_t n = 0;
  Guarded([&] { n = CopyBounded(Library().LastReply, buffer, size); });
  return n;
}

VELMOR_EXPORT void VELMOR_CALL DoResponseFor(const char* object_name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->DoResponseFor(Text(object_name));
  });
}

// ---- Facts ------------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL GetFact(const char* name, char* result) {
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    CopyOut(b ? b->GetFact(Text(name)) : std::string(), result);
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL GetFactN(const char* name, char* result, int32_t size) {
  int32_t n = 0;
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    n = CopyBounded(b ? b->GetFact(Text(name)) : std::string(), result, size);
  });
  return n;
}

VELMOR_EXPORT void VELMOR_CALL AddFact(const char* name, const char* value) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->AddFact(Text(name), Text(value));
  });
}

// ---- Stacks --------------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL FromOutputStack(const char* index, char* result) {
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    CopyOut(b ? b->FromOutputStack(Text(index)) : std::string(), result);
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL FromOutputStackN(const char* index, char* result, int32_t size) {
  int32_t n = 0;
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    n = CopyBounded(b ? b->FromOutputStack(Text(index)) : std::string(), result, size);
  });
  return n;
}

VELMOR_EXPORT void VELMOR_CALL FromInputStack(const char* index, char* result) {
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    CopyOut(b ? b->FromInputStack(Text(index)) : std::string(), result);
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL FromInputStackN(const char* index, char* result, int32_t size) {
  int32_t n = 0;
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    n = CopyBounded(b ? b->FromInputStack(Text(index)) : std::string(), result, size);
  });
  return n;
}

VELMOR_EXPORT void VELMOR_CALL AddToOutputStack(const char* text) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->AddToOutputStack(Text(text));
  });
}

VELMOR_EXPORT void VELMOR_CALL AddToInputStack(const char* text) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->AddToInputStack(Text(text));
  });
}

// ---- States ----------------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL AddState(const char* name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->AddState(Text(name));
  });
}

VELMOR_EXPORT void VELMOR_CALL SwitchStateTo(const char* name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->SwitchState(Text(name));
  });
}

VELMOR_EXPORT void VELMOR_CALL GetCurrentState(char* result) {
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    CopyOut(b ? b->GetCurrentState() : std::string(), result);
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL GetCurrentStateN(char* result, int32_t size) {
  int32_t n = 0;
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    n = CopyBounded(b ? b->GetCurrentState() : std::string(), result, size);
  });
  return n;
}

VELMOR_EXPORT void VELMOR_CALL ClearState(void) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->ClearState();
  });
}

VELMOR_EXPORT void VELMOR_CALL BrainClearState(void) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->ClearState();
  });
}

VELMOR_EXPORT void VELMOR_CALL BrainResetAllHits(void) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->ResetAllHits();
  });
}

// ---- Procedures ----------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL ActivateProc(const char* name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) {
      EngineCall call(*b);
      b->ActivateProc(Text(name));
    }
  });
}

VELMOR_EXPORT void VELMOR_CALL GotoProcStep(const char* step_name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->GotoProcStep(Text(step_name));
  });
}

VELMOR_EXPORT void VELMOR_CALL HaltProc(void) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->HaltProc();
  });
}

// ---- Collections --------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL AddMember(const char* collection, const char* member) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->AddMember(Text(collection), Text(member));
  });
}

VELMOR_EXPORT void VELMOR_CALL RemoveMember(const char* collection, const char* member) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->RemoveMember(Text(collection), Text(member));
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL IsInDataCollection(const char* collection, const char* text) {
  int32_t result = 0;
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) result = b->IsInCollection(Text(collection), Text(text)) ? 1 : 0;
  });
  return result;
}

VELMOR_EXPORT void VELMOR_CALL LoadCollection(const char* collection, const char* file_name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->LoadCollection(Text(collection), Text(file_name));
  });
}

VELMOR_EXPORT void VELMOR_CALL SaveCollection(const char* collection, const char* file_name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->SaveCollection(Text(collection), Text(file_name));
  });
}

VELMOR_EXPORT void VELMOR_CALL ClearCollection(const char* collection) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->ClearCollection(Text(collection));
  });
}

VELMOR_EXPORT void VELMOR_CALL SetCollectionUnsorted(const char* collection) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->SetCollectionUnsorted(Text(collection));
  });
}

// ---- Named objects ------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL ModifyNamedObject(const char* object_name, const char* field, const char* value) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) velmor::ModifyNamedObject(*b, Text(object_name), Text(field), Text(value));
  });
}

VELMOR_EXPORT void VELMOR_CALL DeleteObject(const char* object_name) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) velmor::DeleteObject(*b, Text(object_name));
  });
}

// ---- Volition ---------------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL BrainWakeup(void) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->Wakeup();
  });
}

VELMOR_EXPORT void VELMOR_CALL BrainSleep(void) {
  Guarded([&] {
    if (BrainClass* b = CurrentBrain()) b->Sleep();
  });
}

// ---- Messages ---------------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL VelmorSetMessageHandler(VelmorMessageHandler handler) {
  Guarded([&] { Library().MessageHandler = handler; });
}

}  // extern "C"
