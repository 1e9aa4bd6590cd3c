// Conversation records (script/conversation_record.h).
//
// The format, version 2: a text of records, one a line, each ended by LF,
// fields as in whole-brain snapshots (script/record_fields.h). Indexes of
// the model's objects are positions in the model's own lists (its modes,
// procedures and collections in the order the read made them, a mode's
// patterns in mode order); own objects are numbered in the order their
// records come.
//
//   Velmor-Snapshot 2
//   # comment lines are skipped
//   model IDENTITY SCRIPT             the model the conversation runs over
//   brain MYNAME CURRENTMODE CURRENTSTATE CURRENTPROC HASVOLITION LASTINPUT AWAKE
//   where INMODE MODE INPROC PROC     the current mode and procedure by name
//   last LASTPAT LASTSPAT LASTFRAG LASTRESP LASTTASK LASTKNOW
//   random SEED DRAWS                 or: random-state STATE (the engine's whole state)
//   authored OBJECTS BYTES SHOWN      what it taught itself so far
//   state NAME                        a state registered after the model's
//   fact NAME VALUE                   a fact it set, in the order facts stand
//   view MODE NAME PATTERNS           a mode that hits and clocks below name
//   hits MODE PATTERN COUNT           a pattern's hit count (MODE: its registry index)
//   clock MODE PATTERN TIME           a pattern's volition clock
//   step PROC NAME STEP               the step a procedure is at
//   call PROC STEP                    the call stack, oldest first
//   input TEXT / output TEXT / queued TEXT
//   own-mode ORIGIN FORM NAME MODENAME HASVOLITION COUNT
//                                     a mode of its own: "over" the model's mode
//                                     ORIGIN, then COUNT patterns after its ones;
//                                     or "whole", then COUNT slots, each a
//                                     "slot J" (the pattern J of ORIGIN) or a pattern
//   pattern ORIGIN NAME BONUS PENALTY HASVOLITION VOLITIONWHEN HASINITIALIZE
//           HASFINALIZE FRAGMENTS RESPONSES THRESHOLDS STATERESPONSES
//                                     then its parts, each with the ORIGIN of
//                                     the part it copies, a path in the
//                                     pattern it copies ("F0", "R1T0", "H0R1",
//                                     "S0R0T2") or "-":
//   fragment ORIGIN NAME TYPE BONUS PENALTY WORD THENAME THEVALUE
//   response ORIGIN NAME TYPE OUTTEXT THENAME THEVALUE TASKS   then its tasks:
//   task ORIGIN NAME TYPE OUTTEXT THENAME THEVALUE
//   threshold ORIGIN NAME FROM TO RESPONSES
//   stateresponse ORIGIN NAME STATE RESPONSES
//   own-proc ORIGIN NAME PROCNAME STARTSTEP STEPS STEPNAMES
//   stepname TEXT STEP                the step names, entry by entry (-1: none)
//   step ORIGIN NAME STEPNAME PROMPT STEPPATTERNS   (paths "S1", "S1P0F2", ...)
//   steppattern ORIGIN NAME FRAGMENTS RESPONSES
//   own-collection ORIGIN NAME COLLECTIONNAME SORTED MEMBERS   then MEMBERS:
//   member TEXT
//   modes N / procs N / collections N  the registry, when it is not the
//                                     model's, then N of: entry NAME REF
//                                     (REF: "m" and a model index, "o" and an own one)
//   unname INDEX                      a model's name registry entry taken out
//   name TEXT REF                     a name registry entry of its own (REF "#" and
//                                     an own object's number, or "-")
//   undo-before INDEX / undo-after INDEX   a model's Do list entry taken out
//   do-before REF / do-after REF      a Do list entry of its own
//   cache REF MATCHED MATCH SUBBED SUB  the member tokens' answers for the
//                                     input being answered (REF: "m" and a
//                                     model collection's index, or an own one's)
//   end CHECKSUM                      the hash of every byte before this line
//
// What the conversation took out of the model is not written: it is the
// model's objects that nothing of the conversation names any more.
#include "script/conversation_record.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/brain_model.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/task.h"
#include "platform/content_hash.h"
#include "script/conversation_move.h"
#include "script/record_fields.h"

namespace velmor {
namespace {

// The first word of a record. Write puts it before one blank and the version number, and
// SnapshotVersion expects exactly that layout.
constexpr std::string_view kMagic = "Velmor-Snapshot";

// ---- Paths of the parts of a pattern or a procedure ---------------------------

// Calls each(path, part) for every part of a pattern, in walk order.
template <class Each>
void ForEachPart(const PatternClass& p, Each each) {
  // Shared by the pattern itself, its thresholds and its state responses; the prefix keeps their
  // paths apart. With an empty prefix the second response is "R1" and its first task "R1T0"; under
  // the first threshold the same places are "H0R1" and "H0R1T0".
  auto responses = [&](const std::string& prefix, const auto& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = prefix + "R" + std::to_string(i);
      each(path, list[i].get());
      for (size_t t = 0; t < list[i]->Tasks.size(); ++t) each(path + "T" + std::to_string(t), list[i]->Tasks[t].get());
    }
  };
  for (size_t i = 0; i < p.Fragments.size(); ++i) each("F" + std::to_string(i), p.Fragments[i].get());
  responses("", p.Responses);
  for (size_t i = 0; i < p.Thresholds().size(); ++i) {
    const std::string path = "H" + std::to_string(i);
    each(path, p.Thresholds()[i].get());
    responses(path, p.Thresholds()[i]->Responses);
  }
  for (size_t i = 0; i < p.StateResponses().size(); ++i) {
    const std::string path = "S" + std::to_string(i);
    each(path, p.StateResponses()[i].get());
    responses(path, p.StateResponses()[i]->Responses);
  }
}

// The same walk for a procedure: "S1P0F2" is the third fragment of the first step pattern of the
// second step. S means a step here but a state response in a pattern. The two cannot clash,
// because a path map is built from one pattern or one procedure.
template <class Each>
void ForEachPart(const ProcClass& proc, Each each) {
  for (size_t s = 0; s < proc.Steps.size(); ++s) {
    const StepClass& step = *proc.Steps[s];
    const std::string sp = "S" + std::to_string(s);
    each(sp, &step);
    for (size_t k = 0; k < step.StepPatterns.size(); ++k) {
      const StepPatternClass& pat = *step.StepPatterns[k];
      const std::string pp = sp + "P" + std::to_string(k);
      each(pp, &pat);
      for (size_t i = 0; i < pat.Fragments.size(); ++i) each(pp + "F" + std::to_string(i), pat.Fragments[i].get());
      for (size_t i = 0; i < pat.Responses.size(); ++i) {
        const std::string rp = pp + "R" + std::to_string(i);
        each(rp, pat.Responses[i].get());
        for (size_t t = 0; t < pat.Responses[i]->Tasks.size(); ++t)
          each(rp + "T" + std::to_string(t), pat.Responses[i]->Tasks[t].get());
      }
    }
  }
}

// The writer's direction, from a part to its path. The pattern or procedure itself is not in the
// map, only what lies below it.
template <class Whole>
std::unordered_map<const ModelObject*, std::string> PathsOf(const Whole& whole) {
  std::unordered_map<const ModelObject*, std::string> paths;
  ForEachPart(whole, [&](const std::string& path, const ModelObject* part) { paths.emplace(part, path); });
  return paths;
}

// The reader's direction, from a path to its part. It relies on the same ForEachPart walk as
// PathsOf, so a path written from a model's object finds that object again as long as the model is
// the same. A change to the walk changes what existing records mean.
template <class Whole>
std::unordered_map<std::string, const ModelObject*> PartsOf(const Whole& whole) {
  std::unordered_map<std::string, const ModelObject*> parts;
  ForEachPart(whole, [&](const std::string& path, const ModelObject* part) { parts.emplace(path, part); });
  return parts;
}

// Positions in a list of std::unique_ptr or MaybeOwned.
template <class List>
std::unordered_map<const ModelObject*, size_t> IndexOf(const List& list) {
  // The keys are addresses, so a lookup asks for the very same object, not an equal one. Should an
  // object stand in the list twice, emplace keeps its first position.
  std::unordered_map<const ModelObject*, size_t> index;
  for (size_t i = 0; i < list.size(); ++i) index.emplace(list[i].get(), i);
  return index;
}

// ---- Writing ----------------------------------------------------------------

class Writer {
 public:
  // The brain must have a model, since the pointer is dereferenced here. Both are held by
  // reference and have to outlive the writer.
  explicit Writer(const BrainClass& b) : b_(b), m_(*b.Model) {}

  // The order of these calls is part of the format. State comes first because ReadState stops at
  // the first key it does not know. OwnObjects must run before Names and Caches, which refer to
  // own objects by the numbers it hands out. The text is moved out at the end, so one Writer
  // serves for one Write.
  std::string Write() {
    r_.text = std::string(kMagic) + " " + std::to_string(kConversationRecordVersion) + "\n";
    r_.text += "# A conversation over a shared brain model, written by the Velmor engine: what is its own.\n";
    State();
    OwnObjects();
    Registries();
    Names();
    Caches();
    // The hash is taken before the end line is added, so it covers the bytes up to and including
    // the LF before that line. ReadConversationRecord cuts the text at the same place.
    const std::string sum = TextHash(r_.text.data(), r_.text.size());
    r_.Key("end").Text(sum).End();
    return std::move(r_.text);
  }

 private:
  // The origin of one of b_'s copies: the model's object it copies.
  const ModelObject* Origin(const ModelObject* own) const {
    auto it = b_.CopyOrigins.find(own);
    return it == b_.CopyOrigins.end() ? nullptr : it->second;
  }

  // The records model, brain, where, last, random and authored are written in this fixed order,
  // whatever their content, because ReadState takes them one after another and fails when one is
  // missing. The records after them may be absent or repeated.
  void State() {
    r_.Key("model").Text(m_.Identity).Text(m_.ScriptPath).End();
    r_.Key("brain")
        .Text(b_.MyName)
        .Number(b_.CurrentMode)
        .Number(b_.CurrentState)
        .Number(b_.CurrentProc)
        .Flag(b_.HasVolition)
        .Days(b_.LastInput)
        .Flag(b_.VolitionTimer.Enabled())
        .End();
    // The brain record holds positions, which fit the same model. The names are written besides
    // them for a move to another version of the script, where the positions may point at something
    // else.
    const KnowledgeClass* mode = b_.CurrentModeObject();
    const ProcClass* proc = b_.CurrentProcObject();
    r_.Key("where")
        .Flag(mode != nullptr)
        .Text(mode ? mode->ModeName : std::string())
        .Flag(proc != nullptr)
        .Text(proc ? proc->ProcName : std::string())
        .End();
    r_.Key("last")
        .Text(b_.LastPat)
        .Text(b_.LastSPat)
        .Text(b_.LastFrag)
        .Text(b_.LastResp)
        .Text(b_.LastTask)
        .Text(b_.LastKnow)
        .End();
    uint64_t seed = 0, draws = 0;
    // Two numbers are enough while the generator knows its seed. After RandomClass::SetState it
    // does not, and the engine's whole state is written instead.
    if (b_.Random.Origin(seed, draws)) r_.Key("random").Text(std::to_string(seed)).Text(std::to_string(draws)).End();
    else r_.Key("random-state").Text(b_.Random.State()).End();
    r_.Key("authored")
        .Text(std::to_string(b_.Engine->AuthoredObjects))
        .Text(std::to_string(b_.Engine->AuthoredBytes))
        .Flag(b_.Engine->AuthoringLimitShown)
        .End();
    // States only grow: those after the model's are the conversation's.
    for (int i = m_.Start.StateNames.Count(); i < b_.StateNames.Count(); ++i) r_.Key("state").Text(b_.StateNames[i]).End();
    // Facts past the model's count are the conversation's own; the model's facts are written only
    // where their value was changed. With three facts in the model, the second changed and one
    // added, the records hold positions 1 and 3.
    for (int i = 0; i < b_.Facts.Count(); ++i)
      if (i >= m_.Facts.Count() || b_.Facts.ChangedInBase(i)) r_.Key("fact").Text(b_.Facts.Name(i)).Text(b_.Facts.Value(i)).End();
    for (size_t mi = 0; mi < b_.Modes().size(); ++mi) {
      const KnowledgeClass& m = *b_.Modes()[mi];
      // Set once the view record of this mode is out, so that it comes a single time, before the
      // first count or clock, and not at all for a mode without either.
      bool viewed = false;
      for (size_t i = 0; i < m.PatternCount(); ++i) {
        const PatternClass& p = *m.PatternAt(i);
        const int32_t hits = b_.HitCount(p);
        const double clock = b_.LastVolition(p);
        // Zero is what a pattern without a record is left at, so nothing is written for it. If
        // pattern 3 of the five in mode 2 was hit twice and has no clock, the mode yields "view 2
        // NAME 5" and "hits 2 3 2".
        if (hits == 0 && clock == 0) continue;
        if (!viewed) r_.Key("view").Number(static_cast<long long>(mi)).Text(m.ModeName).Number(static_cast<long long>(m.PatternCount())).End();
        viewed = true;
        if (hits != 0) r_.Key("hits").Number(static_cast<long long>(mi)).Number(static_cast<long long>(i)).Number(hits).End();
        if (clock != 0) r_.Key("clock").Number(static_cast<long long>(mi)).Number(static_cast<long long>(i)).Days(clock).End();
      }
    }
    for (size_t pi = 0; pi < b_.Procs().size(); ++pi) {
      const ProcClass& p = *b_.Procs()[pi];
      // Each registered procedure with a current step is recorded, not just the active one. The
      // name goes along so that SummaryOf can find the active procedure's step without relying on
      // positions.
      const std::string& step = b_.CurrentStepOf(p);
      if (!step.empty()) r_.Key("step").Number(static_cast<long long>(pi)).Text(p.ProcName).Text(step).End();
    }
    for (const ProcCall& call : b_.CallStack) r_.Key("call").Text(call.Proc).Text(call.Step).End();
    // The three lists are written entry by entry as they stand, and SetTexts adds them back in
    // that order.
    for (const auto& e : b_.InputStack.Entries()) r_.Key("input").Text(e.Text).End();
    for (const auto& e : b_.OutputStack.Entries()) r_.Key("output").Text(e.Text).End();
    for (const auto& e : b_.OutputList.Entries()) r_.Key("queued").Text(e.Text).End();
  }

  // The first object gets 0, the next 1, and so on; numbering an object again changes nothing. The
  // call has to come at the moment the object's record is written, before its parts, because
  // Builder appends to Numbered in record order and the two counts must agree.
  void Number(const ModelObject* own) { numbers_.emplace(own, numbers_.size()); }

  // Gives "-" in three cases: the object copies nothing, there is no path map because the
  // enclosing object has no usable origin, or the origin is not a part of the object the map was
  // built from. The reader then builds the part without linking it to the model.
  std::string OriginPath(const ModelObject* own, const std::unordered_map<const ModelObject*, std::string>* paths) {
    const ModelObject* o = Origin(own);
    if (!o || !paths) return "-";
    auto it = paths->find(o);
    return it == paths->end() ? "-" : it->second;
  }

  // The task records follow their response directly, and the last field of the response tells how
  // many there are. The reader has no other sign of where the tasks end.
  template <class List>
  void Responses(const List& list, const std::unordered_map<const ModelObject*, std::string>* paths) {
    for (const auto& r : list) {
      Number(r.get());
      r_.Key("response")
          .Text(OriginPath(r.get(), paths))
          .Text(r->Name)
          .Number(r->ResponseType)
          .Text(r->OutText)
          .Text(r->TheName)
          .Text(r->TheValue)
          .Number(static_cast<long long>(r->Tasks.size()))
          .End();
      for (const auto& t : r->Tasks) {
        Number(t.get());
        r_.Key("task")
            .Text(OriginPath(t.get(), paths))
            .Text(t->Name)
            .Number(t->ResponseType)
            .Text(t->OutText)
            .Text(t->TheName)
            .Text(t->TheValue)
            .End();
      }
    }
  }

  // Serves patterns and step patterns alike; the count of the list stands in the record of the
  // owner, written before this call.
  template <class List>
  void Fragments(const List& list, const std::unordered_map<const ModelObject*, std::string>* paths) {
    for (const auto& f : list) {
      Number(f.get());
      r_.Key("fragment")
          .Text(OriginPath(f.get(), paths))
          .Text(f->Name)
          .Number(f->Relation)
          .Number(f->Bonus)
          .Number(f->Penalty)
          .Text(f->WordFrag)
          .Text(f->TheName)
          .Text(f->TheValue)
          .End();
    }
  }

  // A pattern of an own mode whose origin (if any) is origin_mode.
  void Pattern(const PatternClass& p, const std::unordered_map<const ModelObject*, size_t>* origin_index) {
    // The pattern takes its number before its parts do. Its own origin is written as a position in
    // the origin mode, while its parts name theirs by paths inside the origin pattern, so the
    // parts can only be linked once the pattern's position is known.
    Number(&p);
    const ModelObject* origin = Origin(&p);
    // Stays empty unless the origin is found in the origin mode. Then the position is "-", and
    // OriginPath writes "-" for the parts too, since a path means nothing without the pattern it
    // starts from.
    std::optional<std::unordered_map<const ModelObject*, std::string>> paths;
    std::string where = "-";
    if (origin && origin_index) {
      auto it = origin_index->find(origin);
      if (it != origin_index->end()) {
        where = std::to_string(it->second);
        paths = PathsOf(*static_cast<const PatternClass*>(origin));
      }
    }
    const auto* path_map = paths ? &*paths : nullptr;
    r_.Key("pattern")
        .Text(where)
        .Text(p.Name)
        .Number(p.OrderBonus)
        .Number(p.OrderPenalty)
        .Flag(p.HasVolition)
        .Days(p.VolitionWhen())
        .Flag(p.HasInitialize)
        .Flag(p.HasFinalize)
        .Number(static_cast<long long>(p.Fragments.size()))
        .Number(static_cast<long long>(p.Responses.size()))
        .Number(static_cast<long long>(p.Thresholds().size()))
        .Number(static_cast<long long>(p.StateResponses().size()))
        .End();
    // The order of the parts is the one Builder::Pattern reads: fragments, responses, thresholds
    // with their responses, state responses with theirs. Their counts are already in the pattern
    // record.
    Fragments(p.Fragments, path_map);
    Responses(p.Responses, path_map);
    for (const auto& t : p.Thresholds()) {
      Number(t.get());
      r_.Key("threshold")
          .Text(OriginPath(t.get(), path_map))
          .Text(t->Name)
          .Number(t->HitFrom)
          .Number(t->HitTo)
          .Number(static_cast<long long>(t->Responses.size()))
          .End();
      // The nested responses use the map of the whole pattern, which holds paths such as "H0R1" in
      // full.
      Responses(t->Responses, path_map);
    }
    for (const auto& s : p.StateResponses()) {
      Number(s.get());
      r_.Key("stateresponse")
          .Text(OriginPath(s.get(), path_map))
          .Text(s->Name)
          .Text(s->StateName)
          .Number(static_cast<long long>(s->Responses.size()))
          .End();
      Responses(s->Responses, path_map);
    }
  }

  // Writes the modes, then the procedures, then the collections, each in the order of the brain's
  // Owned lists. The reader appends to the same lists in the same order, which is what makes a
  // reference such as "o0" in a registry mean the same object on both sides.
  void OwnObjects() {
    const auto model_modes = IndexOf(m_.Owned.Modes);
    for (const auto& mode : b_.Owned.Modes) {
      Number(mode.get());
      const auto* origin = static_cast<const KnowledgeClass*>(Origin(mode.get()));
      std::string where = "-";
      // The position is that in the model's Owned list, not in its registry. at throws for an
      // object that is not there, so the origin of an own mode has to be a mode the model owns.
      if (origin) where = std::to_string(model_modes.at(origin));
      // A mode with a Base holds just the patterns added to it, and the base's patterns need no
      // records. A mode without one lists its patterns in full, the borrowed ones included.
      const bool over = mode->Base != nullptr;
      r_.Key("own-mode")
          .Text(where)
          .Text(over ? "over" : "whole")
          .Text(mode->Name)
          .Text(mode->ModeName)
          .Flag(mode->HasVolition)
          .Number(static_cast<long long>(mode->Patterns.size()))
          .End();
      std::optional<std::unordered_map<const ModelObject*, size_t>> origin_index;
      if (origin) origin_index = IndexOf(origin->Patterns);
      for (const auto& p : mode->Patterns) {
        if (!p.owned()) {
          // A pattern still shared with the model is written as its position alone and gets no
          // number, because it is no object of the conversation. If the second of three patterns
          // was copied and edited, the records are slot 0, a pattern with origin 1, and slot 2. A
          // borrowed pattern requires an origin that contains it.
          r_.Key("slot").Number(static_cast<long long>(origin_index->at(p.get()))).End();
          continue;
        }
        Pattern(*p, origin_index ? &*origin_index : nullptr);
      }
    }
    const auto model_procs = IndexOf(m_.Owned.Procs);
    for (const auto& proc : b_.Owned.Procs) {
      Number(proc.get());
      const auto* origin = static_cast<const ProcClass*>(Origin(proc.get()));
      std::optional<std::unordered_map<const ModelObject*, std::string>> paths;
      // A procedure copy has no borrowed parts, so there are no slots: its steps and all that
      // hangs below them are written out, with paths into the origin where they were copied.
      if (origin) paths = PathsOf(*origin);
      const auto* path_map = paths ? &*paths : nullptr;
      r_.Key("own-proc")
          .Text(origin ? std::to_string(model_procs.at(origin)) : std::string("-"))
          .Text(proc->Name)
          .Text(proc->ProcName)
          .Text(proc->StartStep)
          .Number(static_cast<long long>(proc->Steps.size()))
          .Number(proc->StepNames.Count())
          .End();
      for (int i = 0; i < proc->StepNames.Count(); ++i) {
        // Entries and steps are counted apart, since an entry may belong to no step. The entry's
        // object is looked up among this procedure's steps; with two steps, an entry of the second
        // gives 1, and one without a step here stays at -1.
        long long step = -1;
        for (size_t s = 0; s < proc->Steps.size(); ++s)
          if (proc->Steps[s].get() == proc->StepNames.At(i).Object) step = static_cast<long long>(s);
        r_.Key("stepname").Text(proc->StepNames[i]).Number(step).End();
      }
      for (const auto& step : proc->Steps) {
        Number(step.get());
        r_.Key("step")
            .Text(OriginPath(step.get(), path_map))
            .Text(step->Name)
            .Text(step->StepName)
            .Text(step->Prompt)
            .Number(static_cast<long long>(step->StepPatterns.size()))
            .End();
        for (const auto& sp : step->StepPatterns) {
          Number(sp.get());
          r_.Key("steppattern")
              .Text(OriginPath(sp.get(), path_map))
              .Text(sp->Name)
              .Number(static_cast<long long>(sp->Fragments.size()))
              .Number(static_cast<long long>(sp->Responses.size()))
              .End();
          // Fragments come before responses here too, and both use the path map of the whole
          // procedure, so a fragment's path begins with its step, as in "S1P0F2".
          Fragments(sp->Fragments, path_map);
          Responses(sp->Responses, path_map);
        }
      }
    }
    const auto model_collections = IndexOf(m_.Owned.Collections);
    for (const auto& c : b_.Owned.Collections) {
      Number(c.get());
      const ModelObject* origin = Origin(c.get());
      r_.Key("own-collection")
          .Text(origin ? std::to_string(model_collections.at(origin)) : std::string("-"))
          .Text(c->Name)
          .Text(c->CollectionName)
          .Flag(c->Members.Sorted())
          .Number(c->Members.Count())
          .End();
      // The members are written as plain texts in the order they stand, with their count in the
      // record above.
      for (const auto& e : c->Members.Entries()) r_.Key("member").Text(e.Text).End();
    }
  }

  // A registry of the conversation's, written when it is not the model's.
  template <class T>
  void Registry(const char* key, const velmor::Registry<T>& mine, const velmor::Registry<T>& model,
                const std::vector<std::unique_ptr<T>>& model_owned, const std::vector<std::unique_ptr<T>>& own) {
    // Two registries are the same when they hold the same objects under the same names in the same
    // order. Then no record is written, and the reader leaves the registry of the fresh brain as
    // it is. One difference is enough to write the registry in full.
    bool same = mine.size() == model.size();
    for (size_t i = 0; same && i < mine.size(); ++i) same = mine[i] == model[i] && mine.NameAt(i) == model.NameAt(i);
    if (same) return;
    const auto model_index = IndexOf(model_owned);
    const auto own_index = IndexOf(own);
    r_.Key(key).Number(static_cast<long long>(mine.size())).End();
    for (size_t i = 0; i < mine.size(); ++i) {
      // The model's list is searched first; an object not found there must be one of the
      // conversation's own, or at throws. So an entry reads "m3" for the fourth object the model
      // owns and "o0" for the first own one.
      auto mi = model_index.find(mine[i]);
      const std::string ref =
          mi != model_index.end() ? "m" + std::to_string(mi->second) : "o" + std::to_string(own_index.at(mine[i]));
      r_.Key("entry").Text(mine.NameAt(i)).Text(ref).End();
    }
  }

  // The reader looks for these three keys once each and in this order. Registries written in
  // another order would be left unread, and the read would fail on them.
  void Registries() {
    Registry("modes", b_.Modes(), m_.Modes, m_.Owned.Modes, b_.Owned.Modes);
    Registry("procs", b_.Procs(), m_.Procs, m_.Owned.Procs, b_.Owned.Procs);
    Registry("collections", b_.Collections(), m_.Collections, m_.Owned.Collections, b_.Owned.Collections);
  }

  // A missing object and an object without a number both give "-". Numbers exist once OwnObjects
  // has run, so an earlier call would find none.
  std::string Ref(const ModelObject* own) const {
    if (!own) return "-";
    auto it = numbers_.find(own);
    return it == numbers_.end() ? "-" : "#" + std::to_string(it->second);
  }

  void Names() {
    // The removed positions are sorted so that the text does not depend on the order in which the
    // registry hands them out. They count in the model's part of the registry.
    std::vector<int> removed(b_.NameRegistry.RemovedBase().begin(), b_.NameRegistry.RemovedBase().end());
    std::sort(removed.begin(), removed.end());
    for (int i : removed) r_.Key("unname").Number(i).End();
    for (const auto& e : b_.NameRegistry.Own().Entries()) r_.Key("name").Text(e.Text).Text(Ref(e.Object)).End();
    // Both Do lists are written the same way: first the model's entries that were taken out, by
    // position, then the conversation's own entries as numbers of patterns written before.
    auto list = [&](const char* undo, const char* key, const DoList& l) {
      std::vector<size_t> out(l.RemovedBase().begin(), l.RemovedBase().end());
      std::sort(out.begin(), out.end());
      for (size_t i : out) r_.Key(undo).Number(static_cast<long long>(i)).End();
      for (const PatternClass* p : l.Own()) r_.Key(key).Text(Ref(p)).End();
    };
    list("undo-before", "do-before", b_.DoBeforePatterns);
    list("undo-after", "do-after", b_.DoAfterPatterns);
  }

  // The member caches still valid: an input stamped with the same clock
  // time as the last one reads them (two cycles at one time share a stamp).
  void Caches() {
    const auto model_collections = IndexOf(m_.Owned.Collections);
    std::vector<std::pair<std::string, const MemberCache*>> caches;
    for (const auto& [c, cache] : b_.MemberCaches) {
      // The two halves of a cache carry their own stamps, so one can be valid without the other. A
      // cache is written when at least one stamp equals the time of the last input.
      const bool matched = cache.MatchTime == b_.LastInput, subbed = cache.SubTime == b_.LastInput;
      if (!matched && !subbed) continue;
      auto mi = model_collections.find(c);
      const std::string ref = mi != model_collections.end() ? "m" + std::to_string(mi->second) : Ref(c);
      // A collection that is neither the model's nor numbered by OwnObjects cannot be named in the
      // record, so its cache is left out.
      if (ref == "-") continue;
      caches.emplace_back(ref, &cache);
    }
    // Sorted by reference to give the same text for the same caches, whatever order the map is
    // walked in. The order is that of text, so "m10" comes before "m2"; the reader does not depend
    // on it.
    std::sort(caches.begin(), caches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [ref, cache] : caches)
      r_.Key("cache")
          .Text(ref)
          .Flag(cache->MatchTime == b_.LastInput)
          .Text(cache->Match)
          .Flag(cache->SubTime == b_.LastInput)
          .Text(cache->Sub)
          .End();
  }

  const BrainClass& b_;
  const BrainModel& m_;
  Records r_;
  // The number of each own object, in the order of the records; a reference "#4" is the object
  // numbered 4 here.
  std::unordered_map<const ModelObject*, size_t> numbers_;
};

// ---- Reading ----------------------------------------------------------------

// The records of a text, read one after another; any record that does not
// read (a wrong count, a field that is no number) fails the whole read.
class Cursor {
 public:
  // The fields are views into the snapshot text, which must outlive the cursor. A line must have
  // at least its key, because Key and Take read element 0 without asking.
  explicit Cursor(std::vector<std::vector<std::string_view>> lines) : lines_(std::move(lines)) {}

  bool AtEnd() const { return at_ >= lines_.size(); }
  // At the end the key is empty and matches no keyword, so the loops that compare keys stop there
  // without a test of their own.
  std::string_view Key() const { return AtEnd() ? std::string_view() : lines_[at_][0]; }
  // The next record, which must be keyword with fields fields; nullptr and
  // failed otherwise.
  const std::vector<std::string_view>* Take(std::string_view keyword, size_t fields) {
    // Element 0 is the keyword, hence one more element than fields, and hence the field numbers
    // given to Text, Number, Flag and Days start at 1. On a mismatch the cursor stays where it is.
    if (AtEnd() || lines_[at_][0] != keyword || lines_[at_].size() != fields + 1) {
      failed_ = true;
      return nullptr;
    }
    return &lines_[at_++];
  }
  // Nothing clears a failure once it is set, so a caller can read a whole record and ask once
  // afterwards.
  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }

  // A field that does not read yields an empty text and marks the failure. Number, Flag and Days
  // do likewise with zero or false, so callers must not act on a value before they have asked
  // Failed.
  std::string Text(const std::vector<std::string_view>& f, size_t i) {
    auto t = RecordText(f[i]);
    if (!t) failed_ = true;
    return t ? *t : std::string();
  }
  template <class Int>
  Int Number(const std::vector<std::string_view>& f, size_t i) {
    auto n = RecordInt<Int>(f[i]);
    if (!n) failed_ = true;
    return n ? *n : Int{};
  }
  bool Flag(const std::vector<std::string_view>& f, size_t i) {
    auto b = RecordFlag(f[i]);
    if (!b) failed_ = true;
    return b.value_or(false);
  }
  double Days(const std::vector<std::string_view>& f, size_t i) {
    auto d = RecordDays(f[i]);
    if (!d) failed_ = true;
    return d.value_or(0);
  }

 private:
  std::vector<std::vector<std::string_view>> lines_;
  size_t at_ = 0;
  bool failed_ = false;
};

// What a record holds, read and checked before the conversation is touched.
struct Parsed {
  std::string Identity, Script;
  std::string MyName;
  // Positions as the writer had them, with -1 for none. ApplyState checks them against the lists
  // they count in, once those lists are complete.
  int32_t CurrentMode = -1, CurrentState = -1, CurrentProc = -1;
  bool HasVolition = false, Awake = false;
  double LastInput = 0;
  // Used for a move to another version of the script, where the mode and procedure are found by
  // name instead of by the positions above.
  bool InMode = false, InProc = false;
  std::string Mode, Proc;
  // In the order of the last record: LastPat, LastSPat, LastFrag, LastResp, LastTask, LastKnow.
  // ApplyState and SummaryOf both depend on this order.
  std::string Last[6];
  // Decides which fields count: true means Seed and Draws, false means RandomState.
  bool RandomKnown = true;
  uint64_t Seed = 0, Draws = 0;
  std::string RandomState;
  uint64_t AuthoredObjects = 0, AuthoredBytes = 0;
  bool AuthoringShown = false;
  std::vector<std::string> States;
  std::vector<std::pair<std::string, std::string>> Facts;
  struct View {
    std::string Name;
    size_t Patterns = 0;
  };
  // By the mode's position in the registry. SummaryOf needs the name and the pattern count to
  // offer the hits to another version; a read over the same model does without them.
  std::map<size_t, View> Views;
  struct PatternState {
    size_t Mode, Pattern;
    int32_t Hits;
    double Clock;
  };
  // Both lists share one element type: an entry of Hits leaves Clock at 0, and an entry of Clocks
  // leaves Hits at 0.
  std::vector<PatternState> Hits, Clocks;
  struct Step {
    size_t Proc;
    std::string Name, Step;
  };
  std::vector<Step> Steps;
  std::vector<ProcCall> Calls;
  std::vector<std::string> Inputs, Outputs, Queued;
  bool ChangedModel = false;  // it held own objects or registries
  struct Cache {
    // Not owned: it belongs to the model or to the collections the brain itself owns.
    const DataCollectionClass* Collection;
    bool Matched;
    std::string Match;
    bool Subbed;
    std::string Sub;
  };
  std::vector<Cache> Caches;
};

// Builds the conversation's own objects from their records, in the order
// the writer wrote them, numbering each as the writer did, and notes each
// copy with the model's object it copies.
class Builder {
 public:
  Builder(Cursor& c, BrainClass& b) : c_(c), b_(b), m_(*b.Model) {}

  // Plain pointers in record order; the objects belong to the lists they are put in. An object is
  // entered before its parts are read, which mirrors the calls of Number in the writer and makes
  // "#n" the element n.
  std::vector<ModelObject*> Numbered;

  // Links a copy and its origin in both directions: Copies leads from the model's object to the
  // conversation's, CopyOrigins back again. The source file and line are not in the record, so
  // they come from the origin. An object without an origin is new and gets neither link nor
  // location.
  void Note(const ModelObject* origin, ModelObject* own) {
    if (!origin) return;
    own->SourceFile = origin->SourceFile;
    own->SourceLine = origin->SourceLine;
    b_.Copies[origin] = own;
    b_.CopyOrigins[own] = origin;
  }

  // "-" and a missing map mean a part without an origin, which is no error. A path that the origin
  // does not have fails the read, since the record then does not fit the model.
  const ModelObject* Part(const std::unordered_map<std::string, const ModelObject*>* parts, std::string_view path) {
    if (path == "-" || !parts) return nullptr;
    auto it = parts->find(std::string(path));
    if (it == parts->end()) {
      c_.Fail();
      return nullptr;
    }
    return it->second;
  }

  // Owner may be a pattern, a threshold, a state response or a step pattern; it is stored as a
  // plain pointer in each response. The count comes from the owner's record. If it is larger than
  // the number of records that follow, Take meets another key and the read fails.
  template <class Owner, class List>
  void Responses(Owner* owner, List& list, size_t count, const std::unordered_map<std::string, const ModelObject*>* parts) {
    for (size_t i = 0; i < count && !c_.Failed(); ++i) {
      const auto* f = c_.Take("response", 7);
      if (!f) return;
      auto r = std::make_unique<ResponseClass>();
      Numbered.push_back(r.get());
      Note(Part(parts, (*f)[1]), r.get());
      r->Name = c_.Text(*f, 2);
      r->ResponseType = c_.Number<uint8_t>(*f, 3);
      r->OutText = c_.Text(*f, 4);
      r->TheName = c_.Text(*f, 5);
      r->TheValue = c_.Text(*f, 6);
      r->Owner = owner;
      const size_t tasks = c_.Number<size_t>(*f, 7);
      for (size_t t = 0; t < tasks && !c_.Failed(); ++t) {
        const auto* g = c_.Take("task", 6);
        if (!g) return;
        auto task = std::make_unique<TaskClass>();
        Numbered.push_back(task.get());
        Note(Part(parts, (*g)[1]), task.get());
        task->Name = c_.Text(*g, 2);
        task->ResponseType = c_.Number<uint8_t>(*g, 3);
        task->OutText = c_.Text(*g, 4);
        task->TheName = c_.Text(*g, 5);
        task->TheValue = c_.Text(*g, 6);
        // The pointer stays good when the response is moved into the list below, because moving a
        // unique_ptr does not move the object it holds.
        task->Owner = r.get();
        r->Tasks.push_back(std::move(task));
      }
      list.push_back(std::move(r));
    }
  }

  template <class Owner>
  void Fragments(Owner* owner, size_t count, const std::unordered_map<std::string, const ModelObject*>* parts) {
    for (size_t i = 0; i < count && !c_.Failed(); ++i) {
      const auto* f = c_.Take("fragment", 8);
      if (!f) return;
      auto frag = std::make_unique<WordFragmentClass>();
      Numbered.push_back(frag.get());
      Note(Part(parts, (*f)[1]), frag.get());
      frag->Name = c_.Text(*f, 2);
      frag->Relation = c_.Number<uint8_t>(*f, 3);
      frag->Bonus = c_.Number<int32_t>(*f, 4);
      frag->Penalty = c_.Number<int32_t>(*f, 5);
      frag->WordFrag = c_.Text(*f, 6);
      frag->TheName = c_.Text(*f, 7);
      frag->TheValue = c_.Text(*f, 8);
      frag->Owner = owner;
      owner->Fragments.push_back(std::move(frag));
    }
  }

  std::unique_ptr<PatternClass> Pattern(KnowledgeClass* mode, const KnowledgeClass* origin_mode) {
    const auto* f = c_.Take("pattern", 12);
    if (!f) return nullptr;
    auto p = std::make_unique<PatternClass>();
    Numbered.push_back(p.get());
    const PatternClass* origin = nullptr;
    if ((*f)[1] != "-") {
      const size_t j = c_.Number<size_t>(*f, 1);
      // A pattern can name an origin only when its mode has one to look in, and the position must
      // lie within that mode's patterns.
      if (!origin_mode || j >= origin_mode->Patterns.size()) {
        c_.Fail();
        return nullptr;
      }
      origin = origin_mode->Patterns[j].get();
    }
    // The pattern is linked before its parts are read, and the parts then look up their origins by
    // path in the map built from the same origin.
    Note(origin, p.get());
    std::optional<std::unordered_map<std::string, const ModelObject*>> parts;
    if (origin) parts = PartsOf(*origin);
    const auto* part_map = parts ? &*parts : nullptr;
    p->Name = c_.Text(*f, 2);
    p->OrderBonus = c_.Number<int32_t>(*f, 3);
    p->OrderPenalty = c_.Number<int32_t>(*f, 4);
    p->HasVolition = c_.Flag(*f, 5);
    p->SetVolitionWhen(c_.Days(*f, 6));
    p->HasInitialize = c_.Flag(*f, 7);
    p->HasFinalize = c_.Flag(*f, 8);
    p->Owner = mode;
    // The counts are read up front, and the parts are then taken in the order Writer::Pattern
    // wrote them. Reading them in another order would meet the wrong key and would also shift the
    // numbers that later references use.
    const size_t fragments = c_.Number<size_t>(*f, 9), responses = c_.Number<size_t>(*f, 10),
                 thresholds = c_.Number<size_t>(*f, 11), states = c_.Number<size_t>(*f, 12);
    Fragments(p.get(), fragments, part_map);
    Responses(p.get(), p->Responses, responses, part_map);
    for (size_t i = 0; i < thresholds && !c_.Failed(); ++i) {
      const auto* g = c_.Take("threshold", 5);
      if (!g) break;
      auto t = std::make_unique<ThresholdClass>();
      Numbered.push_back(t.get());
      Note(Part(part_map, (*g)[1]), t.get());
      t->Name = c_.Text(*g, 2);
      t->HitFrom = c_.Number<int32_t>(*g, 3);
      t->HitTo = c_.Number<int32_t>(*g, 4);
      t->Owner = p.get();
      // The responses of a threshold come before the next threshold record, so they are read here
      // and not after the loop.
      Responses(t.get(), t->Responses, c_.Number<size_t>(*g, 5), part_map);
      p->ThresholdList().push_back(std::move(t));
    }
    for (size_t i = 0; i < states && !c_.Failed(); ++i) {
      const auto* g = c_.Take("stateresponse", 4);
      if (!g) break;
      auto s = std::make_unique<StateClass>();
      Numbered.push_back(s.get());
      Note(Part(part_map, (*g)[1]), s.get());
      s->Name = c_.Text(*g, 2);
      s->StateName = c_.Text(*g, 3);
      s->Owner = p.get();
      Responses(s.get(), s->Responses, c_.Number<size_t>(*g, 4), part_map);
      p->StateResponseList().push_back(std::move(s));
    }
    // The parts of the model's pattern that the copy no longer holds are
    // gone for this conversation.
    if (origin)
      for (const auto& [path, part] : *parts)
        if (!b_.Copies.count(part)) b_.Copies[part] = nullptr;
    return p;
  }

  // Returns null both for "-", which is allowed, and for a position outside the list, which also
  // fails the read. A caller that has to tell the two apart asks the cursor.
  template <class T>
  const T* ModelObjectAt(const std::vector<std::unique_ptr<T>>& list, std::string_view field) {
    if (field == "-") return nullptr;
    auto i = RecordInt<size_t>(field);
    if (!i || *i >= list.size()) {
      c_.Fail();
      return nullptr;
    }
    return list[*i].get();
  }

  void Mode(const std::vector<std::string_view>& f) {
    auto mode = std::make_unique<KnowledgeClass>();
    Numbered.push_back(mode.get());
    const KnowledgeClass* origin = ModelObjectAt(m_.Owned.Modes, f[1]);
    Note(origin, mode.get());
    const bool over = f[2] == "over";
    if (!over && f[2] != "whole") c_.Fail();
    // An "over" mode shows the patterns of its base, so it cannot do without an origin. Fail does
    // not leave the method; it stops the loops below and the caller's.
    if (over && !origin) c_.Fail();
    mode->Name = c_.Text(f, 3);
    mode->ModeName = c_.Text(f, 4);
    mode->HasVolition = c_.Flag(f, 5);
    mode->Owner = &b_;
    // The base stays the model's object; the conversation's mode points at it and does not own it.
    if (over) mode->Base = const_cast<KnowledgeClass*>(origin);
    const size_t count = c_.Number<size_t>(f, 6);
    // Filled by slots and by copies. If the origin has three patterns and the records hold slot 0
    // and a copy of 1, the third is not in the set and is marked as gone below.
    std::unordered_set<const PatternClass*> held;  // the origin's patterns borrowed or copied
    for (size_t i = 0; i < count && !c_.Failed(); ++i) {
      if (c_.Key() == "slot") {
        const auto* g = c_.Take("slot", 1);
        const size_t j = g ? c_.Number<size_t>(*g, 1) : 0;
        // Slots belong to whole modes with an origin: an "over" mode gets the base's patterns
        // through Base and would hold them twice.
        if (over || !origin || j >= origin->Patterns.size()) {
          c_.Fail();
          break;
        }
        PatternClass* borrowed = origin->Patterns[j].get();
        held.insert(borrowed);
        // Borrowed keeps the model as the owner; the mode's list refers to the pattern without
        // taking it over.
        mode->Patterns.push_back(MaybeOwned<PatternClass>::Borrowed(borrowed));
        continue;
      }
      // Passing no origin mode for an "over" mode makes Pattern fail on a record that names an
      // origin, since what such a mode holds are additions.
      std::unique_ptr<PatternClass> p = Pattern(mode.get(), over ? nullptr : origin);
      if (!p) break;
      if (const ModelObject* o = Origin(p.get())) held.insert(static_cast<const PatternClass*>(o));
      mode->Patterns.push_back(std::move(p));
    }
    // The patterns of the model's mode that a whole mode holds no more are
    // gone for this conversation.
    if (!over && origin)
      for (const auto& p : origin->Patterns)
        if (!held.count(p.get())) b_.Copies[p.get()] = nullptr;
    b_.Owned.Modes.push_back(std::move(mode));
  }

  void Proc(const std::vector<std::string_view>& f) {
    auto proc = std::make_unique<ProcClass>();
    Numbered.push_back(proc.get());
    const ProcClass* origin = ModelObjectAt(m_.Owned.Procs, f[1]);
    Note(origin, proc.get());
    std::optional<std::unordered_map<std::string, const ModelObject*>> parts;
    if (origin) parts = PartsOf(*origin);
    const auto* part_map = parts ? &*parts : nullptr;
    proc->Name = c_.Text(f, 2);
    proc->ProcName = c_.Text(f, 3);
    proc->StartStep = c_.Text(f, 4);
    proc->Owner = &b_;
    const size_t steps = c_.Number<size_t>(f, 5);
    const size_t names = c_.Number<size_t>(f, 6);
    // The names come before the steps in the record, so their objects do not exist yet. Name and
    // position are kept here and joined after the steps are built.
    std::vector<std::pair<std::string, long long>> step_names;
    for (size_t i = 0; i < names && !c_.Failed(); ++i) {
      const auto* g = c_.Take("stepname", 2);
      if (!g) break;
      step_names.emplace_back(c_.Text(*g, 1), c_.Number<long long>(*g, 2));
    }
    for (size_t s = 0; s < steps && !c_.Failed(); ++s) {
      const auto* g = c_.Take("step", 5);
      if (!g) break;
      auto step = std::make_unique<StepClass>();
      Numbered.push_back(step.get());
      Note(Part(part_map, (*g)[1]), step.get());
      step->Name = c_.Text(*g, 2);
      step->StepName = c_.Text(*g, 3);
      step->Prompt = c_.Text(*g, 4);
      step->Owner = proc.get();
      const size_t patterns = c_.Number<size_t>(*g, 5);
      for (size_t k = 0; k < patterns && !c_.Failed(); ++k) {
        const auto* h = c_.Take("steppattern", 4);
        if (!h) break;
        auto sp = std::make_unique<StepPatternClass>();
        Numbered.push_back(sp.get());
        Note(Part(part_map, (*h)[1]), sp.get());
        sp->Name = c_.Text(*h, 2);
        sp->Owner = step.get();
        const size_t fragments = c_.Number<size_t>(*h, 3), responses = c_.Number<size_t>(*h, 4);
        Fragments(sp.get(), fragments, part_map);
        Responses(sp.get(), sp->Responses, responses, part_map);
        step->StepPatterns.push_back(std::move(sp));
      }
      proc->Steps.push_back(std::move(step));
    }
    for (const auto& [name, index] : step_names) {
      // With two steps, 0 and 1 give the step at that place, a negative position gives an entry
      // without a step, and 2 or more fails the read.
      if (index >= static_cast<long long>(proc->Steps.size())) c_.Fail();
      proc->StepNames.Add(name, index >= 0 && index < static_cast<long long>(proc->Steps.size())
                                    ? proc->Steps[static_cast<size_t>(index)].get()
                                    : nullptr);
    }
    // As for patterns, a part of the origin that Note has not linked to a copy by now is entered
    // as null. That is why this has to wait until the steps with their parts have been read.
    if (origin)
      for (const auto& [path, part] : *parts)
        if (!b_.Copies.count(part)) b_.Copies[part] = nullptr;
    b_.Owned.Procs.push_back(std::move(proc));
  }

  void Collection(const std::vector<std::string_view>& f) {
    auto c = std::make_unique<DataCollectionClass>();
    Numbered.push_back(c.get());
    Note(ModelObjectAt(m_.Owned.Collections, f[1]), c.get());
    c->Name = c_.Text(f, 2);
    c->CollectionName = c_.Text(f, 3);
    const bool sorted = c_.Flag(f, 4);
    const size_t members = c_.Number<size_t>(f, 5);
    c->Owner = &b_;
    // Sorting is off while the members are added, so they stand in the order of the record; the
    // recorded setting is put back afterwards.
    c->Members.SetSorted(false);
    for (size_t i = 0; i < members && !c_.Failed(); ++i) {
      const auto* g = c_.Take("member", 1);
      if (!g) break;
      c->Members.Add(c_.Text(*g, 1));
    }
    // Saved in its sorted order, which sorting again keeps.
    c->Members.SetSorted(sorted);
    b_.Owned.Collections.push_back(std::move(c));
  }

  // Finds what Note entered, so it answers for objects built so far; a new object without an
  // origin gives null.
  const ModelObject* Origin(const ModelObject* own) const {
    auto it = b_.CopyOrigins.find(own);
    return it == b_.CopyOrigins.end() ? nullptr : it->second;
  }

 private:
  Cursor& c_;
  BrainClass& b_;
  const BrainModel& m_;
};

// The state records, up to the first record of the model changes.
void ReadState(Cursor& c, Parsed& p) {
  // The first records are required and come in fixed order. A missing one marks the failure but
  // does not end the method, so the caller must ask Failed before it uses what was read.
  if (const auto* f = c.Take("model", 2)) {
    p.Identity = c.Text(*f, 1);
    p.Script = c.Text(*f, 2);
  }
  if (const auto* f = c.Take("brain", 7)) {
    p.MyName = c.Text(*f, 1);
    p.CurrentMode = c.Number<int32_t>(*f, 2);
    p.CurrentState = c.Number<int32_t>(*f, 3);
    p.CurrentProc = c.Number<int32_t>(*f, 4);
    p.HasVolition = c.Flag(*f, 5);
    p.LastInput = c.Days(*f, 6);
    p.Awake = c.Flag(*f, 7);
  }
  if (const auto* f = c.Take("where", 4)) {
    p.InMode = c.Flag(*f, 1);
    p.Mode = c.Text(*f, 2);
    p.InProc = c.Flag(*f, 3);
    p.Proc = c.Text(*f, 4);
  }
  if (const auto* f = c.Take("last", 6))
    for (size_t i = 0; i < 6; ++i) p.Last[i] = c.Text(*f, i + 1);
  // One of the two forms stands here, and the key tells which. If it is neither, the attempt to
  // take a random record fails the read.
  if (c.Key() == "random-state") {
    if (const auto* f = c.Take("random-state", 1)) {
      p.RandomKnown = false;
      p.RandomState = c.Text(*f, 1);
    }
  } else if (const auto* f = c.Take("random", 2)) {
    p.Seed = RecordInt<uint64_t>(c.Text(*f, 1)).value_or(0);
    p.Draws = RecordInt<uint64_t>(c.Text(*f, 2)).value_or(0);
  }
  if (const auto* f = c.Take("authored", 3)) {
    p.AuthoredObjects = RecordInt<uint64_t>(c.Text(*f, 1)).value_or(0);
    p.AuthoredBytes = RecordInt<uint64_t>(c.Text(*f, 2)).value_or(0);
    p.AuthoringShown = c.Flag(*f, 3);
  }
  // From here on the records may be absent, repeated or mixed. Their order within one kind is
  // kept, which matters for states, facts, the call stack and the three text lists.
  while (!c.Failed() && !c.AtEnd()) {
    const std::string_view key = c.Key();
    if (key == "state") {
      if (const auto* f = c.Take("state", 1)) p.States.push_back(c.Text(*f, 1));
    } else if (key == "fact") {
      if (const auto* f = c.Take("fact", 2)) p.Facts.emplace_back(c.Text(*f, 1), c.Text(*f, 2));
    } else if (key == "view") {
      if (const auto* f = c.Take("view", 3)) p.Views[c.Number<size_t>(*f, 1)] = {c.Text(*f, 2), c.Number<size_t>(*f, 3)};
    } else if (key == "hits") {
      if (const auto* f = c.Take("hits", 3))
        p.Hits.push_back({c.Number<size_t>(*f, 1), c.Number<size_t>(*f, 2), c.Number<int32_t>(*f, 3), 0});
    } else if (key == "clock") {
      if (const auto* f = c.Take("clock", 3))
        p.Clocks.push_back({c.Number<size_t>(*f, 1), c.Number<size_t>(*f, 2), 0, c.Days(*f, 3)});
    } else if (key == "step") {
      if (const auto* f = c.Take("step", 3)) p.Steps.push_back({c.Number<size_t>(*f, 1), c.Text(*f, 2), c.Text(*f, 3)});
    } else if (key == "call") {
      if (const auto* f = c.Take("call", 2)) p.Calls.push_back({c.Text(*f, 1), c.Text(*f, 2)});
    } else if (key == "input" || key == "output" || key == "queued") {
      const std::string k(key);
      if (const auto* f = c.Take(k, 1))
        (k == "input" ? p.Inputs : k == "output" ? p.Outputs : p.Queued).push_back(c.Text(*f, 1));
    } else {
      // Not an error yet: the record is left in place for ReadChanges, which fails the read in
      // turn if it does not know the key.
      break;
    }
  }
}

// Replaces the content of the list instead of adding to it, so nothing a fresh brain may already
// hold there is left in front.
void SetTexts(NameList& list, const std::vector<std::string>& texts) {
  list.Clear();
  for (const std::string& t : texts) list.Add(t);
}

// The model changes, over the model the record was made for.
void ReadChanges(Cursor& c, BrainClass& b, Parsed& p) {
  // Works in three steps that build on one another: own objects, then registries that name them,
  // then records that refer to them by number. The changes go straight into the brain, while the
  // state records and the caches wait in p for ApplyState.
  const BrainModel& m = *b.Model;
  Builder build(c, b);
  while (!c.Failed() && !c.AtEnd()) {
    const std::string_view key = c.Key();
    if (key == "own-mode") {
      if (const auto* f = c.Take("own-mode", 6)) build.Mode(*f);
    } else if (key == "own-proc") {
      if (const auto* f = c.Take("own-proc", 6)) build.Proc(*f);
    } else if (key == "own-collection") {
      if (const auto* f = c.Take("own-collection", 5)) build.Collection(*f);
    } else {
      break;
    }
    p.ChangedModel = true;
  }
  // Registries of the conversation's own.
  auto registry = [&](const char* keyword, auto& target, const auto& model_owned, const auto& own_owned) {
    // No record of this kind means that the conversation's registry equals the model's, and the
    // target is left alone.
    if (c.Failed() || c.Key() != keyword) return false;
    const auto* f = c.Take(keyword, 1);
    if (!f) return false;
    const size_t n = c.Number<size_t>(*f, 1);
    // The record lists the registry in full, so the old entries go out first, and the new ones
    // then take the positions the writer counted by.
    target.RemoveIf([](const NameList::Entry&) { return true; });
    for (size_t i = 0; i < n && !c.Failed(); ++i) {
      const auto* e = c.Take("entry", 2);
      if (!e) break;
      const std::string name = c.Text(*e, 1);
      const std::string ref = c.Text(*e, 2);
      // The first character is the letter and the rest the position, so "m12" gives 12. An empty
      // reference is passed on whole, because substr(1) on it would throw; the test below rejects
      // it.
      auto index = RecordInt<size_t>(std::string_view(ref).substr(ref.empty() ? 0 : 1));
      if (ref.empty() || !index || (ref[0] == 'm' ? *index >= model_owned.size() : ref[0] != 'o' || *index >= own_owned.size())) {
        c.Fail();
        break;
      }
      target.Add(name, ref[0] == 'm' ? model_owned[*index].get() : own_owned[*index].get());
    }
    p.ChangedModel = true;
    return true;
  };
  // The own objects must have been built by now, since "o" references are looked up in the brain's
  // Owned lists.
  registry("modes", b.MutableModes(), m.Owned.Modes, b.Owned.Modes);
  registry("procs", b.MutableProcs(), m.Owned.Procs, b.Owned.Procs);
  registry("collections", b.MutableCollections(), m.Owned.Collections, b.Owned.Collections);
  // The model's modes and procedures that the conversation's registry no
  // longer names (nor a mode or procedure of its own copies) are gone.
  auto gone = [&](const auto& model_owned, const auto& registry_now) {
    for (const auto& o : model_owned) {
      // An object that already has an entry was copied or marked earlier, and that entry must not
      // be overwritten with null.
      if (b.Copies.count(o.get())) continue;
      if (registry_now.PositionOf(o.get()) < 0) b.Copies[o.get()] = nullptr;
    }
  };
  gone(m.Owned.Modes, b.Modes());
  gone(m.Owned.Procs, b.Procs());
  auto object = [&](std::string_view ref) -> ModelObject* {
    if (ref == "-") return nullptr;
    // "#0" is the first object built. "-" was handled above and gives null without failing; a
    // missing sign, a bad number or one past the last object fails the read.
    auto n = ref.size() > 1 && ref[0] == '#' ? RecordInt<size_t>(ref.substr(1)) : std::nullopt;
    if (!n || *n >= build.Numbered.size()) {
      c.Fail();
      return nullptr;
    }
    return build.Numbered[*n];
  };
  while (!c.Failed() && !c.AtEnd()) {
    const std::string_view key = c.Key();
    if (key == "unname") {
      const auto* f = c.Take("unname", 1);
      const int i = f ? c.Number<int>(*f, 1) : -1;
      // A record that could not be taken gives -1 and fails here as well. The position must lie in
      // the part of the registry that comes from the model.
      if (i < 0 || i >= b.NameRegistry.BaseCount()) c.Fail();
      else b.NameRegistry.Delete(i);
    } else if (key == "name") {
      if (const auto* f = c.Take("name", 2)) {
        const std::string name = c.Text(*f, 1);
        const std::string ref = c.Text(*f, 2);
        b.NameRegistry.Add(name, object(ref));
      }
    } else if (key == "undo-before" || key == "undo-after") {
      const bool before = key == "undo-before";
      const auto* f = c.Take(before ? "undo-before" : "undo-after", 1);
      DoList& list = before ? b.DoBeforePatterns : b.DoAfterPatterns;
      const size_t i = f ? c.Number<size_t>(*f, 1) : 0;
      // The position counts in the model's list, so it is turned into the model's pattern there
      // and that pattern is removed. Entries taken out earlier therefore do not shift what a later
      // position means.
      if (!f || i >= list.BaseCount()) c.Fail();
      else list.RemoveIf([&](const PatternClass* q) { return q == (before ? m.DoBeforePatterns : m.DoAfterPatterns)[i]; });
    } else if (key == "cache") {
      if (const auto* f = c.Take("cache", 5)) {
        const std::string ref = c.Text(*f, 1);
        const DataCollectionClass* collection = nullptr;
        // A model's collection is given by its position, as in "m2"; one of the conversation's own
        // by its number, as in "#5".
        if (!ref.empty() && ref[0] == 'm') {
          auto i = RecordInt<size_t>(std::string_view(ref).substr(1));
          if (!i || *i >= m.Owned.Collections.size()) c.Fail();
          else collection = m.Owned.Collections[*i].get();
        } else {
          ModelObject* o = object(ref);
          // Numbers run over objects of different kinds, so the kind is tested before the cast.
          // The Do lists below do the same for patterns.
          if (!o || o->Kind != ObjectKind::Collection) c.Fail();
          else collection = static_cast<const DataCollectionClass*>(o);
        }
        if (collection) p.Caches.push_back({collection, c.Flag(*f, 2), c.Text(*f, 3), c.Flag(*f, 4), c.Text(*f, 5)});
      }
    } else if (key == "do-before" || key == "do-after") {
      const bool before = key == "do-before";
      if (const auto* f = c.Take(before ? "do-before" : "do-after", 1)) {
        ModelObject* o = object(c.Text(*f, 1));
        if (!o || o->Kind != ObjectKind::Pattern) c.Fail();
        else (before ? b.DoBeforePatterns : b.DoAfterPatterns).push_back(static_cast<PatternClass*>(o));
      }
    } else {
      // An unknown key ends the loop with the record still unread, and ReadConversationRecord
      // takes that as a corrupt record.
      break;
    }
  }
}

// Must run after ReadChanges: the positions of modes, patterns and procedures count in the
// registries with the conversation's own objects in them. A pattern or procedure position outside
// its list is passed over without failing.
void ApplyState(const Parsed& p, BrainClass& b) {
  b.MyName = p.MyName;
  std::string* last[] = {&b.LastPat, &b.LastSPat, &b.LastFrag, &b.LastResp, &b.LastTask, &b.LastKnow};
  for (size_t i = 0; i < 6; ++i) *last[i] = p.Last[i];
  // SetOrigin seeds the generator and skips as many numbers as were drawn, so the next draw is the
  // one the conversation would have made.
  if (p.RandomKnown) b.Random.SetOrigin(p.Seed, p.Draws);
  else b.Random.SetState(p.RandomState);
  b.Engine->AuthoredObjects = p.AuthoredObjects;
  b.Engine->AuthoredBytes = p.AuthoredBytes;
  b.Engine->AuthoringLimitShown = p.AuthoringShown;
  // The fresh brain already has the model's states. The conversation's are added behind them in
  // recorded order, so the position in CurrentState fits again.
  for (const std::string& s : p.States) b.StateNames.Add(s);
  for (const auto& [name, value] : p.Facts) b.Facts.Set(name, value);
  auto pattern = [&](size_t mode, size_t index) -> const PatternClass* {
    if (mode >= b.Modes().size()) return nullptr;
    const KnowledgeClass& m = *b.Modes()[mode];
    return index < m.PatternCount() ? m.PatternAt(index) : nullptr;
  };
  for (const auto& h : p.Hits)
    if (const PatternClass* q = pattern(h.Mode, h.Pattern)) b.SetHitCount(*q, h.Hits);
  for (const auto& h : p.Clocks)
    if (const PatternClass* q = pattern(h.Mode, h.Pattern)) b.SetLastVolition(*q, h.Clock);
  for (const auto& s : p.Steps)
    if (s.Proc < b.Procs().size()) b.SetCurrentStep(*b.Procs()[s.Proc], s.Step);
  b.CallStack = p.Calls;
  SetTexts(b.InputStack, p.Inputs);
  SetTexts(b.OutputStack, p.Outputs);
  SetTexts(b.OutputList, p.Queued);
  // With five modes, 0 to 4 are kept, while -1, 5 and beyond become -1, which stands for none.
  auto index_or_none = [](int32_t i, size_t count) { return i >= 0 && static_cast<size_t>(i) < count ? i : -1; };
  b.CurrentMode = index_or_none(p.CurrentMode, b.Modes().size());
  // Has to come after the states were added above; otherwise a state of the conversation's own
  // would lie past the count and be dropped.
  b.CurrentState = index_or_none(p.CurrentState, static_cast<size_t>(b.StateNames.Count()));
  b.CurrentProc = index_or_none(p.CurrentProc, b.Procs().size());
  b.HasVolition = p.HasVolition;
  b.LastInput = p.LastInput;
  // A half that was valid is stamped with the recorded input time, the same value LastInput has
  // just been given, so the two compare equal again. A half that was not valid is left untouched.
  for (const auto& c : p.Caches) {
    MemberCache& cache = b.MemberCacheOf(*c.Collection);
    if (c.Matched) {
      cache.Match = c.Match;
      cache.MatchTime = p.LastInput;
    }
    if (c.Subbed) {
      cache.Sub = c.Sub;
      cache.SubTime = p.LastInput;
    }
  }
}

// What the record tells of the conversation by names, for a move to
// another version of its model: what it set itself (its facts and states,
// the collections it made or changed), where it stood, and its counts.
ConversationSummary SummaryOf(const Parsed& p) {
  // Turns positions into names where the record has them, because positions do not hold in another
  // version. The collections are not set here; the caller adds them from OwnCollectionsOf.
  ConversationSummary s;
  s.Facts = p.Facts;
  s.States = p.States;
  s.InMode = p.InMode;
  s.Mode = p.Mode;
  s.InProc = p.InProc;
  s.Proc = p.Proc;
  // A step record exists for each procedure that was at a step; the one that bears the active
  // procedure's name is wanted. Without one the step stays empty.
  for (const auto& step : p.Steps)
    if (step.Name == p.Proc) s.Step = step.Step;
  s.CallStack = p.Calls;
  SetTexts(s.InputStack, p.Inputs);
  SetTexts(s.OutputStack, p.Outputs);
  SetTexts(s.OutputList, p.Queued);
  s.LastPat = p.Last[0];
  s.LastSPat = p.Last[1];
  s.LastFrag = p.Last[2];
  s.LastResp = p.Last[3];
  s.LastTask = p.Last[4];
  s.LastKnow = p.Last[5];
  s.LastInput = p.LastInput;
  // MoveConversation takes the generator as a whole state. A generator of its own is brought to
  // the recorded point here, and its state is written out as text.
  RandomClass random;
  if (p.RandomKnown) random.SetOrigin(p.Seed, p.Draws);
  else random.SetState(p.RandomState);
  s.Random = random.State();
  for (const auto& [mode, view] : p.Views) {
    // Starts with a zero for each pattern of the mode and fills in the recorded hits, because
    // MoveConversation compares the length with the new mode's pattern count. Four patterns with
    // pattern 1 hit three times give 0, 3, 0, 0.
    ConversationSummary::ModeHits hits{view.Name, std::vector<int32_t>(view.Patterns, 0)};
    bool any = false;
    for (const auto& h : p.Hits)
      if (h.Mode == mode && h.Pattern < view.Patterns) {
        hits.Hits[h.Pattern] = h.Hits;
        any = true;
      }
    // A view written for clocks alone has no hits and is left out, so that no loss of hit counts
    // is reported for it.
    if (any) s.Hits.push_back(std::move(hits));
  }
  return s;
}

// The collections a record holds of the conversation's own (made or
// changed by it), by name, as a move to another version takes them.
std::vector<ConversationSummary::Collection> OwnCollectionsOf(const std::vector<std::vector<std::string_view>>& lines,
                                                              size_t from) {
  // Reads the lines directly and not through Builder, whose origins are positions in the model the
  // record was made for. Name, sorting and members are enough here, and a field that does not read
  // gets a default instead of failing the move.
  std::vector<ConversationSummary::Collection> out;
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i][0] != "own-collection" || lines[i].size() != 6) continue;
    ConversationSummary::Collection c;
    c.Name = RecordText(lines[i][3]).value_or("");
    c.Sorted = RecordFlag(lines[i][4]).value_or(true);
    const size_t n = RecordInt<size_t>(lines[i][5]).value_or(0);
    // Looks at as many lines as the record announces but stops at the end of the text; a line
    // among them that is no member is passed over.
    for (size_t k = 0; k < n && i + 1 + k < lines.size(); ++k)
      if (lines[i + 1 + k][0] == "member" && lines[i + 1 + k].size() == 2)
        c.Members.push_back(RecordText(lines[i + 1 + k][1]).value_or(""));
    // Collections are matched by name in a move, so one without a name cannot be carried over.
    if (!c.Name.empty()) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// Returns 0 for a text that is no snapshot. The first word has 15 characters, so the shortest
// first line accepted has 17: the word, a blank and one digit. The number is read from offset 16,
// and one that is not positive gives 0 as well.
int SnapshotVersion(std::string_view text) {
  const size_t lf = text.find('\n');
  const std::string_view first = text.substr(0, lf);
  if (first.substr(0, kMagic.size()) != kMagic || first.size() < kMagic.size() + 2 || first[kMagic.size()] != ' ')
    return 0;
  auto n = RecordInt<int>(first.substr(kMagic.size() + 1));
  return n && *n > 0 ? *n : 0;
}

std::string WriteConversationRecord(const BrainClass& conversation) { return Writer(conversation).Write(); }

// Checks from the outside in: version, checksum, records, and then which model the record belongs
// to. The same model gets the changes and the state back by position; another version of the same
// script gets a move by name; a different script is refused before the brain is touched.
RecordRead ReadConversationRecord(const std::string& text, BrainClass& fresh) {
  RecordRead result;
  const int version = SnapshotVersion(text);
  if (version == 0) return result;
  if (version > kConversationRecordVersion) {
    result.Result = RecordResult::Version;
    return result;
  }
  // Set ahead of the checks, so that the plain returns below report a corrupt record until a
  // better result replaces it.
  result.Result = RecordResult::Corrupt;
  if (version != kConversationRecordVersion || !fresh.Model) return result;
  // The checksum line ends the text; it covers every byte before it.
  if (text.empty() || text.back() != '\n') return result;
  // Searching from the last character but one passes over the final LF and finds the LF before the
  // last line. In a text of 100 bytes whose last line starts at byte 60, last is 59, the end line
  // is bytes 60 to 98, and the body is the first 60 bytes.
  const size_t last = text.rfind('\n', text.size() - 2);
  if (last == std::string::npos) return result;
  const std::string_view end_line = std::string_view(text).substr(last + 1, text.size() - last - 2);
  const std::string body = text.substr(0, last + 1);
  if (end_line != "end " + TextHash(body.data(), body.size())) return result;
  std::vector<std::vector<std::string_view>> lines;
  // Starts behind the first line, which SnapshotVersion has already read. The body ends with an
  // LF, so the search for the next one succeeds for each line.
  for (size_t at = body.find('\n') + 1; at < body.size();) {
    const size_t lf = body.find('\n', at);
    // The views point into text, which belongs to the caller and lasts for the whole call.
    const std::string_view line = std::string_view(text).substr(at, lf - at);
    at = lf + 1;
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(SplitRecordFields(line));
  }
  // The cursor works on a copy of the lines, because the branch for another version of the script
  // goes through them a second time.
  Cursor cursor(lines);
  Parsed parsed;
  ReadState(cursor, parsed);
  if (cursor.Failed()) return result;
  const BrainModel& model = *fresh.Model;
  // Positions in the record are meaningful only over the model it was made for. When the identity
  // differs, the script path decides between a move and a refusal.
  if (parsed.Identity != model.Identity) {
    if (parsed.Script != model.ScriptPath) {
      result.Result = RecordResult::OtherBrain;
      return result;
    }
    // Another version of the same script: the conversation moves over as a
    // reload moves it. The record's model changes cannot be read over this
    // version; the collections among them are taken by name.
    ConversationSummary summary = SummaryOf(parsed);
    // Finds the first record of the model changes, behind the state records. If there is none,
    // from ends up at the number of lines, and the two searches below find nothing.
    size_t from = 0;
    while (from < lines.size() && lines[from][0] != "own-mode" && lines[from][0] != "own-proc" &&
           lines[from][0] != "own-collection" && lines[from][0] != "modes" && lines[from][0] != "procs" &&
           lines[from][0] != "collections")
      ++from;
    summary.Collections = OwnCollectionsOf(lines, from);
    // Own modes and procedures cannot be carried over and are reported as lost. Own collections do
    // not count, since they are moved by name.
    bool changed = false;
    for (size_t i = from; i < lines.size(); ++i)
      changed = changed || lines[i][0] == "own-mode" || lines[i][0] == "own-proc";
    MoveConversation(summary, fresh, "Restore", result.Lost);
    if (changed)
      result.Lost.push_back("Restore: what the conversation had taught itself or changed in the brain is gone (the brain was edited since).");
    // The counters of what was taught go on from the recorded values, although the taught modes
    // and procedures themselves are not moved.
    fresh.Engine->AuthoredObjects = parsed.AuthoredObjects;
    fresh.Engine->AuthoredBytes = parsed.AuthoredBytes;
    fresh.Engine->AuthoringLimitShown = parsed.AuthoringShown;
    fresh.MyName = parsed.MyName;
    // Volition stays on if either the new version or the conversation has it. With the same model,
    // ApplyState takes the recorded value alone.
    fresh.HasVolition = fresh.HasVolition || parsed.HasVolition;
    result.Result = RecordResult::Moved;
    // Only reported: the volition timer is not started here, so acting on it is left to the
    // caller.
    result.WasAwake = parsed.Awake;
    return result;
  }
  ReadChanges(cursor, fresh, parsed);
  // Records left over mean an unknown key or one out of order, and the read counts as corrupt just
  // as for a field that does not read. ApplyState has not run by then.
  if (cursor.Failed() || !cursor.AtEnd()) return result;
  ApplyState(parsed, fresh);
  result.Result = RecordResult::Ok;
  result.WasAwake = parsed.Awake;
  return result;
}

}  // namespace velmor
