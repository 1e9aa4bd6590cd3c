// The brain author's functions of the multi-brain interface: checking a
// script without a brain (velmor_check), and reading a script again into a
// running brain while keeping its conversation (velmor_reload).
#include <memory>
#include <string>
#include <vector>

#include "api/brain_handle.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "lint/script_check.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "velmor/velmor_brain.h"

namespace velmor {
namespace {

// Carries the conversation of old over to fresh, which has just read the
// script again; what cannot be kept is described in lost, one text each.
// The model comes from the new script: modes, patterns, procedures and the
// collections it declares. Collections that only the conversation made are
// kept.
void KeepConversation(BrainClass& old, BrainClass& fresh, std::vector<std::string>& lost) {
  // Facts: the conversation's values win over the script's.
  for (int i = 0; i < old.Facts.Count(); ++i) fresh.AddFact(old.Facts.Name(i), old.Facts.Value(i));

  // States are plain names, so every one of them can be kept.
  for (int i = 0; i < old.StateNames.Count(); ++i)
    if (!fresh.StateNames.Contains(old.StateNames[i])) fresh.StateNames.Add(old.StateNames[i]);
  if (old.CurrentState < 0) fresh.ClearState();
  else fresh.SwitchState(old.GetCurrentState());

  if (KnowledgeClass* mode = old.CurrentModeObject()) {
    const int at = fresh.Modes().Names().IndexOf(mode->ModeName);
    if (at >= 0) {
      fresh.CurrentMode = at;
    } else {
      KnowledgeClass* now = fresh.CurrentModeObject();
      lost.push_back("Reload: the mode " + mode->ModeName + " is gone; the conversation goes on in " +
                     (now ? "the mode " + now->ModeName : std::string("no mode")) + ".");
    }
  }

  if (ProcClass* proc = old.CurrentProcObject()) {
    const int at = fresh.Procs().Names().IndexOf(proc->ProcName);
    if (at < 0) {
      lost.push_back("Reload: the procedure " + proc->ProcName + " is gone; no procedure is active.");
    } else {
      // Made active without starting it: nothing is said now, and the step's
      // prompt follows the next answer as always.
      fresh.CurrentProc = at;
      ProcClass& now = *fresh.Procs()[static_cast<size_t>(at)];
      const std::string& step = old.CurrentStepOf(*proc);
      if (now.StepNames.Contains(step)) {
        fresh.SetCurrentStep(now, step);
      } else {
        fresh.SetCurrentStep(now, now.StepNames.Contains(now.StartStep) ? now.StartStep : std::string());
        const std::string& first = fresh.CurrentStepOf(now);
        lost.push_back("Reload: the step " + step + " of the procedure " + proc->ProcName +
                       " is gone; the procedure goes on at " +
                       (first.empty() ? std::string("no step") : "its first step, " + first) + ".");
      }
    }
  }

  // The procedures that Call Proc left to return to.
  for (const ProcCall& call : old.CallStack) {
    const std::string& name = call.Proc;
    const std::string& step = call.Step;
    const int at = fresh.Procs().Names().IndexOf(name);
    if (at < 0) {
      lost.push_back("Reload: the procedure " + name + " that a Proc Return would go back to is gone.");
      continue;
    }
    if (!fresh.Procs()[static_cast<size_t>(at)]->StepNames.Contains(step))
      lost.push_back("Reload: the step " + step + " of the procedure " + name +
                     " that a Proc Return would go back to is gone.");
    fresh.CallStack.push_back(call);
  }

  // The stacks, newest first, as they were.
  fresh.InputStack = old.InputStack;
  fresh.OutputStack = old.OutputStack;
  fresh.OutputList = old.OutputList;

  // Collections made by the conversation alone.
  for (int i = 0; i < old.Collections().Count(); ++i) {
    const std::string& name = old.Collections().NameAt(static_cast<size_t>(i));
    if (fresh.FindCollection(name)) continue;
    auto* from = static_cast<DataCollectionClass*>(old.Collections().At(i).Object);
    if (!from) continue;
    DataCollectionClass* to = fresh.FindOrCreateCollection(name);
    if (!to) continue;
    to->Members.SetSorted(from->Members.Sorted());
    std::vector<std::string> members;
    for (int m = 0; m < from->Members.Count(); ++m) members.push_back(from->Members[m]);
    to->AddMembers(members);
  }

  fresh.LastPat = old.LastPat;
  fresh.LastSPat = old.LastSPat;
  fresh.LastFrag = old.LastFrag;
  fresh.LastResp = old.LastResp;
  fresh.LastTask = old.LastTask;
  fresh.LastKnow = old.LastKnow;
  fresh.LastInput = old.LastInput;
  fresh.Random = old.Random;

  // Hit counts go over to a mode of the same name whose patterns are as
  // many (an edited text or score); patterns added or removed leave no
  // telling which is which.
  for (auto* mode : old.Modes()) {
    bool counted = false;
    for (size_t i = 0; i < mode->PatternCount(); ++i) counted = counted || old.HitCount(*mode->PatternAt(i)) != 0;
    if (!counted) continue;
    const int at = fresh.Modes().Names().IndexOf(mode->ModeName);
    KnowledgeClass* to = at >= 0 ? fresh.Modes()[static_cast<size_t>(at)] : nullptr;
    if (to && to->PatternCount() == mode->PatternCount()) {
      for (size_t i = 0; i < to->PatternCount(); ++i)
        fresh.SetHitCount(*to->PatternAt(i), old.HitCount(*mode->PatternAt(i)));
    } else if (to) {
      lost.push_back("Reload: the hit counts of the mode " + mode->ModeName +
                     " start again from 0 (it has not the same number of patterns).");
    }
  }
}

}  // namespace
}  // namespace velmor

extern "C" {

VELMOR_EXPORT velmor_status velmor_check(const char* path, velmor_diagnostic_fn fn, void* user, int* errors,
                                         int* warnings) {
  if (errors) *errors = 0;
  if (warnings) *warnings = 0;
  try {
    const velmor::ScriptCheckResult result = velmor::CheckScript(path ? path : "");
    if (!result.Readable) return VELMOR_ERROR_FILE;
    if (errors) *errors = result.Errors;
    if (warnings) *warnings = result.Warnings;
    if (fn) {
      for (const velmor::LintFinding& f : result.Findings) {
        velmor_diagnostic d{};
        d.file = f.Place.File.c_str();
        d.line = f.Place.Line;
        d.severity = f.IsError ? VELMOR_SEVERITY_ERROR : VELMOR_SEVERITY_WARNING;
        d.message = f.Message.c_str();
        d.line_text = f.LineText.c_str();
        d.hint = f.Hint.c_str();
        fn(user, &d);
      }
    }
    return VELMOR_OK;
  } catch (...) {
    return VELMOR_ERROR_FILE;
  }
}

VELMOR_EXPORT velmor_status velmor_reload(velmor_brain* brain, const char* path) {
  using namespace velmor;
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;
    BrainClass* old = h.Brain.get();
    if (!old) return velmor_load(&h, path);  // nothing to keep
    const std::string name = path ? path : "";
    // A file that cannot be read leaves the brain and its conversation as
    // they were.
    int problems = 0;
    std::unique_ptr<BrainClass> fresh = ReadHandleBrain(h, name, problems);
    if (!fresh) return VELMOR_ERROR_FILE;
    if (h.FreePending || h.Brain.get() != old) return VELMOR_ERROR_ARGUMENT;  // a callback changed the handle
    // The conversation goes on: no Finalize or Initialize clauses run, and
    // an awake brain stays awake.
    std::vector<std::string> lost;
    KeepConversation(*old, *fresh, lost);
    const bool awake = old->VolitionTimer.Enabled();
    BrainClass* now = fresh.get();
    InstallBrain(h, std::move(fresh));
    ApplySettings(h);  // callbacks and options set by callbacks during the read
    if (awake) {
      const double last_input = now->LastInput;
      now->Wakeup();
      now->LastInput = last_input;
    }
    for (const std::string& text : lost) ShowHandleMessage(h, text);
    return problems > 0 ? VELMOR_ERROR_SCRIPT : VELMOR_OK;
  });
}

}  // extern "C"
