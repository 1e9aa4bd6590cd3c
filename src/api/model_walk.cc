// Looking inside a brain: velmor_walk over the whole model, and the trace
// callback fed by the core's observer hooks. Both describe an object the
// same way (kind, id, owner, name, where it was defined, type and text).
#include <string>
#include <vector>

#include "model/response.h"
#include "model/response_types.h"
#include "model/task.h"
#include "api/brain_handle.h"
#include "model/pattern_children.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/fragment_types.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"

namespace velmor {
namespace {

uintptr_t Id(const void* object) { return reinterpret_cast<uintptr_t>(object); }

// One object as the walk and the trace report it, with texts of its own.
struct ObjectView {
  velmor_object_kind Kind = VELMOR_OBJECT_MODE;
  uintptr_t Id = 0;
  uintptr_t Owner = 0;
  int Index = 0;
  std::string Name, File, Type, Text;
  std::string Detail;  // trace events of fragments only
  int Line = 0;
  int32_t Bonus = 0, Penalty = 0, Hits = 0;
};

void Common(ObjectView& v, const ModelObject& o, velmor_object_kind kind, const void* owner, int index) {
  v.Kind = kind;
  v.Id = Id(&o);
  v.Owner = Id(owner);
  v.Index = index;
  v.Name = o.Name;
  v.File = o.SourceFile ? *o.SourceFile : std::string();
  v.Line = o.SourceLine;
}

// Modes, procedures, steps and collections have a name they are kept
// under; that is the name a host knows them by.
ObjectView ViewOf(const KnowledgeClass& m, int index) {
  ObjectView v;
  Common(v, m, VELMOR_OBJECT_MODE, nullptr, index);
  v.Name = m.ModeName;
  return v;
}

ObjectView ViewOf(const PatternClass& p, int index) {
  ObjectView v;
  Common(v, p, VELMOR_OBJECT_PATTERN, p.Owner, index);
  v.Bonus = p.OrderBonus;
  v.Penalty = p.OrderPenalty;
  return v;
}

ObjectView ViewOf(const WordFragmentClass& f, int index) {
  ObjectView v;
  Common(v, f, VELMOR_OBJECT_FRAGMENT, f.Owner, index);
  v.Type = FragmentTypeName(f.Relation);
  v.Text = f.WordFrag;
  v.Bonus = f.Bonus;
  v.Penalty = f.Penalty;
  return v;
}

ObjectView ViewOf(const ResponseClass& r, int index) {
  ObjectView v;
  Common(v, r, VELMOR_OBJECT_RESPONSE, r.Owner, index);
  v.Type = ResponseTypeName(r.ResponseType);
  v.Text = r.OutText;
  return v;
}

ObjectView ViewOf(const TaskClass& t, int index) {
  ObjectView v;
  Common(v, t, VELMOR_OBJECT_TASK, t.Owner, index);
  v.Type = ResponseTypeName(t.ResponseType);
  v.Text = t.OutText;
  return v;
}

ObjectView ViewOf(const ThresholdClass& t, int index) {
  ObjectView v;
  Common(v, t, VELMOR_OBJECT_THRESHOLD, t.Owner, index);
  v.Bonus = t.HitFrom;
  v.Penalty = t.HitTo;
  return v;
}

ObjectView ViewOf(const StateClass& s, int index) {
  ObjectView v;
  Common(v, s, VELMOR_OBJECT_STATE_RESPONSE, s.Owner, index);
  v.Text = s.StateName;
  return v;
}

ObjectView ViewOf(const ProcClass& p, int index) {
  ObjectView v;
  Common(v, p, VELMOR_OBJECT_PROCEDURE, nullptr, index);
  v.Name = p.ProcName;
  return v;
}

ObjectView ViewOf(const StepClass& s, int index) {
  ObjectView v;
  Common(v, s, VELMOR_OBJECT_STEP, s.Owner, index);
  v.Name = s.StepName;
  v.Text = s.Prompt;
  return v;
}

ObjectView ViewOf(const StepPatternClass& sp, int index) {
  ObjectView v;
  Common(v, sp, VELMOR_OBJECT_STEP_PATTERN, sp.Owner, index);
  return v;
}

ObjectView ViewOf(const DataCollectionClass& c, int index) {
  ObjectView v;
  Common(v, c, VELMOR_OBJECT_COLLECTION, nullptr, index);
  v.Name = c.CollectionName;
  v.Text = std::to_string(c.Members.Count());
  return v;
}

// The whole model in walk order, owners first.
class ModelSnapshot {
 public:
  std::vector<ObjectView> Views;

  void Brain(const BrainClass& b) {
    brain_ = &b;
    for (size_t i = 0; i < b.Modes().size(); ++i) Mode(*b.Modes()[i], static_cast<int>(i));
    for (size_t i = 0; i < b.Procs().size(); ++i) Proc(*b.Procs()[i], static_cast<int>(i));
    for (int i = 0; i < b.Collections().Count(); ++i)
      if (ModelObject* o = b.Collections().At(i).Object)
        Views.push_back(ViewOf(*static_cast<const DataCollectionClass*>(o), i));
  }

 private:
  const BrainClass* brain_ = nullptr;

  // A list of owned children: a std::vector or an OwnedList of unique_ptrs.
  template <class List, class Op>
  static void Each(const List& list, Op each) {
    for (size_t i = 0; i < list.size(); ++i) each(*list[i], static_cast<int>(i));
  }

  template <class List>
  void Leaves(const List& list) {
    Each(list, [this](const auto& o, int i) { Views.push_back(ViewOf(o, i)); });
  }

  void Responses(const OwnedList<ResponseClass>& list) {
    Each(list, [this](const ResponseClass& r, int i) {
      Views.push_back(ViewOf(r, i));
      Leaves(r.Tasks);
    });
  }

  void Mode(const KnowledgeClass& m, int index) {
    Views.push_back(ViewOf(m, index));
    for (size_t k = 0; k < m.PatternCount(); ++k) {
      const PatternClass& p = *m.PatternAt(k);
      const int i = static_cast<int>(k);
      Views.push_back(ViewOf(p, i));
      Views.back().Owner = Id(&m);  // the mode that lists it (a shared pattern's own is the model's)
      Views.back().Hits = brain_->HitCount(p);  // the conversation's count
      Leaves(p.Fragments);
      Responses(p.Responses);
      Each(p.Thresholds(), [this](const ThresholdClass& t, int j) {
        Views.push_back(ViewOf(t, j));
        Responses(t.Responses);
      });
      Each(p.StateResponses(), [this](const StateClass& s, int j) {
        Views.push_back(ViewOf(s, j));
        Responses(s.Responses);
      });
    }
  }

  void Proc(const ProcClass& proc, int index) {
    Views.push_back(ViewOf(proc, index));
    Each(proc.Steps, [this](const StepClass& step, int i) {
      Views.push_back(ViewOf(step, i));
      Each(step.StepPatterns, [this](const StepPatternClass& sp, int j) {
        Views.push_back(ViewOf(sp, j));
        Leaves(sp.Fragments);
        Responses(sp.Responses);
      });
    });
  }
};

velmor_object_info InfoOf(const ObjectView& v) {
  velmor_object_info info{};
  info.kind = v.Kind;
  info.id = v.Id;
  info.owner = v.Owner;
  info.index = v.Index;
  info.name = v.Name.c_str();
  info.file = v.File.c_str();
  info.line = v.Line;
  info.type = v.Type.c_str();
  info.text = v.Text.c_str();
  info.bonus = v.Bonus;
  info.penalty = v.Penalty;
  info.hits = v.Hits;
  return info;
}

// Sends one trace event about the object that view describes.
void Emit(velmor_brain& h, velmor_trace_kind kind, const ObjectView& v, int32_t score = 0, int in_order = 0,
          int32_t order = 0) {
  if (!h.TraceFn) return;
  velmor_trace_event e{};
  e.kind = kind;
  e.object = v.Id;
  e.owner = v.Owner;
  e.score = score;
  e.in_order = in_order;
  e.order = order;
  e.name = v.Name.c_str();
  e.file = v.File.c_str();
  e.line = v.Line;
  e.type = v.Type.c_str();
  e.text = v.Text.c_str();
  e.detail = v.Detail.c_str();
  h.TraceFn(h.TraceUser, &e);
}

// The index of an object in its owner's list is not needed by a trace.
constexpr int kNoIndex = 0;

}  // namespace

void BuildTracer(velmor_brain& handle) {
  velmor_brain* h = &handle;
  ScoreObserver& t = handle.Tracer;
  // A mode's pass is announced once its route is chosen, which follows at
  // once, so that the event can say it.
  t.OnRoute = [h](const KnowledgeClass& m, std::string_view route) {
    ObjectView v = ViewOf(m, kNoIndex);
    v.Text = std::string(route);
    Emit(*h, VELMOR_TRACE_MODE_PASS, v);
  };
  t.OnStepRespond = [h](const StepClass& s) { Emit(*h, VELMOR_TRACE_STEP_PASS, ViewOf(s, kNoIndex)); };
  // A fragment's operands are read as it is scored: a later fragment or
  // the response may change them.
  auto fragment = [h](const WordFragmentClass& f, int32_t score) {
    if (!h->TraceFn) return;
    ObjectView v = ViewOf(f, kNoIndex);
    if (const BrainClass* b = f.Brain()) v.Detail = f.Explain(*b);
    Emit(*h, VELMOR_TRACE_FRAGMENT, v, score);
  };
  t.OnFragment = [fragment](const PatternClass&, const WordFragmentClass& f, int32_t score) { fragment(f, score); };
  t.OnStepFragment = [fragment](const StepPatternClass&, const WordFragmentClass& f, int32_t score) {
    fragment(f, score);
  };
  t.OnPatternScored = [h](const PatternClass& p, int32_t total, bool in_order) {
    Emit(*h, VELMOR_TRACE_SCORED, ViewOf(p, kNoIndex), total, in_order ? 1 : 0,
         in_order ? p.OrderBonus : -p.OrderPenalty);
  };
  t.OnStepPatternScored = [h](const StepPatternClass& sp, int32_t total) {
    Emit(*h, VELMOR_TRACE_SCORED, ViewOf(sp, kNoIndex), total);
  };
  t.OnPatternFired = [h](const PatternClass& p) { Emit(*h, VELMOR_TRACE_FIRED, ViewOf(p, kNoIndex)); };
  t.OnStepPatternFired = [h](const StepPatternClass& sp) { Emit(*h, VELMOR_TRACE_FIRED, ViewOf(sp, kNoIndex)); };
  t.OnResponse = [h](const ResponseClass& r) { Emit(*h, VELMOR_TRACE_RESPONSE, ViewOf(r, kNoIndex)); };
  t.OnPrompt = [h](const StepClass& s, const std::string& prompt) {
    ObjectView v = ViewOf(s, kNoIndex);
    v.Text = prompt;  // as spoken, its tokens expanded
    Emit(*h, VELMOR_TRACE_PROMPT, v);
  };
  t.OnVolition = [h](const PatternClass& p) { Emit(*h, VELMOR_TRACE_VOLITION, ViewOf(p, kNoIndex)); };
  t.OnDirect = [h](const ModelObject& o) {
    if (o.Kind == ObjectKind::Pattern)
      Emit(*h, VELMOR_TRACE_DIRECT, ViewOf(static_cast<const PatternClass&>(o), kNoIndex));
    else if (o.Kind == ObjectKind::StepPattern)
      Emit(*h, VELMOR_TRACE_DIRECT, ViewOf(static_cast<const StepPatternClass&>(o), kNoIndex));
  };
}

}  // namespace velmor

using namespace velmor;

extern "C" VELMOR_EXPORT void velmor_walk(velmor_brain* brain, velmor_object_fn fn, void* user) {
  if (!fn) return;
  OnHandle(brain, [&](velmor_brain& h) {
    if (!h.Brain) return;
    // A snapshot first: fn may call back in and change the model.
    ModelSnapshot snapshot;
    snapshot.Brain(*h.Brain);
    for (const ObjectView& v : snapshot.Views) {
      const velmor_object_info info = InfoOf(v);
      if (fn(user, &info) != 0) return;
    }
  });
}
