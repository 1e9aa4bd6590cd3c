// Snapshots of a brain and its conversation.
//
// The format, version 1. A text file of records, one a line, each line
// ended by LF:
//
//   Velmor-Snapshot 1
//   # comment lines are skipped
//   brain MYNAME CURRENTMODE CURRENTSTATE CURRENTPROC HASVOLITION LASTINPUT AWAKE
//   last LASTPAT LASTSPAT LASTFRAG LASTRESP LASTTASK LASTKNOW
//   random ENGINE-STATE
//   state NAME                         every registered state, in order
//   mode INDEX NAME HASVOLITION PATTERNS
//   pattern MODE INDEX HITS HASVOLITION VOLITIONWHEN LASTVOLITION
//   proc INDEX NAME CURRENTSTEP STARTSTEP
//   call PROC STEP                     the procedure call stack, oldest first
//   fact NAME VALUE                    every fact, in order
//   collection NAME SORTED OBJECTNAME  followed by its members:
//   member TEXT
//   input TEXT                         the input stack, newest first
//   output TEXT                        the output stack, newest first
//   queued TEXT                        output waiting to be collected
//   script BYTES                       then exactly BYTES bytes of script
//                                      text (the script writer's output,
//                                      CR LF lines), then LF
//   end
//
// Fields are separated by one blank. A text field is escaped so that it
// holds no blank, no line end and no other control byte: every byte below
// 0x21, 0x7F, '%' and '~' is written as '%' and two upper-case hex digits,
// and the empty text is written "~". Numbers are decimal; flags are 0 or 1;
// clock times and delays are days written so that they read back exactly.
// Indices are positions in the brain's lists, which the script keeps in
// order; a record whose object is not where the script put it (a name that
// does not match, a mode with another number of patterns) is skipped.
//
// The script carries the model: modes, patterns, responses, procedures,
// steps and the rest, as `SaveVLF` writes them. The records then set what
// a script does not keep, and set facts, states and collection members
// again, byte for byte, since the script drops what its syntax cannot hold.
#include "script/snapshot.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine_call.h"
#include "engine/read_problems.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/conversation_record.h"
#include "script/record_fields.h"
#include "script/script_writer.h"

namespace velmor {
namespace {

// Everything a snapshot holds besides its script, read and checked before
// the brain is touched.
struct PatternRecord {
  size_t Mode = 0, Index = 0;
  int32_t Hits = 0;
  bool HasVolition = false;
  double VolitionWhen = 0, LastVolition = 0;
};
struct ModeRecord {
  size_t Index = 0;
  std::string Name;
  bool HasVolition = false;
  size_t Patterns = 0;
};
struct ProcRecord {
  size_t Index = 0;
  std::string Name, CurrentStep, StartStep;
};
struct CollectionRecord {
  std::string Name, ObjectName;
  bool Sorted = true;
  std::vector<std::string> Members;
};
struct Snapshot {
  bool HaveBrain = false;
  std::string MyName;
  int32_t CurrentMode = -1, CurrentState = -1, CurrentProc = -1;
  bool HasVolition = false, Awake = false;
  double LastInput = 0;
  std::vector<std::string> Last;  // the six Last... names
  std::string Random;
  std::vector<std::string> States;
  std::vector<ModeRecord> Modes;
  std::vector<PatternRecord> Patterns;
  std::vector<ProcRecord> Procs;
  std::vector<std::pair<std::string, std::string>> Calls, Facts;
  std::vector<CollectionRecord> Collections;
  std::vector<std::string> Inputs, Outputs, Queued;
  std::string_view Script;
};

// Reads one record line into snap; false when the line is not a record of
// the format.
bool ReadRecord(std::string_view line, Snapshot& snap) {
  const std::vector<std::string_view> f = SplitRecordFields(line);
  const std::string_view key = f[0];
  auto texts = [&](size_t from, size_t count, std::vector<std::string>& out) {
    if (f.size() != from + count) return false;
    for (size_t i = from; i < f.size(); ++i) {
      auto t = RecordText(f[i]);
      if (!t) return false;
      out.push_back(std::move(*t));
    }
    return true;
  };
  std::vector<std::string> t;
  if (key == "brain") {
    if (f.size() != 8) return false;
    auto name = RecordText(f[1]);
    auto mode = RecordInt<int32_t>(f[2]);
    auto state = RecordInt<int32_t>(f[3]);
    auto proc = RecordInt<int32_t>(f[4]);
    auto volition = RecordFlag(f[5]);
    auto last_input = RecordDays(f[6]);
    auto awake = RecordFlag(f[7]);
    if (!name || !mode || !state || !proc || !volition || !last_input || !awake) return false;
    snap.HaveBrain = true;
    snap.MyName = *name;
    snap.CurrentMode = *mode;
    snap.CurrentState = *state;
    snap.CurrentProc = *proc;
    snap.HasVolition = *volition;
    snap.LastInput = *last_input;
    snap.Awake = *awake;
    return true;
  }
  if (key == "last") {
    if (!texts(1, 6, t)) return false;
    snap.Last = std::move(t);
    return true;
  }
  if (key == "random") {
    if (!texts(1, 1, t)) return false;
    snap.Random = std::move(t[0]);
    return true;
  }
  if (key == "state" || key == "input" || key == "output" || key == "queued") {
    if (!texts(1, 1, t)) return false;
    auto& list = key == "state" ? snap.States : key == "input" ? snap.Inputs : key == "output" ? snap.Outputs : snap.Queued;
    list.push_back(std::move(t[0]));
    return true;
  }
  if (key == "mode") {
    if (f.size() != 5) return false;
    auto index = RecordInt<size_t>(f[1]);
    auto name = RecordText(f[2]);
    auto volition = RecordFlag(f[3]);
    auto patterns = RecordInt<size_t>(f[4]);
    if (!index || !name || !volition || !patterns) return false;
    snap.Modes.push_back({*index, std::move(*name), *volition, *patterns});
    return true;
  }
  if (key == "pattern") {
    if (f.size() != 7) return false;
    auto mode = RecordInt<size_t>(f[1]);
    auto index = RecordInt<size_t>(f[2]);
    auto hits = RecordInt<int32_t>(f[3]);
    auto volition = RecordFlag(f[4]);
    auto when = RecordDays(f[5]);
    auto last = RecordDays(f[6]);
    if (!mode || !index || !hits || !volition || !when || !last) return false;
    snap.Patterns.push_back({*mode, *index, *hits, *volition, *when, *last});
    return true;
  }
  if (key == "proc") {
    if (f.size() != 5) return false;
    auto index = RecordInt<size_t>(f[1]);
    if (!index || !texts(2, 3, t)) return false;
    snap.Procs.push_back({*index, std::move(t[0]), std::move(t[1]), std::move(t[2])});
    return true;
  }
  if (key == "call" || key == "fact") {
    if (!texts(1, 2, t)) return false;
    (key == "call" ? snap.Calls : snap.Facts).emplace_back(std::move(t[0]), std::move(t[1]));
    return true;
  }
  if (key == "collection") {
    if (f.size() != 4) return false;
    auto name = RecordText(f[1]);
    auto sorted = RecordFlag(f[2]);
    auto object_name = RecordText(f[3]);
    if (!name || !sorted || !object_name) return false;
    snap.Collections.push_back({std::move(*name), std::move(*object_name), *sorted, {}});
    return true;
  }
  if (key == "member") {
    if (snap.Collections.empty() || !texts(1, 1, t)) return false;
    snap.Collections.back().Members.push_back(std::move(t[0]));
    return true;
  }
  return false;
}

// Parses the whole text; nullopt when it is no snapshot of this version.
std::optional<Snapshot> ParseSnapshot(std::string_view text) {
  Snapshot snap;
  size_t pos = 0;
  auto next_line = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    const size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) return false;  // every line ends in LF
    line = text.substr(pos, lf - pos);
    pos = lf + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(line)) return std::nullopt;
  const std::string header = std::string(kSnapshotMagic) + " " + std::to_string(kSnapshotVersion);
  if (line != header) return std::nullopt;
  bool have_script = false;
  while (next_line(line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("script ", 0) == 0) {
      auto bytes = RecordInt<size_t>(line.substr(7));
      if (!bytes || *bytes > text.size() - pos) return std::nullopt;
      snap.Script = text.substr(pos, *bytes);
      pos += *bytes;
      if (pos >= text.size() || text[pos] != '\n') return std::nullopt;
      ++pos;
      have_script = true;
      break;
    }
    if (!ReadRecord(line, snap)) return std::nullopt;
  }
  if (!have_script || !next_line(line) || line != "end" || pos != text.size()) return std::nullopt;
  if (!snap.HaveBrain || snap.Last.size() != 6) return std::nullopt;
  return snap;
}

void SetTexts(NameList& list, const std::vector<std::string>& texts) {
  list.Clear();
  for (const std::string& t : texts) list.Add(t);
}

// Sets the conversation state of a brain whose model has just been read
// from the snapshot's script.
// A record holds its object's name byte for byte; the script cannot carry
// a brace that pairs with none, so the object read from it has the name
// the writer carried instead (CarriedNames, over the names the records
// list in order). Such an object takes its recorded name back.
template <class Record>
std::vector<std::string> CarriedNamesOf(const std::vector<Record>& records) {
  std::vector<std::string> names;
  for (const Record& r : records) names.push_back(r.Name);
  return CarriedNames(names);
}

bool TakesRecordedName(const std::string& now, const std::string& recorded, const std::string& carried) {
  return now != recorded && now == carried;
}

void ApplySnapshot(const Snapshot& snap, BrainClass& brain) {
  brain.MyName = snap.MyName;
  std::string* last[] = {&brain.LastPat, &brain.LastSPat, &brain.LastFrag,
                         &brain.LastResp, &brain.LastTask, &brain.LastKnow};
  for (size_t i = 0; i < 6; ++i) *last[i] = snap.Last[i];
  if (!snap.Random.empty()) brain.Random.SetState(snap.Random);

  if (!snap.States.empty()) SetTexts(brain.StateNames, snap.States);

  const std::vector<std::string> carried_modes = CarriedNamesOf(snap.Modes);
  for (size_t k = 0; k < snap.Modes.size(); ++k) {
    const ModeRecord& m = snap.Modes[k];
    if (m.Index >= brain.Modes().size()) continue;
    KnowledgeClass& mode = *brain.Modes()[m.Index];
    // Only the first mode's name is not in the script; the others' come
    // from it, less any brace the script could not carry.
    if (m.Index == 0 || TakesRecordedName(mode.ModeName, m.Name, carried_modes[k])) {
      mode.ModeName = m.Name;
      brain.MutableModes().SetName(m.Index, m.Name);
    }
    mode.HasVolition = m.HasVolition;
  }
  for (const PatternRecord& p : snap.Patterns) {
    if (p.Mode >= brain.Modes().size()) continue;
    KnowledgeClass& mode = *brain.Modes()[p.Mode];
    // Skip a mode whose patterns are not those the records were written for.
    bool same_shape = false;
    for (const ModeRecord& m : snap.Modes)
      if (m.Index == p.Mode) same_shape = m.Patterns == mode.PatternCount();
    if (!same_shape || p.Index >= mode.PatternCount()) continue;
    PatternClass& pattern = *mode.PatternAt(p.Index);
    brain.SetHitCount(pattern, p.Hits);
    pattern.HasVolition = p.HasVolition;
    pattern.SetVolitionWhen(p.VolitionWhen);
    brain.SetLastVolition(pattern, p.LastVolition);
  }
  const std::vector<std::string> carried_procs = CarriedNamesOf(snap.Procs);
  for (size_t k = 0; k < snap.Procs.size(); ++k) {
    const ProcRecord& r = snap.Procs[k];
    if (r.Index >= brain.Procs().size()) continue;
    ProcClass& proc = *brain.Procs()[r.Index];
    if (TakesRecordedName(proc.ProcName, r.Name, carried_procs[k])) {
      proc.ProcName = r.Name;
      brain.MutableProcs().SetName(r.Index, r.Name);
    }
    if (proc.ProcName != r.Name) continue;
    brain.SetCurrentStep(*brain.Procs()[r.Index], r.CurrentStep);
    brain.Procs()[r.Index]->StartStep = r.StartStep;
  }
  brain.CallStack.clear();
  for (const auto& [proc, step] : snap.Calls) brain.CallStack.push_back({proc, step});

  brain.Facts.Clear();
  for (const auto& [name, value] : snap.Facts) brain.Facts.Set(name, value);

  // The records list every collection the brain had. The script may have
  // made others: a name its syntax cannot carry (an unpaired brace) comes
  // back from it as another name. Only the recorded ones stay listed.
  NameList recorded(true);
  for (const CollectionRecord& r : snap.Collections) recorded.Add(r.Name);
  brain.MutableCollections().RemoveIf([&](const NameList::Entry& e) { return !recorded.Contains(e.Text); });
  for (const CollectionRecord& r : snap.Collections) {
    DataCollectionClass* c = brain.FindOrCreateCollection(r.Name);
    // Members are set in their saved order, repeats included; a sorted
    // list was saved sorted, so sorting it again keeps that order.
    c->Members.SetSorted(false);
    SetTexts(c->Members, r.Members);
    c->Members.SetSorted(r.Sorted);
    if (c->Name != r.ObjectName) {
      c->Name = r.ObjectName;
      brain.Register(c->Name, c);
    }
  }

  SetTexts(brain.InputStack, snap.Inputs);
  SetTexts(brain.OutputStack, snap.Outputs);
  SetTexts(brain.OutputList, snap.Queued);

  auto index_or_none = [](int32_t i, size_t count) {
    return i >= 0 && static_cast<size_t>(i) < count ? i : -1;
  };
  brain.CurrentMode = index_or_none(snap.CurrentMode, brain.Modes().size());
  brain.CurrentState = index_or_none(snap.CurrentState, static_cast<size_t>(brain.StateNames.Count()));
  brain.CurrentProc = index_or_none(snap.CurrentProc, brain.Procs().size());
  brain.HasVolition = snap.HasVolition;
  brain.LastInput = snap.LastInput;
}

}  // namespace

std::string WriteSnapshotText(BrainClass& brain) {
  // A conversation over a shared model keeps only what is its own.
  if (brain.Model) return WriteConversationRecord(brain);
  EngineCall call(brain);
  Records r;
  r.text = std::string(kSnapshotMagic) + " " + std::to_string(kSnapshotVersion) + "\n";
  r.text += "# A brain and where its conversation stands, written by the Velmor engine.\n";
  r.Key("brain")
      .Text(brain.MyName)
      .Number(brain.CurrentMode)
      .Number(brain.CurrentState)
      .Number(brain.CurrentProc)
      .Flag(brain.HasVolition)
      .Days(brain.LastInput)
      .Flag(brain.VolitionTimer.Enabled())
      .End();
  r.Key("last")
      .Text(brain.LastPat)
      .Text(brain.LastSPat)
      .Text(brain.LastFrag)
      .Text(brain.LastResp)
      .Text(brain.LastTask)
      .Text(brain.LastKnow)
      .End();
  r.Key("random").Text(brain.Random.State()).End();
  for (const auto& e : brain.StateNames.Entries()) r.Key("state").Text(e.Text).End();
  for (size_t m = 0; m < brain.Modes().size(); ++m) {
    const KnowledgeClass& mode = *brain.Modes()[m];
    r.Key("mode")
        .Number(static_cast<long long>(m))
        .Text(mode.ModeName)
        .Flag(mode.HasVolition)
        .Number(static_cast<long long>(mode.PatternCount()))
        .End();
    for (size_t p = 0; p < mode.PatternCount(); ++p) {
      const PatternClass& pattern = *mode.PatternAt(p);
      r.Key("pattern")
          .Number(static_cast<long long>(m))
          .Number(static_cast<long long>(p))
          .Number(brain.HitCount(pattern))
          .Flag(pattern.HasVolition)
          .Days(pattern.VolitionWhen())
          .Days(brain.LastVolition(pattern))
          .End();
    }
  }
  for (size_t i = 0; i < brain.Procs().size(); ++i) {
    const ProcClass& proc = *brain.Procs()[i];
    r.Key("proc").Number(static_cast<long long>(i)).Text(proc.ProcName).Text(brain.CurrentStepOf(proc)).Text(proc.StartStep).End();
  }
  for (const ProcCall& call : brain.CallStack) r.Key("call").Text(call.Proc).Text(call.Step).End();
  for (int i = 0; i < brain.Facts.Count(); ++i) r.Key("fact").Text(brain.Facts.Name(i)).Text(brain.Facts.Value(i)).End();
  for (const auto& e : brain.Collections().Entries()) {
    if (!e.Object) continue;
    const auto& c = *static_cast<const DataCollectionClass*>(e.Object);
    r.Key("collection").Text(e.Text).Flag(c.Members.Sorted()).Text(c.Name).End();
    for (const auto& m : c.Members.Entries()) r.Key("member").Text(m.Text).End();
  }
  for (const auto& e : brain.InputStack.Entries()) r.Key("input").Text(e.Text).End();
  for (const auto& e : brain.OutputStack.Entries()) r.Key("output").Text(e.Text).End();
  for (const auto& e : brain.OutputList.Entries()) r.Key("queued").Text(e.Text).End();
  const std::string script = WriteScriptText(brain);
  r.Key("script").Number(static_cast<long long>(script.size())).End();
  r.text += script;
  r.text += "\nend\n";
  return std::move(r.text);
}

SnapshotResult WriteSnapshotFile(BrainClass& brain, const std::string& path) {
  const std::string text = WriteSnapshotText(brain);
  if (!WriteFileReplacing(path, text)) return SnapshotResult::File;
  // The rename is only durable once the folder is on disk too.
  SyncParentDirectory(path);
  return SnapshotResult::Ok;
}

SnapshotRead ReadSnapshotText(const std::string& text, BrainClass& brain, const std::string& name) {
  SnapshotRead result;
  std::optional<Snapshot> snap = ParseSnapshot(text);
  if (!snap) return result;
  EngineCall call(brain);
  size_t offset = 0;
  const std::string_view script = snap->Script;
  int problems = 0;
  {
    ReadProblems counted(brain, true);
    brain.Engine->Call->Reader.RefuseIncludes = true;
    ReadScriptSource(brain, name, [&](char* buffer, size_t size) -> long {
      const size_t n = std::min(size, script.size() - offset);
      std::memcpy(buffer, script.data() + offset, n);
      offset += n;
      return static_cast<long>(n);
    });
    brain.Engine->Call->Reader.RefuseIncludes = false;
    problems = counted.Count();
  }
  if (problems > 0) {
    result.Result = SnapshotResult::Damaged;
    return result;
  }
  ApplySnapshot(*snap, brain);
  result.Result = SnapshotResult::Ok;
  result.WasAwake = snap->Awake;
  return result;
}

SnapshotRead ReadSnapshotFile(const std::string& path, BrainClass& brain) {
  std::string text;
  if (!FileExists(path) || !ReadWholeFile(path, text)) {
    SnapshotRead failed;
    failed.Result = SnapshotResult::File;
    return failed;
  }
  return ReadSnapshotText(text, brain, path);
}

}  // namespace velmor
