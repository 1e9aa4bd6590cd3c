// ModifyNamedObject: one table of field keywords per class, each setting
// one field from the value text by a fixed conversion. Nothing else moves:
// names in registries stay as they were registered.
#include "modify/named_object.h"

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "expand/numbers.h"
#include "match/pattern_index.h"
#include "model/brain.h"
#include "model/fragment.h"
#include "model/fragment_types.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/response_types.h"
#include "model/task.h"
#include "script/script_syntax.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

// The object name is appended to either text; an unknown field also adds a space and the
// upper-cased keyword, so "colour" on Foo ends in "Foo COLOUR".
constexpr const char* kUnknownFieldText = "Velmor Internal Error.  Unknown Named Object Class Field: ";
constexpr const char* kUnknownClassText = "Velmor Internal Error.  Unknown Named Object Class: ";

// "yes", "Y", "true" in any case; not trimmed, so "Yes " is no.
bool YesNo(const std::string& value) {
  const std::string u = AsciiUpper(value);
  return u == "YES" || u == "Y" || u == "TRUE";
}

// The fallback replaces text that ReadDecimal rejects, so each caller decides what an unreadable
// number means for its field.
double NumberOr(const std::string& value, double fallback) {
  double number = 0;
  return ReadDecimal(value, number) ? number : fallback;
}

// A "current" index must stay -1 or designate an entry of its registry;
// any other integer means none.
int32_t IndexOrNone(const std::string& value, size_t count) {
  const int32_t index = ReadPlainInteger(value);
  // With three entries "2" is kept, while "3" and "-5" both become -1; with an empty registry the
  // result is always -1.
  return index >= -1 && static_cast<int64_t>(index) < static_cast<int64_t>(count) ? index : -1;
}

// Each setter answers whether key is a field of its class. A field of the
// model is set on the conversation's own version of the object (a shared
// model's object is copied first, BrainClass::Own), and only once the key
// is known to be one, so that a wrong key copies nothing; a field of the
// conversation (a hit count, a volition clock, a current step, the brain's
// own) is set as conversation state.

// Sets one field on brain's own version of object.
template <class T, class Set>
void OnOwn(BrainClass& brain, T& object, Set set) {
  if (T* own = brain.Own(&object)) set(*own);
}

bool SetFragment(BrainClass& brain, WordFragmentClass& shown, const std::string& key, const std::string& value) {
  auto field = [&](auto set) {
    OnOwn(brain, shown, [&](WordFragmentClass& f) {
      set(f);
      NoteFragmentChanged(f);  // pattern index
    });
    return true;
  };
  if (key == "WORDFRAG")
    return field([&](WordFragmentClass& f) {
      f.WordFrag = value;
      if (f.Relation == kFragVolition)
        if (PatternClass* p = f.OwnerPattern()) p->SetVolitionWhen(ReadVolitionDelay(value));
    });
  if (key == "RELATION") return field([&](WordFragmentClass& f) { f.Relation = FragmentTypeFromName(value); });
  if (key == "BONUS") return field([&](WordFragmentClass& f) { f.Bonus = ReadPlainInteger(value); });
  if (key == "PENALTY") return field([&](WordFragmentClass& f) { f.Penalty = ReadPlainInteger(value); });
  if (key == "THENAME") return field([&](WordFragmentClass& f) { f.TheName = value; });
  if (key == "THEVALUE") return field([&](WordFragmentClass& f) { f.TheValue = value; });
  return false;
}

// Tasks and responses share their four fields.
template <class T>
bool SetAction(BrainClass& brain, T& shown, const std::string& key, const std::string& value) {
  auto field = [&](auto set) {
    OnOwn(brain, shown, set);
    return true;
  };
  if (key == "RESPONSETYPE") return field([&](T& a) { a.ResponseType = ResponseTypeFromName(value); });
  if (key == "OUTTEXT") return field([&](T& a) { a.OutText = value; });
  if (key == "THENAME") return field([&](T& a) { a.TheName = value; });
  if (key == "THEVALUE") return field([&](T& a) { a.TheValue = value; });
  return false;
}

bool SetThreshold(BrainClass& brain, ThresholdClass& shown, const std::string& key, const std::string& value) {
  if (key == "THRESHFROM") OnOwn(brain, shown, [&](ThresholdClass& t) { t.HitFrom = ReadPlainInteger(value); });
  else if (key == "THRESHTO") OnOwn(brain, shown, [&](ThresholdClass& t) { t.HitTo = ReadPlainInteger(value); });
  else return false;
  return true;
}

bool SetStateResponse(BrainClass& brain, StateClass& shown, const std::string& key, const std::string& value) {
  if (key != "STATE") return false;
  OnOwn(brain, shown, [&](StateClass& s) { s.StateName = value; });
  return true;
}

bool SetPattern(BrainClass& brain, PatternClass& p, const std::string& key, const std::string& value) {
  if (key == "HITCOUNT") brain.SetHitCount(p, ReadPlainInteger(value));
  else if (key == "HASVOLITION") OnOwn(brain, p, [&](PatternClass& own) { own.HasVolition = YesNo(value); });
  else if (key == "LASTVOLITION") brain.SetLastVolition(p, NumberOr(value, brain.Engine->Clock.Now()));
  else if (key == "VOLITIONWHEN") OnOwn(brain, p, [&](PatternClass& own) { own.SetVolitionWhen(NumberOr(value, kNoVolitionDelay)); });
  else return false;
  return true;
}

bool SetMode(BrainClass& brain, KnowledgeClass& m, const std::string& key, const std::string& value) {
  if (key != "HASVOLITION") return false;
  OnOwn(brain, m, [&](KnowledgeClass& own) { own.HasVolition = YesNo(value); });
  return true;
}

bool SetStep(BrainClass& brain, StepClass& shown, const std::string& key, const std::string& value) {
  if (key == "THENAME") OnOwn(brain, shown, [&](StepClass& s) { s.StepName = value; });
  else if (key == "THEPROMPT") OnOwn(brain, shown, [&](StepClass& s) { s.Prompt = value; });
  else return false;
  return true;
}

bool SetProc(BrainClass& brain, ProcClass& p, const std::string& key, const std::string& value) {
  if (key == "THENAME") OnOwn(brain, p, [&](ProcClass& own) { own.ProcName = value; });
  else if (key == "CURRENTSTEP") brain.SetCurrentStep(p, value);
  else if (key == "STARTSTEP") OnOwn(brain, p, [&](ProcClass& own) { own.StartStep = value; });
  else return false;
  return true;
}

bool SetBrain(BrainClass& b, const std::string& key, const std::string& value) {
  if (key == "MYNAME") b.MyName = value;
  else if (key == "CURRENTMODE") b.CurrentMode = IndexOrNone(value, b.Modes().size());
  else if (key == "CURRENTSTATE") b.CurrentState = IndexOrNone(value, static_cast<size_t>(b.StateNames.Count()));
  else if (key == "CURRENTPROC") b.CurrentProc = IndexOrNone(value, b.Procs().size());
  else if (key == "HASVOLITION") b.HasVolition = YesNo(value);
  else if (key == "LASTINPUT") b.LastInput = b.Engine->Clock.Now();
  else if (key == "SHOWBLANKOUTPUT") {
    // accepted for old scripts; it has no effect
  } else if (key == "LASTOUTPUT") {
    b.AddToOutputStack(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void ModifyNamedObject(BrainClass& brain, const std::string& object_name, const std::string& field,
                       const std::string& value) {
  EngineCall call(brain);
  const int entry = brain.NameRegistry.IndexOf(object_name);
  if (entry < 0) return;
  ModelObject* object = brain.RegisteredObject(entry);
  if (!object) {
    brain.Output(kUnknownClassText + object_name);
    return;
  }
  const std::string key = AsciiUpper(field);
  bool known = false;
  switch (object->Kind) {
    case ObjectKind::Fragment:
      known = SetFragment(brain, *static_cast<WordFragmentClass*>(object), key, value);
      break;
    case ObjectKind::Task:
      known = SetAction(brain, *static_cast<TaskClass*>(object), key, value);
      break;
    case ObjectKind::Response:
      known = SetAction(brain, *static_cast<ResponseClass*>(object), key, value);
      break;
    case ObjectKind::Threshold:
      known = SetThreshold(brain, *static_cast<ThresholdClass*>(object), key, value);
      break;
    case ObjectKind::StateResponse:
      known = SetStateResponse(brain, *static_cast<StateClass*>(object), key, value);
      break;
    case ObjectKind::Pattern:
      known = SetPattern(brain, *static_cast<PatternClass*>(object), key, value);
      break;
    case ObjectKind::Mode:
      known = SetMode(brain, *static_cast<KnowledgeClass*>(object), key, value);
      break;
    case ObjectKind::Collection:
    case ObjectKind::StepPattern:
      // No fields; only an empty keyword passes silently.
      known = key.empty();
      break;
    case ObjectKind::Step:
      known = SetStep(brain, *static_cast<StepClass*>(object), key, value);
      break;
    case ObjectKind::Proc:
      known = SetProc(brain, *static_cast<ProcClass*>(object), key, value);
      break;
    case ObjectKind::Brain:
      known = SetBrain(*static_cast<BrainClass*>(object), key, value);
      break;
    default:
      brain.Output(kUnknownClassText + object_name);
      return;
  }
  if (!known) brain.Output(kUnknownFieldText + object_name + " " + key);
}

}  // namespace velmor
