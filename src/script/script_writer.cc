// The script writer: the whole brain as script text in the canonical line
// forms, lines ended by CR LF, texts written exactly as stored. The text is
// built in memory first and the file is replaced in one step, so a failed
// save never leaves a truncated brain file behind.
#include "script/script_writer.h"

#include "actions/response.h"
#include "actions/response_types.h"
#include "actions/task.h"
#include "brain/brain.h"
#include "brain/states.h"
#include "match/data_collection.h"
#include "match/fragment.h"
#include "match/fragment_types.h"
#include "match/knowledge.h"
#include "match/pattern.h"
#include "match/procedure.h"
#include "platform/files.h"

namespace velmor {
namespace {

constexpr const char* kHeaderLine = "Velmor 9.0 Velmor-Language File";
// Neither may begin with a keyword: the reader would take it for a line.
constexpr const char* kNoticeLines[] = {
    "Written by the Velmor engine. Lines are read one by one; keep one statement per line.",
    "Blank lines and lines that begin with no keyword are ignored when this file is read."};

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
    if (!name.empty()) Line(prefix, "Name-Object {", name, "}");
  }

  void Fragment(const std::string& p, const WordFragmentClass& f) {
    Line(p, "  Fragment ", FragmentTypeName(f.Relation), ",", f.Bonus, ",", f.Penalty, ", {", f.WordFrag, "}, {",
         f.TheName, "}, {", f.TheValue, "}");
    NameObject(p + "  ", f.Name);
  }

  void Response(const std::string& p, const ResponseClass& r) {
    Line(p, "  Response {", r.OutText, "},", ResponseTypeName(r.ResponseType), ",{", r.TheName, "},{", r.TheValue,
         "}");
    NameObject(p + "  ", r.Name);
    for (const auto& t : r.Tasks) {
      Line(p, "    Task {", t->OutText, "},", ResponseTypeName(t->ResponseType), ",{", t->TheName, "},{",
           t->TheValue, "}");
      NameObject(p + "    ", t->Name);
    }
  }

  void Pattern(const PatternClass& pattern) {
    NameObject("", pattern.Name);
    for (const auto& f : pattern.Fragments) Fragment("", *f);
    for (const auto& r : pattern.Responses) Response("", *r);
    for (const auto& t : pattern.Thresholds) {
      Line("  Threshold ", t->HitFrom, ",", t->HitTo);
      NameObject("  ", t->Name);
      for (const auto& r : t->Responses) Response("  ", *r);
    }
    for (const auto& s : pattern.StateResponses) {
      Line("  For-State {", s->StateName, "}");
      NameObject("  ", s->Name);
      for (const auto& r : s->Responses) Response("  ", *r);
    }
  }

  void Mode(const KnowledgeClass& mode) {
    NameObject("", mode.Name);
    for (const auto& p : mode.Patterns) {
      Line("For-Mode ", p->OrderBonus, ",", p->OrderPenalty);
      Pattern(*p);
      Line();
    }
  }

  void Procedure(const ProcClass& proc) {
    Line("Procedure {", proc.ProcName, "}");
    Line();
    NameObject("", proc.Name);
    for (const auto& step : proc.Steps) {
      Line("Step {", step->StepName, "},{", step->Prompt, "}");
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
    if (c.Members.Sorted()) Line("Start-Collection {", c.CollectionName, "}");
    else Line("Start-Collection {", c.CollectionName, "}, {UNSORTED}");
    for (const auto& e : c.Members.Entries()) Line(e.Text);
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
  for (int i = 1; i < brain.StateNames.Count(); ++i) out.Line("State {", brain.StateNames[i], "}");

  out.Line("-------Modes---------");
  for (size_t i = 0; i < brain.Modes.size(); ++i) {
    if (i > 0) out.Line("Mode {", brain.Modes[i]->ModeName, "}");
    out.Mode(*brain.Modes[i]);
  }

  out.Line("-----Procedures------");
  for (const auto& proc : brain.Procs) {
    out.Procedure(*proc);
    out.Line();
  }

  out.Line("-------Facts---------");
  for (int i = 0; i < brain.FactNames.Count(); ++i)
    out.Line("Fact {", brain.FactNames[i], "} = {", i < brain.FactValues.Count() ? brain.FactValues[i] : "", "}");

  out.Line("-----Collections-----");
  for (const auto& e : brain.Collections.Entries())
    if (e.Object) out.Collection(*static_cast<const DataCollectionClass*>(e.Object));
  out.Line();
  return std::move(out.text);
}

bool WriteScriptFile(BrainClass& brain, const std::string& file_name) {
  EngineCall call(brain);
  return WriteFileReplacing(file_name, WriteScriptText(brain));
}

}  // namespace velmor
