// Recording the scoring passes of a brain and writing them as text.
#include "trace.h"

#include <algorithm>

#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/fragment.h"
#include "model/fragment_types.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"

namespace velmor::cli {
namespace {

// Records what a brain scores and fires while it answers, and renders it as text lines. Attach
// installs the recorder's observer on the brain's engine; from then on the callbacks build a list
// of passes in the order they happen. A mode or step response opens a pass, fragment reports
// collect in the pending fields, and the pattern's total turns them into a candidate of the last
// pass. A firing marks that pass or adds one of its own. Lines reads the recorded passes without
// changing them, and Clear empties the list and the pending fields.
std::string Signed(int32_t v) { return (v < 0 ? "" : "+") + std::to_string(v); }

// Fragments that only mark their pattern, and "None", always score 0: a
// trace leaves them out unless they somehow did score.
bool IsMarker(uint8_t relation) {
  return relation == kFragNone || relation == kFragVolition || relation == kFragInitialize ||
         relation == kFragFinalize || relation == kFragDoBefore || relation == kFragDoAfter;
}

// Gives the fragment's type, its text in quotes and its signed score. A data match with name mood,
// value good and score 5 ends in "mood=good" +5. The text comes from different fields by type,
// with WordFrag as the default.
std::string Describe(const WordFragmentClass& f, int32_t score) {
  std::string what;
  switch (f.Relation) {
    case kFragDataMatch: what = f.TheName + "=" + f.TheValue; break;
    case kFragStateMatch: what = f.TheName; break;
    case kFragInCollection:
    case kFragInCollectionSub: what = f.TheName; break;
    case kFragExternal: what = f.WordFrag + ":" + f.TheName; break;
    default: what = f.WordFrag; break;
  }
  return FragmentTypeName(f.Relation) + " \"" + what + "\" " + Signed(score);
}

// A named pattern goes by its name. Otherwise position is its 1-based number, and 0 means the
// caller does not know it: the owner's list is then searched by address, so the third entry
// becomes #3. Without an owner, or when not found in the list, it stays #0.
std::string PatternLabel(const PatternClass& p, size_t position) {
  if (!p.Name.empty()) return p.Name;
  if (position == 0 && p.Owner) {
    for (size_t i = 0; i < p.Owner->Patterns.size(); ++i)
      if (p.Owner->Patterns[i].get() == &p) position = i + 1;
  }
  return "#" + std::to_string(position);
}

std::string StepPatternLabel(const StepPatternClass& sp, size_t position) {
  if (!sp.Name.empty()) return sp.Name;
  if (position == 0 && sp.Owner) {
    for (size_t i = 0; i < sp.Owner->StepPatterns.size(); ++i)
      if (sp.Owner->StepPatterns[i].get() == &sp) position = i + 1;
  }
  return "#" + std::to_string(position);
}

}  // namespace

TraceRecorder::TraceRecorder() {
  observer_.OnModeRespond = [this](const KnowledgeClass& mode) {
    Pass pass;
    pass.kind = PassKind::Mode;
    pass.owner = &mode;
    pass.label = "mode " + mode.ModeName;
    passes_.push_back(std::move(pass));
  };
  observer_.OnStepRespond = [this](const StepClass& step) {
    Pass pass;
    pass.kind = PassKind::Step;
    pass.owner = &step;
    pass.label = "procedure " + (step.Owner ? step.Owner->ProcName : std::string("?")) + ", step " + step.StepName;
    passes_.push_back(std::move(pass));
  };
  // Fragments that contributed nothing are only counted: a pattern of ten
  // OR words would otherwise list nine zeros.
  observer_.OnFragment = [this](const PatternClass& p, const WordFragmentClass& f, int32_t s) {
    // An empty description stands for a score of zero; Fragment relies on this to tell what to
    // count from what to list.
    Fragment(&p, s != 0 ? Describe(f, s) : std::string(), IsMarker(f.Relation));
  };
  observer_.OnStepFragment = [this](const StepPatternClass& sp, const WordFragmentClass& f, int32_t s) {
    Fragment(&sp, s != 0 ? Describe(f, s) : std::string(), IsMarker(f.Relation));
  };
  observer_.OnPatternScored = [this](const PatternClass& p, int32_t total, bool in_order) {
    // The penalty is negated here so that it prints with a minus sign beside the bonus.
    const int32_t order = in_order ? p.OrderBonus : -p.OrderPenalty;
    size_t position = 0;
    // These are the conditions under which Scored adds to the last pass, so the candidate count
    // plus one is this pattern's number. With two candidates recorded it is #3, with no search. In
    // other cases position stays 0 and PatternLabel looks it up.
    if (!passes_.empty() && passes_.back().kind == PassKind::Mode && passes_.back().owner == p.Owner &&
        !passes_.back().fired_set)
      position = passes_.back().candidates.size() + 1;
    Scored(&p, p.Owner, PatternLabel(p, position), total, true, order, false);
  };
  observer_.OnStepPatternScored = [this](const StepPatternClass& sp, int32_t total) {
    size_t position = 0;
    if (!passes_.empty() && passes_.back().kind == PassKind::Step && passes_.back().owner == sp.Owner &&
        !passes_.back().fired_set)
      position = passes_.back().candidates.size() + 1;
    Scored(&sp, sp.Owner, StepPatternLabel(sp, position), total, false, 0, true);
  };
  // Shared by both firing callbacks, which hold copies of it because this local ends with the
  // constructor.
  auto fired = [this](const void* object, const void* owner, const std::string& label,
                      const std::string& why) {
    if (!passes_.empty()) {
      Pass& last = passes_.back();
      // Only the last pass can be marked, and only once. A second pattern firing after the answer,
      // or one that was not among the candidates, gets a Direct pass below and leaves the recorded
      // winner alone.
      if (!last.fired_set && last.owner == owner && last.kind != PassKind::Direct) {
        for (const Candidate& c : last.candidates)
          if (c.object == object) {
            last.fired = label;
            last.fired_object = object;
            last.fired_set = true;
            return;
          }
      }
    }
    Pass pass;
    pass.kind = PassKind::Direct;
    pass.label = label + " " + why;
    passes_.push_back(std::move(pass));
  };
  observer_.OnPatternFired = [this, fired](const PatternClass& p) {
    // The reason is shown only if the firing becomes a Direct pass; a scored winner is reported
    // without it.
    std::string why = "(Do Response For, a clause or volition)";
    if (brain_) {
      const auto& before = brain_->DoBeforePatterns;
      const auto& after = brain_->DoAfterPatterns;
      if (std::find(before.begin(), before.end(), &p) != before.end()) why = "(Do-Before)";
      else if (std::find(after.begin(), after.end(), &p) != after.end()) why = "(Do-After)";
    }
    fired(&p, p.Owner, PatternLabel(p, 0), why);
  };
  observer_.OnStepPatternFired = [fired](const StepPatternClass& sp) {
    fired(&sp, sp.Owner, StepPatternLabel(sp, 0), "(Do Response For)");
  };
}

void TraceRecorder::Attach(BrainClass* brain) {
  // The old brain is dereferenced here, so it must still exist when another brain or null is
  // attached. Its observer is cleared only if it is still this one, which leaves an observer set
  // by someone else in place.
  if (brain_ && brain_->Engine->Observer == &observer_) brain_->Engine->Observer = nullptr;
  brain_ = brain;
  if (brain_) brain_->Engine->Observer = &observer_;
}

void TraceRecorder::Clear() {
  passes_.clear();
  pending_scorer_ = nullptr;
  pending_fragments_.clear();
  pending_zeros_ = 0;
}

void TraceRecorder::Fragment(const void* scorer, const std::string& description, bool marker) {
  // Fragments arrive before their pattern's total and are matched to it by address. A new scorer
  // discards what an earlier one left without a total.
  if (pending_scorer_ != scorer) {
    pending_scorer_ = scorer;
    pending_fragments_.clear();
    pending_zeros_ = 0;
  }
  // The description is tested first, so a marker that did score is still listed; a marker at zero
  // is not even counted.
  if (!description.empty()) pending_fragments_.push_back(description);
  else if (!marker) ++pending_zeros_;
}

void TraceRecorder::Scored(const void* object, const void* owner, std::string label, int32_t total,
                           bool has_order, int32_t order, bool step) {
  Candidate c;
  c.object = object;
  c.label = std::move(label);
  c.total = total;
  c.has_order = has_order;
  c.order = order;
  // A pattern that reported no fragments must not inherit those of another.
  if (pending_scorer_ == object) {
    c.fragments = std::move(pending_fragments_);
    c.zeros = pending_zeros_;
  }
  pending_scorer_ = nullptr;
  // A moved-from vector has no guaranteed content, so it is cleared explicitly before the next
  // pattern.
  pending_fragments_.clear();
  pending_zeros_ = 0;
  const PassKind kind = step ? PassKind::Step : PassKind::Mode;
  if (passes_.empty() || passes_.back().kind != kind || passes_.back().owner != owner ||
      passes_.back().fired_set) {
    // Scoring outside an answer: a volition check of the current mode.
    Pass pass;
    pass.kind = PassKind::Volition;
    pass.owner = owner;
    pass.label = "volition check";
    passes_.push_back(std::move(pass));
  }
  passes_.back().candidates.push_back(std::move(c));
}

std::vector<std::string> TraceRecorder::Lines() const {
  std::vector<std::string> lines;
  for (const Pass& pass : passes_) {
    if (pass.kind == PassKind::Direct) {
      lines.push_back("fired " + pass.label);
      continue;
    }
    const bool step = pass.kind == PassKind::Step;
    const size_t n = pass.candidates.size();
    // One candidate gives "1 pattern scored:", none gives "0 patterns scored" without a colon, and
    // more than kShown adds how many of the best follow.
    lines.push_back(pass.label + " answered: " + std::to_string(n) + (step ? " step pattern" : " pattern") +
                    (n == 1 ? "" : "s") + " scored" +
                    (n > kShown ? ", the " + std::to_string(kShown) + " best:" : (n > 0 ? ":" : "")));
    std::vector<const Candidate*> order;
    for (const Candidate& c : pass.candidates) order.push_back(&c);
    // Stable, so equal totals keep the order in which they were scored and the front is the
    // earliest of the best.
    std::stable_sort(order.begin(), order.end(),
                     [](const Candidate* a, const Candidate* b) { return a->total > b->total; });
    // The fired candidate may be cut off here; the closing line still names it, as its label is
    // kept in the pass.
    if (order.size() > kShown) order.resize(kShown);
    size_t width = 0;
    for (const Candidate* c : order) width = std::max(width, c->label.size());
    for (const Candidate* c : order) {
      const bool is_fired = pass.fired_set && c->object == pass.fired_object;
      std::string line = std::string(is_fired ? "  * " : "    ") + c->label;
      // Pads labels to the longest one shown plus two spaces: beside a label of five characters,
      // "#1" gets five spaces. The width covers these same labels, so the subtraction cannot wrap.
      line.append(width - c->label.size() + 2, ' ');
      std::string score = std::to_string(c->total);
      // Right-aligns the total in six columns; 45 gets four spaces, and longer numbers simply run
      // wider.
      if (score.size() < 6) line.append(6 - score.size(), ' ');
      line += score + "  ";
      std::string parts;
      for (const std::string& f : c->fragments) parts += (parts.empty() ? "" : ", ") + f;
      if (c->zeros > 0)
        parts += (parts.empty() ? "" : ", ") + std::to_string(c->zeros) + (c->zeros == 1 ? " other" : " others") +
                 " +0";
      if (c->has_order) parts += (parts.empty() ? "" : ", ") + std::string("order ") + Signed(c->order);
      // Left for step patterns whose fragments were absent or only markers at zero; mode patterns
      // have at least their order part.
      line += parts.empty() ? "(no fragments)" : parts;
      lines.push_back(line);
    }
    if (pass.fired_set) {
      lines.push_back("  fired: " + pass.fired);
    } else if (pass.kind == PassKind::Volition) {
      // For a volition check, no firing is an ordinary result, so no winner is inferred from the
      // totals.
      lines.push_back("  nothing fired");
    } else if (n == 0 || order.front()->total <= -30000) {
      // The count is tested first because an empty list has no front. A best total of -30000 or
      // lower counts as unable to fire.
      lines.push_back(step ? "  no step pattern to fire" : "  no pattern could fire: the mode's own reply");
    } else {
      // No firing was reported although the best total was high enough, so the winner is inferred
      // from the sorted list.
      lines.push_back("  fired: " + order.front()->label + " (no response to give)");
    }
  }
  return lines;
}

}  // namespace velmor::cli
