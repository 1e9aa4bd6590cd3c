// The C exports: thin shells that convert their texts, hold the library
// lock, forward to one brain operation and copy text results out. No
// exception leaves an export.
#include "api/library_state.h"
#include "api/text_out.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "match/pattern_index.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "text/text_utils.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "script/script_reader.h"
#include "script/script_writer.h"
#include "velmor/velmor.h"

namespace velmor {
namespace {

// Runs body as one call on the classic handle: the library lock (which is
// that handle's lock) is held throughout, brains replaced meanwhile are
// destroyed when the outermost call returns, and every exception is
// swallowed.
template <class Body>
void Guarded(Body body) {
  // Results reach the exports through locals captured by reference, so a body that throws leaves
  // them at their starting value, such as 0 or the empty text. The handle argument goes unused
  // because the bodies reach the same handle through Library().
  OnHandle(&Library().Classic, [&](velmor_brain&) { body(); });
}

// Null before a brain is installed and after FinalBrain. Call it only inside Guarded: the pointer
// then stays valid until the outermost call returns, even if a callback replaces the brain,
// because RetireBrain keeps the old one in Retired. Ask again after anything that can run a
// callback if the brain now in place is wanted.
BrainClass* CurrentBrain() { return Library().Classic.Brain.get(); }

int32_t CopyBounded(const std::string& text, char* buffer, int32_t size) {
  return CopyBounded32(text, buffer, size);
}

// Looks the callback up for each text, so a new HostCallback takes effect at once for brains
// already wired to this function. With a null callback the text is dropped, not queued, since
// OutputProc itself is set.
void ForwardToHost(const std::string& text) {
  if (VelmorCallback cb = Library().HostCallback) cb(text.c_str());
}

std::unique_ptr<BrainClass> NewBrain(bool with_callback) {
  auto brain = NewHandleBrain(Library().Classic);
  // Overrides whatever output route NewHandleBrain chose. An empty OutputProcedure makes the brain
  // queue its output for VelmorTakeOutput, and LoadVLF later tests for that emptiness to carry the
  // choice over to the next brain.
  brain->OutputProc = with_callback ? OutputProcedure(ForwardToHost) : OutputProcedure();
  return brain;
}

// Puts a new brain in place; the old one is destroyed when the outermost
// call returns (calls may still run on it).
void InstallBrain(std::unique_ptr<BrainClass> brain) { velmor::InstallBrain(Library().Classic, std::move(brain)); }

std::string PrefixCurrentDirectory(const std::string& name) { return CurrentDirectory() + kPathSeparator + name; }

std::string Respond(const std::string& input) {
  BrainClass* brain = CurrentBrain();
  std::string reply = brain ? brain->GetResponseFor(input) : std::string();
  // Stored even when there is no brain, so the empty reply then replaces an earlier one. If a
  // callback asks for a response during this turn, its reply is stored first and the outer turn's
  // reply overwrites it.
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
    // Set before the brain is installed, so that its first output already finds the host's
    // callback. A brain replaced here is retired without running its Finalize clauses; FinalBrain
    // and LoadVLF do run them.
    g.HostCallback = callback;
    InstallBrain(NewBrain(true));
    g.BrainExists = true;
    g.LoadedViaCurrentDir = false;
  });
}

VELMOR_EXPORT void VELMOR_CALL InitBrainWithoutCallback(void) {
  Guarded([&] {
    // HostCallback keeps its value but gets no text from this brain, whose OutputProc is empty.
    InstallBrain(NewBrain(false));
    Library().BrainExists = true;
  });
}

VELMOR_EXPORT void VELMOR_CALL FinalBrain(void) {
  Guarded([&] {
    LibraryState& g = Library();
    if (!g.Classic.Brain) {
      g.BrainExists = false;
      return;
    }
    // Kept for the comparison after the clauses. A retired brain is not destroyed while this call
    // runs, so a new brain cannot take over its address and be mistaken for it.
    BrainClass* brain = g.Classic.Brain.get();
    brain->RunFinalizeClauses();
    // A callback of the clauses may have finalized or replaced the brain
    // already; only the brain this call began with is finalized here.
    if (g.Classic.Brain.get() == brain) RetireBrain(g.Classic);
    // Read from the handle rather than set to false: a brain that a callback installed during the
    // clauses stays in place, and the flag must stay true for it.
    g.BrainExists = g.Classic.Brain != nullptr;
  });
}

VELMOR_EXPORT void VELMOR_CALL LoadVLF(const char* file_name) {
  Guarded([&] {
    LibraryState& g = Library();
    std::string name = Text(file_name);
    g.LoadedViaCurrentDir = false;
    // The name as given wins over the current directory. If neither exists, name stays as given,
    // and the read below is still tried with it.
    if (!FileExists(name)) {
      std::string candidate = PrefixCurrentDirectory(name);
      if (FileExists(candidate)) {
        name = candidate;
        g.LoadedViaCurrentDir = true;
      }
    }
    // Stays false when there is no brain to copy the choice from, so a first load without any Init
    // call sends its output to ForwardToHost.
    bool queue = false;
    if (g.BrainExists && g.Classic.Brain) {
      // Read before the Finalize clauses, whose callbacks may replace the brain. For example,
      // after InitBrainWithoutCallback the OutputProc is empty, queue becomes true, and
      // NewBrain(false) makes another queueing brain.
      queue = !g.Classic.Brain->OutputProc;
      g.Classic.Brain->RunFinalizeClauses();
    }
    // Installed before the script is read, so a callback during the read finds the new brain as
    // the current one. The old brain is therefore gone even if the read fails, unlike
    // velmor_reload, which reads first and swaps afterwards.
    InstallBrain(NewBrain(!queue));
    BrainClass* brain = CurrentBrain();
    // The result is not looked at: after a failed read the new brain stays installed, and its
    // indexes and Initialize clauses are still handled below.
    ReadScriptFile(*brain, name);
    // The script (or a message handler) may have replaced the brain again.
    // Its indexes are built now, so that the first reply does not wait.
    if (BrainClass* now = CurrentBrain()) {
      PrepareIndexes(*now);
      now->RunInitializeClauses();
    }
    // The Initialize clauses can reach the host, which may finalize the brain, so the flag follows
    // what the handle holds now.
    g.BrainExists = CurrentBrain() != nullptr;
  });
}

VELMOR_EXPORT void VELMOR_CALL SaveVLF(const char* file_name) {
  Guarded([&] {
    LibraryState& g = Library();
    // Without a brain nothing is written and no message is shown.
    if (!g.BrainExists || !g.Classic.Brain) return;
    BrainClass& brain = *g.Classic.Brain;
    const std::string name = Text(file_name);
    // The prefix rule applies to any name, a full path included; when the
    // prefixed name cannot be written, the name as given is tried, so that
    // a save is never lost silently.
    if (g.LoadedViaCurrentDir && WriteScriptFile(brain, PrefixCurrentDirectory(name))) return;
    if (!WriteScriptFile(brain, name)) brain.Engine->ShowMessage("Could not write file: " + name);
  });
}

// ---- Conversation -------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL GetResponseFor(const char* input, char* result) {
  // No size reaches CopyOut, so nothing here fits the reply to the host's buffer. GetResponseForN
  // is the form that takes the size.
  Guarded([&] { CopyOut(Respond(Text(input)), result); });
}

VELMOR_EXPORT int32_t VELMOR_CALL GetResponseForN(const char* input, char* result, int32_t size) {
  int32_t n = 0;
  Guarded([&] { n = CopyBounded(Respond(Text(input)), result, size); });
  return n;
}

VELMOR_EXPORT void VELMOR_CALL GetResponseForFile(const char* input, const char* file_name) {
  Guarded([&] {
    // An empty reply, as when there is no brain, still writes the file, which then holds just the
    // line end.
    const std::string reply = Respond(Text(input));
    WriteFileTruncating(Text(file_name), reply + "\r\n");
  });
}

VELMOR_EXPORT void VELMOR_CALL RequestResponseFor(const char* input) {
  Guarded([&] {
    // Nothing is stored in LastReply here, unlike in the exports that go through Respond.
    if (BrainClass* b = CurrentBrain()) b->RequestResponseFor(Text(input));
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL VelmorLastReply(char* buffer, int32_t size) {
  int32_t n = 0;
  // Reads the library's own copy, so it runs no turn and works after FinalBrain too. A host whose
  // buffer was too small for GetResponseForN can fetch the same reply here with a larger one.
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
    // Without a brain the empty text is copied out, so the host cannot tell that case from a fact
    // whose value is empty.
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
    // Without a brain the fact is dropped, and the host gets no sign of it. The other exports that
    // return nothing and forward to the brain behave the same way.
    if (BrainClass* b = CurrentBrain()) b->AddFact(Text(name), Text(value));
  });
}

// ---- Stacks --------------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL FromOutputStack(const char* index, char* result) {
  Guarded([&] {
    BrainClass* b = CurrentBrain();
    // The index travels as text and is handed on unchanged; reading it is left to the brain.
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
    // Does the same as ClearState under a second exported name, so a change to one belongs in
    // both.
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
      // Opened here because this export calls the brain operation directly. Objects detached while
      // responses run stay alive until the outermost engine call returns, so the scope must
      // enclose the whole activation.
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
    // A 0 means not found, but also no brain or a call that ended in an exception.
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
    // The qualifier picks the engine's function, which takes the brain, over this export of the
    // same name.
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
    // The timer's ticks wait for the lock held here, so the first one cannot run before this call
    // has let go of it. A brain without volition ignores the request.
    if (BrainClass* b = CurrentBrain()) b->Wakeup();
  });
}

VELMOR_EXPORT void VELMOR_CALL BrainSleep(void) {
  Guarded([&] {
    // Stopping the timer under the lock cannot hang on a waiting tick, because the tick polls the
    // stop flag between its tries for the lock.
    if (BrainClass* b = CurrentBrain()) b->Sleep();
  });
}

VELMOR_EXPORT int32_t VELMOR_CALL VelmorTakeOutput(char* buffer, int32_t size) {
  std::string text;
  // The queue is emptied only if size exceeds the joined text's length: with a length of 10, a
  // size of 10 keeps the queue and 11 empties it. A negative size counts as 0, since the cast
  // would otherwise turn it into a huge one.
  Guarded([&] {
    if (BrainClass* b = CurrentBrain())
      text = TakeOutputIfItFits(Library().Classic, *b, buffer, size > 0 ? static_cast<size_t>(size) : 0);
  });
  // Copies from the local text, so the lock is no longer needed. This also runs when the queue was
  // kept, and the host can then call again with a larger buffer.
  return CopyBounded(text, buffer, size);
}

// ---- Messages ---------------------------------------------------------------------------

VELMOR_EXPORT void VELMOR_CALL VelmorSetMessageHandler(VelmorMessageHandler handler) {
  // Held in the library state rather than in a brain, so it can be set before InitBrain and
  // outlasts every brain replaced later.
  Guarded([&] { Library().MessageHandler = handler; });
}

}  // extern "C"
