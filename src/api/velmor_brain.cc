// The multi-brain interface (velmor_brain.h): each function takes the
// handle's lock, forwards to one operation of the handle's engine instance
// and copies text results out under the bounded-buffer rule. No exception
// leaves a function.
//
// A body reads the instance once, at its start: a callback may replace the
// instance (velmor_load) or free the handle meanwhile, and the instance a
// call began with stays alive until the outermost call returns.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <new>

#include "api/brain_handle.h"
#include "api/text_out.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/procedure.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "platform/files.h"
#include "script/script_writer.h"
#include "velmor/velmor_brain.h"

using namespace velmor;

namespace {

// A text-returning function: body gives the text; a null handle gives the
// empty text, which is still written to the buffer.
template <class Body>
size_t TextOf(velmor_brain* handle, char* buffer, size_t size, Body body) {
  // Stays empty when OnBrain does not run the body, which is how a null handle comes to give the
  // empty text.
  std::string text;
  OnBrain(handle, [&](velmor_brain& h, BrainClass& b) { text = body(h, b); });
  // The copy is made from a local string after OnBrain has returned, so nothing here points into
  // the instance any more. The result is the full length even when the buffer cut the text: a host
  // that gets back size or more knows that it needs length + 1 bytes.
  return CopyBounded(text, buffer, size);
}


// Gives a pointer into the list itself, or null for an index outside it: with 3 entries, 0 to 2
// are good and -1 and 3 give null. The pointer is only good while the list stays as it is, so
// callers copy the text before their body ends.
const std::string* NameAt(const NameList& list, int index) {
  if (index < 0 || index >= list.Count()) return nullptr;
  return &list[index];
}

// The copying form of NameAt, for the functions that answer a bad index with an empty text. The
// host cannot tell that from an entry that is itself empty, except by comparing its index with the
// count.
std::string TextAt(const NameList& list, int index) {
  const std::string* text = NameAt(list, index);
  return text ? *text : std::string();
}

// The value a C host passed for an enum. A C caller may pass any int, which
// C++ must not load as the enum type itself; its bytes are read instead.
template <class Enum>
int EnumValue(const Enum& e) {
  // The copy below fills exactly one int, so an enum of any other size has to stop the build
  // rather than leave bytes unread or read past the enum.
  static_assert(sizeof(Enum) == sizeof(int));
  int value = 0;
  std::memcpy(&value, &e, sizeof value);
  return value;
}

}  // namespace

extern "C" {

// ---- Version and results ----------------------------------------------------

VELMOR_EXPORT const char* velmor_version(void) { return VELMOR_VERSION; }

// Takes any int, since the value goes through EnumValue and unlisted ones reach the default. The
// results are string literals: they last as long as the library is loaded, and the host must not
// free them. A new status code needs a case here, or it reads as unknown.
VELMOR_EXPORT const char* velmor_status_text(velmor_status status) {
  switch (EnumValue(status)) {
    case VELMOR_OK: return "ok";
    case VELMOR_ERROR_ARGUMENT: return "bad argument";
    case VELMOR_ERROR_FILE: return "cannot read file";
    case VELMOR_ERROR_SCRIPT: return "script has errors";
    case VELMOR_ERROR_WRITE: return "cannot write file";
    case VELMOR_ERROR_FORMAT: return "not a file of the expected kind";
    case VELMOR_ERROR_NOMEM: return "out of memory";
    case VELMOR_ERROR_OTHER_BRAIN: return "snapshot of another brain";
    case VELMOR_ERROR_VERSION: return "snapshot of a later format";
    case VELMOR_ERROR_CORRUPT: return "snapshot is damaged";
    case VELMOR_ERROR_FUEL: return "the call's work budget ran out";
    default: return "unknown status";
  }
}

// For the functions that return a length, a count or nothing, and so cannot hand back a status
// themselves.
VELMOR_EXPORT velmor_status velmor_last_status(velmor_brain* brain) {
  if (!brain) return VELMOR_ERROR_ARGUMENT;
  // Read under the lock, without opening a call of its own (which would
  // start a status afresh).
  try {
    // The mutex is recursive, so a callback running inside a call on this handle can ask for the
    // status on the same thread without blocking itself. Another thread waits here until it gets
    // the lock.
    std::lock_guard<std::recursive_timed_mutex> lock(*brain->Lock);
    return brain->LastStatus;
  } catch (...) {
    // Taking a lock can throw, and an exception must not pass into a C host.
    return VELMOR_ERROR_ARGUMENT;
  }
}

// ---- Lifetime ---------------------------------------------------------------------

VELMOR_EXPORT velmor_brain* velmor_new(void) {
  try {
    // The unique_ptr owns the handle while it is being set up, so a throw from either step below
    // frees it and the host gets null. After release() the host owns it, until velmor_free or
    // velmor_evict.
    auto h = std::make_unique<velmor_brain>();
    BuildTracer(*h);
    h->Brain = NewHandleBrain(*h);
    return h.release();
  } catch (...) {
    return nullptr;
  }
}

VELMOR_EXPORT void velmor_free(velmor_brain* brain) {
  OnHandle(brain, [](velmor_brain& h) {
    // A second free, say from a callback that a Finalize clause sets off, ends here, so the
    // clauses run once and the brain is retired once.
    if (h.FreePending) return;
    h.FreePending = true;  // freed when the outermost call on it returns
    // The order matters: FreePending is set before the clauses run, so that calls they lead to see
    // the handle as going away, and the brain is retired after them, since they still need it.
    // velmor_evict leaves this step out.
    if (BrainClass* b = h.Brain.get()) b->RunFinalizeClauses();
    RetireBrain(h);
  });
}

VELMOR_EXPORT velmor_status velmor_load(velmor_brain* brain, const char* path) {
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;
    const std::string name = Text(path);
    // Every diagnostic and message of the read is a problem of the script.
    int problems = 0;
    // Filled in by ReadHandleBrain, and used only when it gives no instance.
    velmor_status failure = VELMOR_OK;
    // The script is read into an instance of its own while the handle keeps its present one, so a
    // read that fails leaves the handle's brain and conversation as they were.
    std::unique_ptr<BrainClass> fresh = ReadHandleBrain(h, name, problems, failure);
    if (!fresh) return failure;
    // Has to come before ReplaceBrain: the read can call the host's handlers, and a handle freed
    // from one of them must not be given a new brain.
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;  // a callback freed the handle
    BrainClass* now = ReplaceBrain(h, std::move(fresh), nullptr);  // a brain of its own now
    // Replacing the brain can also end with the handle freed by a callback; there is then no
    // instance to run Initialize clauses on.
    if (!now) return VELMOR_ERROR_ARGUMENT;
    now->RunInitializeClauses();
    // VELMOR_ERROR_SCRIPT does not undo the load. By now the new instance is in place and its
    // Initialize clauses have run, so the host goes on with a brain that had at least one problem
    // in its script.
    return problems > 0 ? VELMOR_ERROR_SCRIPT : VELMOR_OK;
  });
}

VELMOR_EXPORT velmor_status velmor_save(velmor_brain* brain, const char* path) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h, BrainClass& b) {
    const std::string name = Text(path);
    if (WriteScriptFile(b, name)) return VELMOR_OK;
    // The status carries no path, so the message handler is told which file it was.
    ShowHandleMessage(h, "Could not write file: " + name);
    return VELMOR_ERROR_WRITE;
  });
}

// ---- Callbacks ----------------------------------------------------------------------

VELMOR_EXPORT void velmor_set_output(velmor_brain* brain, velmor_output_fn fn, void* user) {
  OnHandle(brain, [&](velmor_brain& h) {
    h.OutputFn = fn;
    // The user pointer is dropped along with the function, so the handle keeps no pointer to host
    // data that it no longer uses. The other handlers below do the same.
    h.OutputUser = fn ? user : nullptr;
    // Comes last, since it works from the handle and must find both new fields there.
    ApplyOutputRoute(h);
  });
}

VELMOR_EXPORT void velmor_set_message_handler(velmor_brain* brain, velmor_message_fn fn, void* user) {
  OnHandle(brain, [&](velmor_brain& h) {
    h.MessageFn = fn;
    h.MessageUser = fn ? user : nullptr;
  });
}

VELMOR_EXPORT void velmor_set_diagnostic_handler(velmor_brain* brain, velmor_diagnostic_fn fn, void* user) {
  OnHandle(brain, [&](velmor_brain& h) {
    h.DiagnosticFn = fn;
    h.DiagnosticUser = fn ? user : nullptr;
    // Follows the handler both ways: setting one turns the flag on, and passing null turns it off
    // again. The handle may have no instance at this point, hence the test.
    if (h.Brain) h.Brain->Engine->DiagnosticsOnly = fn != nullptr;
  });
}

VELMOR_EXPORT void velmor_set_trace(velmor_brain* brain, velmor_trace_fn fn, void* user) {
  OnHandle(brain, [&](velmor_brain& h) {
    h.TraceFn = fn;
    h.TraceUser = fn ? user : nullptr;
    // As with the output route, the fields are stored first and then applied, so a null function
    // also reaches the tracer.
    ApplyTrace(h);
  });
}

// ---- Conversation ---------------------------------------------------------------------

VELMOR_EXPORT size_t velmor_reply(velmor_brain* brain, const char* input, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [&](velmor_brain& h, BrainClass& b) {
    // The call object lives until the body returns, so the request and the taking of its output
    // fall within one engine call.
    EngineCall call(b);
    b.RequestResponseFor(Text(input));
    // The queue is emptied here whatever the buffer's size. A reply that was cut can still be read
    // whole through velmor_last_count and velmor_last_text, if the texts taken are those kept in
    // LastTexts.
    return TakeQueued(h, b);
  });
}

VELMOR_EXPORT size_t velmor_take_output(velmor_brain* brain, char* buffer, size_t size) {
  // Unlike the other text functions, this one gives its body the buffer and size as well, so that
  // the decision to take the output rests on the same room that the final copy will have.
  return TextOf(brain, buffer, size, [&](velmor_brain& h, BrainClass& b) { return TakeOutputIfItFits(h, b, buffer, size); });
}

VELMOR_EXPORT int velmor_last_count(velmor_brain* brain) {
  // The texts are held by the handle, not by the instance, so OnHandle is enough and no brain is
  // needed.
  return OnHandle<int>(brain, 0, [](velmor_brain& h) { return static_cast<int>(h.LastTexts.size()); });
}

VELMOR_EXPORT size_t velmor_last_text(velmor_brain* brain, int index, char* buffer, size_t size) {
  std::string text;
  OnHandle(brain, [&](velmor_brain& h) {
    // The sign is tested before the cast, because a negative index cast to size_t would become a
    // huge number. A bad index leaves text empty, and the function returns 0.
    if (index >= 0 && static_cast<size_t>(index) < h.LastTexts.size()) text = h.LastTexts[static_cast<size_t>(index)];
  });
  return CopyBounded(text, buffer, size);
}

VELMOR_EXPORT velmor_status velmor_respond_for(velmor_brain* brain, const char* object_name) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    const std::string name = Text(object_name);
    const ModelObject* object = b.FindNamed(name);
    // A name can belong to any kind of object, but only the two pattern kinds are accepted here.
    // Everything else is refused before the engine is asked to respond.
    if (!object || (object->Kind != ObjectKind::Pattern && object->Kind != ObjectKind::StepPattern))
      return VELMOR_ERROR_ARGUMENT;
    b.DoResponseFor(name);
    return VELMOR_OK;
  });
}

VELMOR_EXPORT void velmor_submit(velmor_brain* brain, const char* input) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) {
    // The same request as in velmor_reply, but nothing is taken from the queue, so this function
    // itself hands no reply back to the host.
    EngineCall call(b);
    b.RequestResponseFor(Text(input));
  });
}

VELMOR_EXPORT void velmor_seed(velmor_brain* brain, uint32_t seed) {
  OnHandle(brain, [&](velmor_brain& h) {
    // The seed is kept on the handle as well as given to the present instance, so it is not lost
    // with that instance when a load replaces it.
    h.Seeded = true;
    h.Seed = seed;
    if (h.Brain) h.Brain->Random.Seed(seed);
  });
}

// ---- Facts -------------------------------------------------------------------------------

VELMOR_EXPORT void velmor_set_fact(velmor_brain* brain, const char* name, const char* value) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.AddFact(Text(name), Text(value)); });
}

VELMOR_EXPORT size_t velmor_get_fact(velmor_brain* brain, const char* name, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [&](velmor_brain&, BrainClass& b) { return b.GetFact(Text(name)); });
}

VELMOR_EXPORT int velmor_fact_count(velmor_brain* brain) {
  return OnBrain<int>(brain, 0, [](velmor_brain&, BrainClass& b) { return b.Facts.Count(); });
}

VELMOR_EXPORT size_t velmor_fact_name(velmor_brain* brain, int index, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [&](velmor_brain&, BrainClass& b) {
    // The range is tested here, before Name is called. To list the facts a host goes from 0 to
    // velmor_fact_count - 1; each step is a call of its own, so changing facts in between can make
    // the indexes stale.
    return index >= 0 && index < b.Facts.Count() ? b.Facts.Name(index) : std::string();
  });
}

VELMOR_EXPORT int velmor_has_fact(velmor_brain* brain, const char* name) {
  // Looks for the fact itself and not at its value, so a fact set to an empty text still counts,
  // which velmor_get_fact's length of 0 cannot show.
  return OnBrain<int>(brain, 0, [&](velmor_brain&, BrainClass& b) { return b.FindFact(Text(name)) ? 1 : 0; });
}

// ---- States, modes, procedures --------------------------------------------------------

VELMOR_EXPORT void velmor_add_state(velmor_brain* brain, const char* name) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.AddState(Text(name)); });
}

VELMOR_EXPORT void velmor_set_state(velmor_brain* brain, const char* name) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.SwitchState(Text(name)); });
}

VELMOR_EXPORT size_t velmor_get_state(velmor_brain* brain, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [](velmor_brain&, BrainClass& b) { return b.GetCurrentState(); });
}

VELMOR_EXPORT void velmor_clear_state(velmor_brain* brain) {
  OnBrain(brain, [](velmor_brain&, BrainClass& b) { b.ClearState(); });
}

VELMOR_EXPORT void velmor_reset_hits(velmor_brain* brain) {
  OnBrain(brain, [](velmor_brain&, BrainClass& b) { b.ResetAllHits(); });
}

VELMOR_EXPORT velmor_status velmor_set_mode(velmor_brain* brain, const char* name) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    const std::string mode = Text(name);
    // An unknown mode is refused before the switch, so the current one stays. velmor_set_state
    // makes no such check and reports nothing.
    if (b.Modes().IndexOf(mode) < 0) return VELMOR_ERROR_ARGUMENT;
    b.SwitchMode(mode);
    return VELMOR_OK;
  });
}

VELMOR_EXPORT size_t velmor_get_mode(velmor_brain* brain, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [](velmor_brain&, BrainClass& b) {
    // CurrentMode is an index into the mode names. NameAt turns one outside the list into null,
    // and the host gets an empty text.
    const std::string* name = NameAt(b.Modes().Names(), b.CurrentMode);
    return name ? *name : std::string();
  });
}

// An unknown procedure is refused before ActivateProc, which would halt the
// active one, as the Start Proc task does.
VELMOR_EXPORT velmor_status velmor_start_proc(velmor_brain* brain, const char* name) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    const std::string proc = Text(name);
    if (b.Procs().IndexOf(proc) < 0) return VELMOR_ERROR_ARGUMENT;
    // Opened only once the name is known to be good, so a refused name starts no engine call.
    EngineCall call(b);
    b.ActivateProc(proc);
    return VELMOR_OK;
  });
}

VELMOR_EXPORT velmor_status velmor_goto_step(velmor_brain* brain, const char* step_name) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    const std::string step = Text(step_name);
    const ProcClass* proc = b.CurrentProcObject();
    // Steps are looked up in the active procedure only. With none active, or with a step that
    // belongs to another procedure, the position stays as it was.
    if (!proc || proc->StepNames.IndexOf(step) < 0) return VELMOR_ERROR_ARGUMENT;
    b.GotoProcStep(step);
    return VELMOR_OK;
  });
}

VELMOR_EXPORT void velmor_halt_proc(velmor_brain* brain) {
  OnBrain(brain, [](velmor_brain&, BrainClass& b) { b.HaltProc(); });
}

VELMOR_EXPORT size_t velmor_get_proc(velmor_brain* brain, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [](velmor_brain&, BrainClass& b) {
    const std::string* name = NameAt(b.Procs().Names(), b.CurrentProc);
    return name ? *name : std::string();
  });
}

VELMOR_EXPORT size_t velmor_get_step(velmor_brain* brain, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [](velmor_brain&, BrainClass& b) {
    ProcClass* proc = b.CurrentProcObject();
    // Without an active procedure the step is an empty text, as the name is in velmor_get_proc.
    return proc ? b.CurrentStepOf(*proc) : std::string();
  });
}

// ---- Collections ----------------------------------------------------------------------------

VELMOR_EXPORT void velmor_collection_add(velmor_brain* brain, const char* collection, const char* member) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.AddMember(Text(collection), Text(member)); });
}

VELMOR_EXPORT void velmor_collection_remove(velmor_brain* brain, const char* collection, const char* member) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.RemoveMember(Text(collection), Text(member)); });
}

VELMOR_EXPORT void velmor_collection_clear(velmor_brain* brain, const char* collection) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.ClearCollection(Text(collection)); });
}

VELMOR_EXPORT int velmor_collection_count(velmor_brain* brain, const char* collection) {
  return OnBrain<int>(brain, -1, [&](velmor_brain&, BrainClass& b) {
    DataCollectionClass* c = b.FindCollection(Text(collection));
    // -1 means that there is no such collection, while 0 is one that exists and is empty. A null
    // handle gives -1 too.
    return c ? c->Members.Count() : -1;
  });
}

VELMOR_EXPORT size_t velmor_collection_member(velmor_brain* brain, const char* collection, int index, char* buffer,
                                              size_t size) {
  return TextOf(brain, buffer, size, [&](velmor_brain&, BrainClass& b) {
    DataCollectionClass* c = b.FindCollection(Text(collection));
    // An unknown collection and a bad index both end as an empty text; velmor_collection_count
    // tells them apart.
    const std::string* member = c ? NameAt(c->Members, index) : nullptr;
    return member ? *member : std::string();
  });
}

VELMOR_EXPORT int velmor_collection_matches(velmor_brain* brain, const char* collection, const char* text) {
  return OnBrain<int>(brain, 0, [&](velmor_brain&, BrainClass& b) {
    return b.IsInCollection(Text(collection), Text(text)) ? 1 : 0;
  });
}

VELMOR_EXPORT velmor_status velmor_collection_load(velmor_brain* brain, const char* collection, const char* path) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    const std::string name = Text(collection);
    const std::string file = Text(path);
    if (name.empty()) return VELMOR_ERROR_ARGUMENT;
    // The engine's load says nothing of a file it could not read, and
    // creates the collection first; both are checked here beforehand.
    const int fd = OpenRegularFile(file);  // a regular file that opens, never waiting on a pipe
    // Returning here, before LoadCollection, keeps a file that cannot be opened from leaving a
    // new, empty collection behind.
    if (fd < 0) return VELMOR_ERROR_FILE;
    ::close(fd);
    // The descriptor above served only as a test and is closed already; the engine is given the
    // path and opens the file itself.
    b.LoadCollection(name, file);
    return VELMOR_OK;
  });
}

VELMOR_EXPORT velmor_status velmor_collection_save(velmor_brain* brain, const char* collection, const char* path) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    DataCollectionClass* c = b.FindCollection(Text(collection));
    // A missing collection is a bad argument and writes nothing, so VELMOR_ERROR_WRITE always
    // concerns the file.
    if (!c) return VELMOR_ERROR_ARGUMENT;
    return c->SaveMembers(&b, Text(path)) ? VELMOR_OK : VELMOR_ERROR_WRITE;
  });
}

VELMOR_EXPORT void velmor_collection_set_unsorted(velmor_brain* brain, const char* collection) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.SetCollectionUnsorted(Text(collection)); });
}

VELMOR_EXPORT int velmor_collection_name_count(velmor_brain* brain) {
  return OnBrain<int>(brain, 0, [](velmor_brain&, BrainClass& b) { return b.Collections().Count(); });
}

VELMOR_EXPORT size_t velmor_collection_name(velmor_brain* brain, int index, char* buffer, size_t size) {
  // Valid indexes run from 0 to velmor_collection_name_count - 1; any other gives an empty text.
  return TextOf(brain, buffer, size, [&](velmor_brain&, BrainClass& b) { return TextAt(b.Collections().Names(), index); });
}

// ---- Input and output stacks ------------------------------------------------------------

VELMOR_EXPORT int velmor_input_stack_count(velmor_brain* brain) {
  return OnBrain<int>(brain, 0, [](velmor_brain&, BrainClass& b) { return b.InputStack.Count(); });
}

VELMOR_EXPORT int velmor_output_stack_count(velmor_brain* brain) {
  return OnBrain<int>(brain, 0, [](velmor_brain&, BrainClass& b) { return b.OutputStack.Count(); });
}

VELMOR_EXPORT size_t velmor_input_stack_entry(velmor_brain* brain, int index, char* buffer, size_t size) {
  // Reading leaves the entry on the stack, so a host can go through the indexes without changing
  // the conversation.
  return TextOf(brain, buffer, size, [&](velmor_brain&, BrainClass& b) { return TextAt(b.InputStack, index); });
}

VELMOR_EXPORT size_t velmor_output_stack_entry(velmor_brain* brain, int index, char* buffer, size_t size) {
  return TextOf(brain, buffer, size, [&](velmor_brain&, BrainClass& b) { return TextAt(b.OutputStack, index); });
}

VELMOR_EXPORT void velmor_input_stack_push(velmor_brain* brain, const char* text) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.AddToInputStack(Text(text)); });
}

VELMOR_EXPORT void velmor_output_stack_push(velmor_brain* brain, const char* text) {
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { b.AddToOutputStack(Text(text)); });
}

// ---- Named objects ---------------------------------------------------------------------

VELMOR_EXPORT velmor_status velmor_modify(velmor_brain* brain, const char* object_name, const char* field,
                                          const char* value) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    const std::string name = Text(object_name);
    // The registry is asked first, so that an unknown name gives a status instead of going
    // unnoticed.
    if (name.empty() || b.NameRegistry.IndexOf(name) < 0) return VELMOR_ERROR_ARGUMENT;
    ModifyNamedObject(b, name, Text(field), Text(value));
    // VELMOR_OK says that the object exists. What ModifyNamedObject made of the field and value is
    // not reported.
    return VELMOR_OK;
  });
}

VELMOR_EXPORT velmor_status velmor_delete(velmor_brain* brain, const char* object_name) {
  return OnBrain<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain&, BrainClass& b) {
    const std::string name = Text(object_name);
    // The same test as in velmor_modify, so deleting a name a second time gives
    // VELMOR_ERROR_ARGUMENT once it has left the registry.
    if (name.empty() || b.NameRegistry.IndexOf(name) < 0) return VELMOR_ERROR_ARGUMENT;
    DeleteObject(b, name);
    return VELMOR_OK;
  });
}

// ---- Volition -------------------------------------------------------------------------------

VELMOR_EXPORT void velmor_wake(velmor_brain* brain) {
  OnBrain(brain, [](velmor_brain&, BrainClass& b) { b.Wakeup(); });
}

VELMOR_EXPORT void velmor_sleep(velmor_brain* brain) {
  OnBrain(brain, [](velmor_brain&, BrainClass& b) { b.Sleep(); });
}

VELMOR_EXPORT int velmor_awake(velmor_brain* brain) {
  // Being awake is read from the timer itself, so there is no separate flag to keep in step with
  // it.
  return OnBrain<int>(brain, 0, [](velmor_brain&, BrainClass& b) { return b.VolitionTimer.Enabled() ? 1 : 0; });
}

// ---- Options -------------------------------------------------------------------------------

VELMOR_EXPORT velmor_status velmor_set_option(velmor_brain* brain, velmor_option option, int64_t value) {
  // Read as an int outside the lock, so an option number unknown to this library reaches the
  // default below and is refused.
  const int which = EnumValue(option);
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    switch (which) {
      case VELMOR_OPTION_FULL_SCAN:
        if (value != 0 && value != 1) return VELMOR_ERROR_ARGUMENT;
        // Each option is stored twice: on the handle, where it outlasts the instance, and in the
        // present instance's engine, where it takes effect. A new option needs both. The value is
        // tested first, so a refused one changes neither.
        h.FullScan = value == 1;
        if (h.Brain) h.Brain->Engine->FullScan = h.FullScan;
        return VELMOR_OK;
      case VELMOR_OPTION_FUEL:
        // 0 is accepted here, as it is for the author bytes; only negative values are refused.
        if (value < 0) return VELMOR_ERROR_ARGUMENT;
        h.Fuel = value;
        if (h.Brain) h.Brain->Engine->Fuel = h.Fuel;
        return VELMOR_OK;
      case VELMOR_OPTION_NATIVE_CODE:
        if (value != 0 && value != 1) return VELMOR_ERROR_ARGUMENT;
        h.NativeCode = value == 1;
        if (h.Brain) h.Brain->Engine->NativeCode = h.NativeCode;
        return VELMOR_OK;
      case VELMOR_OPTION_AUTHOR_BYTES:
        if (value < 0) return VELMOR_ERROR_ARGUMENT;
        h.AuthorBytes = value;
        // The engine's limit is unsigned. The test above keeps negatives out, since -1 would turn
        // into 18446744073709551615, the largest limit there is.
        if (h.Brain) h.Brain->Engine->MaxAuthoredBytes = static_cast<uint64_t>(value);
        return VELMOR_OK;
      default:
        return VELMOR_ERROR_ARGUMENT;
    }
  });
}

}  // extern "C"
