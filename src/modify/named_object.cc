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

constexpr const char* kUnknownFieldText = "Velmor Internal Error.  Unknown Named Object Class Field: ";
constexpr const char* kUnknownClassText = "Velmor Internal Error.  Unknown Named Object Class: ";

// "yes", "Y", "true" in any case; not trimmed, so "Yes " is no.
bool YesNo(const std::string& value) {
  const std::string u = AsciiUpper(value);
  return u == "YES" || u == "Y" || u == "TRUE";
}

double NumberOr(const std::string& value, double fallback) {
  double number = 0;
  return ReadDecimal(value, number) ? number : fallback;
}

// A "current" index must stay -1 or designate an entry of its registry;
// any other integer means none.
int32_t IndexOrNone(const std::string& value, size_t count) {
  const int32_t index = ReadPlainInteger(value);
  return index >= -1 && static_cast<int64_t>(index) < static_cast<int64_t>(count) ? index : -1;
}

// Each setter answers whether key is a field of its class.

bool SetFragment(WordFragmentClass& f, const std::string& key, const std::string& value) {
  if (key == "WORDFRAG") {
    f.WordFrag = value;
    if (f.Relation == kFragVolition)
      if (PatternClass* p = f.OwnerPattern()) p->VolitionWhen = ReadVolitionDelay(value);
  } else if (key == "RELATION") {
    f.Relation = FragmentTypeFromName(value);
  } else if (key == "BONUS") {
    f.Bonus = ReadPlainInteger(value);
  } else if (key == "PENALTY") {
    f.Penalty = ReadPlainInteger(value);
  } else if (key == "THENAME") {
    f.TheName = value;
  } else if (key == "THEVALUE") {
    f.TheValue = value;
  } else {
    return false;
  }
  NoteFragmentChanged(f);  // pattern index
  return true;
}

// Tasks and responses share their four fields.
template <class T>
bool SetAction(T& a, const std::string& key, const std::string& value) {
  if (key == "RESPONSETYPE") a.ResponseType = ResponseTypeFromName(value);
  else if (key == "OUTTEXT") a.OutText = value;
  else if (key == "THENAME") a.TheName = value;
  else if (key == "THEVALUE") a.TheValue = value;
  else return false;
  return true;
}

bool SetThreshold(ThresholdClass& t, const std::string& key, const std::string& value) {
  if (key == "THRESHFROM") t.HitFrom = ReadPlainInteger(value);
  else if (key == "THRESHTO") t.HitTo = ReadPlainInteger(value);
  else return false;
  return true;
}

bool SetStateResponse(StateClass& s, const std::string& key, const std::string& value) {
  if (key != "STATE") return false;
  s.StateName = value;
  return true;
}

bool SetPattern(BrainClass& brain, PatternClass& p, const std::string& key, const std::string& value) {
  if (key == "HITCOUNT") brain.SetHitCount(p, ReadPlainInteger(value));
  else if (key == "HASVOLITION") p.HasVolition = YesNo(value);
  else if (key == "LASTVOLITION") brain.SetLastVolition(p, NumberOr(value, brain.Engine->Clock.Now()));
  else if (key == "VOLITIONWHEN") p.VolitionWhen = NumberOr(value, kNoVolitionDelay);
  else return false;
  return true;
}

bool SetMode(KnowledgeClass& m, const std::string& key, const std::string& value) {
  if (key != "HASVOLITION") return false;
  m.HasVolition = YesNo(value);
  return true;
}

bool SetStep(StepClass& s, const std::string& key, const std::string& value) {
  if (key == "THENAME") s.StepName = value;
  else if (key == "THEPROMPT") s.Prompt = value;
  else return false;
  return true;
}

bool SetProc(BrainClass& brain, ProcClass& p, const std::string& key, const std::string& value) {
  if (key == "THENAME") p.ProcName = value;
  else if (key == "CURRENTSTEP") brain.SetCurrentStep(p, value);
  else if (key == "STARTSTEP") p.StartStep = value;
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
  ModelObject* object = brain.NameRegistry.At(entry).Object;
  if (!object) {
    brain.Output(kUnknownClassText + object_name);
    return;
  }
  const std::string key = AsciiUpper(field);
  bool known = false;
  switch (object->Kind) {
    case ObjectKind::Fragment:
      known = SetFragment(*static_cast<WordFragmentClass*>(object), key, value);
      break;
    case ObjectKind::Task:
      known = SetAction(*static_cast<TaskClass*>(object), key, value);
      break;
    case ObjectKind::Response:
      known = SetAction(*static_cast<ResponseClass*>(object), key, value);
      break;
    case ObjectKind::Threshold:
      known = SetThreshold(*static_cast<ThresholdClass*>(object), key, value);
      break;
    case ObjectKind::StateResponse:
      known = SetStateResponse(*static_cast<StateClass*>(object), key, value);
      break;
    case ObjectKind::Pattern:
      known = SetPattern(brain, *static_cast<PatternClass*>(object), key, value);
      break;
    case ObjectKind::Mode:
      known = SetMode(*static_cast<KnowledgeClass*>(object), key, value);
      break;
    case ObjectKind::Collection:
    case ObjectKind::StepPattern:
      // No fields; only an empty keyword passes silently.
      known = key.empty();
      break;
    case ObjectKind::Step:
      known = SetStep(*static_cast<StepClass*>(object), key, value);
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
