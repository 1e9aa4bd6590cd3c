// The script writer: the whole brain as script text in the canonical line
// forms, lines ended by CR LF, texts written as stored. The text is built in
// memory first and the file is replaced in one step, so a failed save never
// leaves a truncated brain file behind.
//
// The format has no escapes, and many texts come from the conversation
// (facts, collection members, learned replies). A text is therefore never
// allowed to end its field or its line early: otherwise a user's input
// such as 'x},Action,{program},{' or one holding a CR would come back on
// the next load as script lines of its own, able to start programs. What
// the format cannot hold is left out of the written text (see Field and
// MemberLine); every other text is written byte for byte.
#include "script/script_writer.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_call.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/fragment_types.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/response_types.h"
#include "model/task.h"
#include "platform/files.h"
#include "script/script_syntax.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

constexpr const char* kHeaderLine = "Velmor 9.0 Velmor-Language File";
// Neither may begin with a keyword: the reader would take it for a line.
constexpr const char* kNoticeLines[] = {
    "Written by the Velmor engine. Lines are read one by one; keep one statement per line.",
    "Blank lines and lines that begin with no keyword are ignored when this file is read."};

// What the reader would split into more than one line: CR ends a line and
// 0x1A ends the file.
bool EndsLineOrFile(char c) { return c == '\r' || c == '\x1A'; }

}  // namespace

std::vector<std::string> CarriedNames(const std::vector<std::string>& names) {
  std::set<std::string> taken;  // upper-cased
  for (const std::string& n : names) taken.insert(AsciiUpper(n));
  std::set<std::string> carried;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) {
    std::string c = ScriptField(n);
    if (c != n) {
      const std::string base = c;
      for (int k = 2; taken.count(AsciiUpper(c)) || carried.count(AsciiUpper(c)); ++k)
        c = base + " (" + std::to_string(k) + ")";
    }
    carried.insert(AsciiUpper(c));
    out.push_back(std::move(c));
  }
  return out;
}

std::string ScriptField(std::string_view text) {
  if (text.find_first_of("{}\r\x1A") == std::string_view::npos) return std::string(text);
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (!EndsLineOrFile(c)) kept += c;
  std::vector<bool> drop(kept.size(), false);
  std::vector<size_t> open;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == '{') {
      open.push_back(i);
    } else if (kept[i] == '}') {
      if (open.empty()) drop[i] = true;
      else open.pop_back();
    }
  }
  for (size_t i : open) drop[i] = true;
  std::string out;
  out.reserve(kept.size());
  for (size_t i = 0; i < kept.size(); ++i)
    if (!drop[i]) out += kept[i];
  return out;
}

namespace {

// A member as its line in a collection block, without CR and 0x1A; false
// for a member that would end the block (it begins with "End-Collection"
// once trimmed): it cannot be written, and the members after it would be
// read as script lines.
bool MemberLine(std::string_view member, std::string& line) {
  line.clear();
  for (char c : member)
    if (!EndsLineOrFile(c)) line += c;
  return ClassifyLine(line, true) != kLineEndCollection;
}

class ScriptText {
 public:
  std::string text;

  // Appends the pieces and the line end.
  template <class... Pieces>
  void Line(const Pieces&... pieces) {
    (Append(pieces), ...);
    text += "\r\n";
  }

  void NameObject(const std::string& prefix, const std::string& name) {
    if (!name.empty()) Line(prefix, "Name-Object {", ScriptField(name), "}");
  }

  void Fragment(const std::string& p, const WordFragmentClass& f) {
    Line(p, "  Fragment ", FragmentTypeName(f.Relation), ",", f.Bonus, ",", f.Penalty, ", {", ScriptField(f.WordFrag),
         "}, {", ScriptField(f.TheName), "}, {", ScriptField(f.TheValue), "}");
    NameObject(p + "  ", f.Name);
  }

  void Response(const std::string& p, const ResponseClass& r) {
    Line(p, "  Response {", ScriptField(r.OutText), "},", ResponseTypeName(r.ResponseType), ",{", ScriptField(r.TheName), "},{",
         ScriptField(r.TheValue), "}");
    NameObject(p + "  ", r.Name);
    for (const auto& t : r.Tasks) {
      Line(p, "    Task {", ScriptField(t->OutText), "},", ResponseTypeName(t->ResponseType), ",{", ScriptField(t->TheName),
           "},{", ScriptField(t->TheValue), "}");
      NameObject(p + "    ", t->Name);
    }
  }

  void Pattern(const PatternClass& pattern) {
    NameObject("", pattern.Name);
    for (const auto& f : pattern.Fragments) Fragment("", *f);
    for (const auto& r : pattern.Responses) Response("", *r);
    for (const auto& t : pattern.Thresholds()) {
      Line("  Threshold ", t->HitFrom, ",", t->HitTo);
      NameObject("  ", t->Name);
      for (const auto& r : t->Responses) Response("  ", *r);
    }
    for (const auto& s : pattern.StateResponses()) {
      Line("  For-State {", ScriptField(s->StateName), "}");
      NameObject("  ", s->Name);
      for (const auto& r : s->Responses) Response("  ", *r);
    }
  }

  void Mode(const KnowledgeClass& mode) {
    NameObject("", mode.Name);
    for (size_t i = 0; i < mode.PatternCount(); ++i) {
      const PatternClass* p = mode.PatternAt(i);
      Line("For-Mode ", p->OrderBonus, ",", p->OrderPenalty);
      Pattern(*p);
      Line();
    }
  }

  void Procedure(const ProcClass& proc, const std::string& carried_name) {
    Line("Procedure {", carried_name, "}");
    Line();
    NameObject("", proc.Name);
    for (const auto& step : proc.Steps) {
      Line("Step {", ScriptField(step->StepName), "},{", ScriptField(step->Prompt), "}");
      NameObject("", step->Name);
      for (const auto& sp : step->StepPatterns) {
        Line("  For-Step");
        NameObject("  ", sp->Name);
        for (const auto& f : sp->Fragments) Fragment("  ", *f);
        for (const auto& r : sp->Responses) Response("  ", *r);
        Line();
      }
    }
  }

  void Collection(const DataCollectionClass& c) {
    if (c.Members.Sorted()) Line("Start-Collection {", ScriptField(c.CollectionName), "}");
    else Line("Start-Collection {", ScriptField(c.CollectionName), "}, {UNSORTED}");
    std::string line;
    for (const auto& e : c.Members.Entries())
      if (MemberLine(e.Text, line)) Line(line);
    Line("End-Collection");
    Line();
  }

 private:
  void Append(const std::string& s) { text += s; }
  void Append(const char* s) { text += s; }
  void Append(int32_t n) { text += std::to_string(n); }
};

}  // namespace

std::string WriteScriptText(BrainClass& brain) {
  ScriptText out;
  out.Line();
  out.Line(kHeaderLine);
  for (const char* notice : kNoticeLines) out.Line(notice);
  out.Line();

  out.Line("-------States--------");
  for (int i = 1; i < brain.StateNames.Count(); ++i) out.Line("State {", ScriptField(brain.StateNames[i]), "}");

  out.Line("-------Modes---------");
  std::vector<std::string> names;
  for (const KnowledgeClass* mode : brain.Modes()) names.push_back(mode->ModeName);
  const std::vector<std::string> modes = CarriedNames(names);
  for (size_t i = 0; i < brain.Modes().size(); ++i) {
    if (i > 0) out.Line("Mode {", modes[i], "}");  // the first mode is there before any line
    out.Mode(*brain.Modes()[i]);
  }

  out.Line("-----Procedures------");
  names.clear();
  for (const ProcClass* proc : brain.Procs()) names.push_back(proc->ProcName);
  const std::vector<std::string> procs = CarriedNames(names);
  for (size_t i = 0; i < brain.Procs().size(); ++i) {
    out.Procedure(*brain.Procs()[i], procs[i]);
    out.Line();
  }

  out.Line("-------Facts---------");
  for (int i = 0; i < brain.Facts.Count(); ++i)
    out.Line("Fact {", ScriptField(brain.Facts.Name(i)), "} = {", ScriptField(brain.Facts.Value(i)), "}");

  out.Line("-----Collections-----");
  for (const auto& e : brain.Collections().Entries())
    if (e.Object) out.Collection(*static_cast<const DataCollectionClass*>(e.Object));
  out.Line();
  return std::move(out.text);
}

bool WriteScriptFile(BrainClass& brain, const std::string& file_name) {
  EngineCall call(brain);
  return WriteFileReplacing(file_name, WriteScriptText(brain));
}

}  // namespace velmor
