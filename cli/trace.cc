// Recording trace events and writing them as text.
#include "trace.h"

#include <algorithm>

namespace velmor::cli {

// Detaches from the previous brain before switching, so one recorder hears from one brain at a
// time; nullptr only detaches. The previous brain must still exist here, and the recorder must
// stay at its address while attached, because the callback gets `this`.
void TraceRecorder::Attach(velmor_brain* brain) {
  if (brain_) velmor_set_trace(brain_, nullptr, nullptr);
  brain_ = brain;
  if (brain_) velmor_set_trace(brain_, &TraceRecorder::OnEvent, this);
}

// Copies the event into strings of its own before taking the lock, so the lock covers only the
// test of recording_ and the append. Null strings become empty ones, which lets TraceLines test
// them with empty() alone.
void TraceRecorder::OnEvent(void* user, const velmor_trace_event* e) {
  auto* self = static_cast<TraceRecorder*>(user);
  TraceEvent t;
  t.Kind = e->kind;
  t.Object = e->object;
  t.Owner = e->owner;
  t.Score = e->score;
  t.InOrder = e->in_order != 0;
  t.Order = e->order;
  t.Name = e->name ? e->name : "";
  t.File = e->file ? e->file : "";
  t.Type = e->type ? e->type : "";
  t.Text = e->text ? e->text : "";
  t.Detail = e->detail ? e->detail : "";
  t.Line = e->line;
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (self->recording_) self->events_.push_back(std::move(t));
}

void TraceRecorder::SetRecording(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
}

void TraceRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

// Swapping hands over the whole batch and leaves events_ empty under one lock, so no event is lost
// or returned twice. Recording stays as it was.
std::vector<TraceEvent> TraceRecorder::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TraceEvent> out;
  out.swap(events_);
  return out;
}

namespace {

// Zero counts as positive: 100 gives "+100", 0 gives "+0", and -100 keeps the minus that to_string
// writes.
std::string Signed(int32_t v) { return (v < 0 ? "" : "+") + std::to_string(v); }

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// "AND "hello" +100", "Data-Match (line 12): fact NAME is "#", compared
// with "Ann" -100": the word, else the line, and what the test read.
std::string DescribeFragment(const TraceEvent& f) {
  std::string what = f.Type;
  if (!f.Text.empty()) what += " " + Quote(f.Text);
  else if (f.Line > 0) what += " (line " + std::to_string(f.Line) + ")";
  if (!f.Detail.empty()) what += ": " + f.Detail;
  return what + " " + Signed(f.Score);
}

// An object the index does not know is labelled from the event's own place and name.
std::string LabelOf(const TraceEvent& e, const ModelIndex& index) {
  if (const ObjectInfo* o = index.Find(e.Object)) return PatternLabel(*o);
  std::string label = Where(e.File, e.Line);
  if (!e.Name.empty()) label += " " + e.Name;
  return label;
}

// One scored pattern, with the fragment events that came before its score.
struct Candidate {
  TraceEvent Scored;
  std::vector<TraceEvent> Fragments;
  std::string Label;
};

enum class PassKind { Mode, Step, Volition };

struct Pass {
  PassKind Kind = PassKind::Mode;
  // Compared with the Owner of each scored event to decide whether the score belongs to this pass.
  uintptr_t Owner = 0;
  std::string Label;
  std::string Route;  // how an untraced pass of the mode chooses
  std::vector<Candidate> Candidates;
  bool Fired = false;
  // Means something only when Fired is true.
  uintptr_t FiredObject = 0;
  // A closed pass takes no more candidates; the next score starts a new pass.
  bool Closed = false;
};

// One item of the output: a pass, or a line as it stands.
struct Item {
  // Index into the passes, or -1 when Line is the output. An index stays good while the vector of
  // passes grows; a pointer would not.
  int PassIndex = -1;
  std::string Line;
};

void RenderPass(const Pass& pass, size_t shown, bool said_something, std::vector<std::string>& lines) {
  const bool step = pass.Kind == PassKind::Step;
  const size_t n = pass.Candidates.size();
  std::vector<const Candidate*> order;
  for (const Candidate& c : pass.Candidates) order.push_back(&c);
  // The stable sort keeps equal scores in the order they were scored, so the earlier of two tied
  // candidates is listed first.
  std::stable_sort(order.begin(), order.end(),
                   [](const Candidate* a, const Candidate* b) { return a->Scored.Score > b->Scored.Score; });
  // 0 lists every candidate; otherwise the smaller number counts, so 5 shown of 3 candidates lists
  // 3.
  const size_t listed = shown == 0 ? order.size() : std::min(shown, order.size());
  std::string head = pass.Label;
  if (pass.Kind != PassKind::Volition) head += " answered";
  head += ": " + std::to_string(n) + (step ? " step pattern" : " pattern") + (n == 1 ? "" : "s") + " scored";
  if (listed < n) head += ", the " + std::to_string(listed) + " best";
  lines.push_back(head + (n > 0 ? ":" : ""));
  if (!pass.Route.empty()) lines.push_back("  untraced route: " + pass.Route);

  // Points into pass.Candidates, as the entries of order do, so the loop below can recognise the
  // fired candidate by address. It is looked up among all candidates, so the "fired" line names it
  // even when the list was cut before it.
  const Candidate* fired = nullptr;
  for (const Candidate& c : pass.Candidates)
    if (pass.Fired && c.Scored.Object == pass.FiredObject) fired = &c;
  for (size_t i = 0; i < listed; ++i) {
    const Candidate& c = *order[i];
    const bool is_fired = fired == &c;
    std::string line = std::string(is_fired ? "  * " : "    ") + c.Label + ": " + std::to_string(c.Scored.Score);
    if (fired && !is_fired && c.Scored.Score == fired->Scored.Score)
      line += " (tied with " + fired->Label.substr(0, fired->Label.find(' ')) + ", earlier wins)";
    std::string parts;
    for (const TraceEvent& f : c.Fragments) parts += (parts.empty() ? "" : ", ") + DescribeFragment(f);
    // Step patterns show no order, so only they can end up with "no fragments". A mode pattern
    // with one fragment and order -3 reads: = AND "hello" +100, order -3.
    if (!step) parts += (parts.empty() ? "" : ", ") + std::string("order ") + Signed(c.Scored.Order);
    line += " = " + (parts.empty() ? std::string("no fragments") : parts);
    lines.push_back(line);
  }
  if (listed < n)
    lines.push_back("    ... " + std::to_string(n - listed) + " more scored lower (/why lists them all)");
  if (fired) {
    lines.push_back("  fired: " + fired->Label + (said_something ? "" : " (it has no response to give)"));
  } else if (pass.Kind == PassKind::Volition) {
    lines.push_back("  nothing fired by volition");
  } else if (n == 0 || order.front()->Scored.Score <= -30000) {
    lines.push_back(step ? "  no step pattern could fire: \"There are no patterns for this procedure step!\""
                         : "  no pattern could fire: the mode's own reply \"Sorry, I can't answer you...\"");
  }
}

}  // namespace

// Works in two stages. The first walks the events in the order they were recorded, gathers scores
// into passes and notes each output item in its place; the second turns the items into text. A
// pass can be rendered only after the walk, because what fired and whether it responded arrive
// after its scores.
std::vector<std::string> TraceLines(const std::vector<TraceEvent>& events, const ModelIndex& index, size_t shown) {
  std::vector<Pass> passes;
  std::vector<Item> items;
  std::vector<TraceEvent> pending;  // fragments of the candidate being scored
  bool direct = false, volition = false, any_pass = false;
  // Whether the last thing fired said anything (a response ran).
  std::vector<bool> pass_said;

  // Only the newest pass can be open. The pointer holds until start_pass adds another pass.
  auto open_pass = [&]() -> Pass* {
    if (passes.empty() || passes.back().Closed) return nullptr;
    return &passes.back();
  };
  // Closes the pass before it, and keeps passes and pass_said the same length, since both are read
  // with the same index.
  auto start_pass = [&](PassKind kind, uintptr_t owner, std::string label) {
    if (Pass* p = open_pass()) p->Closed = true;
    Pass pass;
    pass.Kind = kind;
    pass.Owner = owner;
    pass.Label = std::move(label);
    passes.push_back(std::move(pass));
    pass_said.push_back(false);
    items.push_back(Item{static_cast<int>(passes.size()) - 1, ""});
  };
  // The pass that later responses are credited to; -1 when the last firing came from outside a
  // pass.
  int last_fired_pass = -1;

  for (const TraceEvent& e : events) {
    switch (e.Kind) {
      case VELMOR_TRACE_MODE_PASS:
        any_pass = true;
        start_pass(PassKind::Mode, e.Object, "mode " + e.Name);
        passes.back().Route = e.Text;
        break;
      case VELMOR_TRACE_STEP_PASS: {
        any_pass = true;
        std::string proc;
        // Goes from the step to its owner for the procedure's name. If either is not in the index,
        // proc stays empty and the label shows "?".
        if (const ObjectInfo* s = index.Find(e.Object))
          if (const ObjectInfo* p = index.Find(s->Owner)) proc = p->Name;
        items.push_back(Item{-1, "a procedure is active" + (proc.empty() ? std::string() : " (" + proc + ")") +
                                     ": its step answers, and the patterns of the mode do not"});
        start_pass(PassKind::Step, e.Object,
                   "procedure " + (proc.empty() ? std::string("?") : proc) + ", step " + e.Name + " (" +
                       Where(e.File, e.Line) + ")");
        break;
      }
      case VELMOR_TRACE_FRAGMENT:
        pending.push_back(e);
        break;
      case VELMOR_TRACE_SCORED: {
        Pass* p = open_pass();
        // A score with no open pass, or with another owner than the open one, begins a volition
        // check.
        if (!p || p->Owner != e.Owner) {
          start_pass(PassKind::Volition, e.Owner, "volition check");
          // start_pass may have moved the passes in memory, so the pointer is taken again.
          p = &passes.back();
        }
        Candidate c;
        c.Scored = e;
        c.Fragments = std::move(pending);
        pending.clear();
        c.Label = LabelOf(e, index);
        p->Candidates.push_back(std::move(c));
        break;
      }
      case VELMOR_TRACE_FIRED: {
        Pass* p = open_pass();
        bool in_pass = false;
        // After a direct or volition event the firing is reported on a line of its own, even if
        // its object is a candidate of the open pass.
        if (p && !direct && !volition)
          for (const Candidate& c : p->Candidates)
            if (c.Scored.Object == e.Object) in_pass = true;
        if (in_pass) {
          p->Fired = true;
          p->FiredObject = e.Object;
          p->Closed = true;
          last_fired_pass = static_cast<int>(passes.size()) - 1;
          break;
        }
        if (p) p->Closed = true;
        last_fired_pass = -1;
        // any_pass stays true once a mode or step pass was seen, so the same kind of firing reads
        // as Do-Before ahead of the first pass and as Do-After from then on.
        const std::string why = direct     ? "through Do Response For"
                                : volition ? "by volition"
                                : any_pass ? "as a Do-After pattern"
                                           : "as a Do-Before pattern (or a start-up clause)";
        items.push_back(Item{-1, "fired " + why + ": " + LabelOf(e, index)});
        // Both flags describe just the one firing that follows them.
        direct = volition = false;
        break;
      }
      case VELMOR_TRACE_RESPONSE: {
        if (last_fired_pass >= 0) pass_said[static_cast<size_t>(last_fired_pass)] = true;
        std::string from;
        // Only thresholds and state responses add their origin; a threshold with Bonus 50 and
        // Penalty 10 reads "50,10".
        if (const ObjectInfo* o = index.Find(e.Owner)) {
          if (o->Kind == VELMOR_OBJECT_THRESHOLD)
            from = " of the threshold " + std::to_string(o->Bonus) + "," + std::to_string(o->Penalty) + " (" +
                   Where(*o) + ")";
          else if (o->Kind == VELMOR_OBJECT_STATE_RESPONSE)
            from = " of For-State {" + o->Text + "} (" + Where(*o) + ")";
        }
        items.push_back(Item{-1, "  response " + Where(e.File, e.Line) + from + ", " + e.Type +
                                     (e.Text.empty() ? std::string() : ": " + Quote(e.Text))});
        break;
      }
      case VELMOR_TRACE_PROMPT:
        items.push_back(Item{-1, "  prompt of the step " + e.Name + ": " + Quote(e.Text)});
        break;
      case VELMOR_TRACE_VOLITION:
        volition = true;
        break;
      case VELMOR_TRACE_DIRECT:
        direct = true;
        break;
    }
  }

  std::vector<std::string> lines;
  for (const Item& item : items) {
    if (item.PassIndex < 0) {
      lines.push_back(item.Line);
      continue;
    }
    RenderPass(passes[static_cast<size_t>(item.PassIndex)], shown, pass_said[static_cast<size_t>(item.PassIndex)],
               lines);
  }
  return lines;
}

}  // namespace velmor::cli
