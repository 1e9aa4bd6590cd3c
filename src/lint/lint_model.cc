// Building the linter's model: one pass over the lines of a script and the
// files it includes, following the reader's current objects and context so
// that every pattern, response and task lands where the reader puts it.
#include "lint/lint_model.h"

#include <algorithm>
#include <string_view>

#include "model/response_types.h"
#include "model/fragment_types.h"
#include "text/text_utils.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/script_syntax.h"

namespace velmor {
namespace {

// Turns script text into a LintModel, starting at BuildLintModel: ReadFile loads a file,
// SplitScriptLines cuts it, and each line is classified, stored and handed to Take, which files it
// under the current objects. An include line makes Take call ReadFile again, so the objects in
// cur_ are shared across files, while the Context below belongs to one file and decides where a
// response goes. Patterns sit in one flat list that modes and steps refer to by index, so the
// builder only ever appends to it. The functions after the builder split text, judge a file's
// shape, list actions and order places.
enum class Context { None, Collection, Pattern, StepPattern, Threshold, StateResponse };

// The reader's shared state, as indexes into the model (-1: none).
struct Current {
  int Mode = 0;
  int Pattern = -1;
  int StepPattern = -1;
  int Proc = -1;
  int Step = -1;  // into Procedures[StepProc].Steps
  // Kept apart from Proc because a new procedure line moves Proc only; Step still indexes the
  // steps of the procedure it was read under.
  int StepProc = -1;
  int ResponsePattern = -1, Response = -1;  // the last response
  int LastPattern = -1;                     // the pattern NAME-OBJECT would name, else -1
  bool LastIsObject = false;                // NAME-OBJECT names something at all
};

// One Builder serves one model: the constructor adds the built-in entries, and the limits on files
// and bytes count over all of its reads. It holds the model by reference and the text by pointer,
// so both must outlive it.
class Builder {
 public:
  Builder(LintModel& model, const std::string* text) : m_(model), text_(text) {
    // The built-in mode sits at index 0, which is where each read starts, so patterns that come
    // before any mode line have a mode to go to. Its empty place shows that no script line
    // declared it.
    m_.Modes.push_back(LintMode{LintPlace{}, "Default", {}});
    m_.States.push_back(LintName{LintPlace{}, "Normal", {}});
  }

  void ReadFile(const std::string& name) {
    for (const LintFile& f : m_.Files)
      if (f.Name == name) return;  // each file once (the reader refuses cycles)
    // The reader's own bounds on what one load reads hold here too; the
    // reader has said so when they were reached.
    if (static_cast<long>(m_.Files.size()) >= kMaxLoadFiles || bytes_read_ >= kMaxLoadBytes) return;
    // The entry is added before the file is read, so a file that can't be read is still listed,
    // with Readable unset, and a file that includes itself is stopped by the loop above.
    m_.Files.push_back(LintFile{});
    // An index rather than a reference, because a nested include appends to Files and may move its
    // entries.
    const size_t index = m_.Files.size() - 1;
    m_.Files[index].Name = name;
    std::string bytes;
    // Only the first file can come from memory; files it includes are read from disk even when a
    // text was given.
    if (text_ && index == 0) bytes = text_->substr(0, static_cast<size_t>(kMaxLoadBytes));
    else if (!ReadRegularFile(name, bytes, static_cast<size_t>(kMaxLoadBytes - bytes_read_))) return;
    bytes_read_ += bytes.size();
    m_.Files[index].Readable = true;
    // The counts go through a scratch entry and are copied one by one, since the real entry
    // already holds Name and Readable.
    LintFile counted;
    const std::vector<std::string> lines = SplitScriptLines(bytes, &counted);
    m_.Files[index].HasCr = counted.HasCr;
    m_.Files[index].CrLfLines = counted.CrLfLines;
    m_.Files[index].LoneLfLines = counted.LoneLfLines;
    m_.Files[index].FirstLoneLfLine = counted.FirstLoneLfLine;

    // A read starts from the brain's first mode, with nothing else current.
    cur_ = Current{};
    cur_.Mode = m_.Modes.empty() ? -1 : 0;
    cur_.LastIsObject = cur_.Mode >= 0;
    Context context = Context::None;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& text = lines[i];
      const LintPlace place{name, static_cast<int>(i) + 1};
      // The context passed here is the one before this line takes effect; Take may change it
      // afterwards for the next line.
      const int kind = ClassifyLine(text, context == Context::Collection);
      LintLine line;
      line.Kind = kind;
      line.InCollection = context == Context::Collection && kind == kLineNone;
      line.Text = text;
      m_.Files[index].Lines.push_back(line);
      Take(kind, text, place, context);
    }
  }

 private:
  // The pointer holds only until the next push_back on m_.Patterns, so fetch it again from the
  // index each time. An index of -1 gives null.
  LintPattern* Pattern(int i) { return i >= 0 ? &m_.Patterns[static_cast<size_t>(i)] : nullptr; }

  void Take(int kind, const std::string& text, const LintPlace& place, Context& context) {
    // The field calls below each take their piece from the front of rest, so their order is the
    // order of the fields on the line.
    std::string_view rest = StripKeywordView(text);
    switch (kind) {
      case kLineEndCollection:
        context = Context::None;
        break;
      case kLineStartCollection: {
        LintCollection c{place, TakeBraceField(rest)};
        // A collection without a name is not recorded, but it still opens the context, so the
        // lines after it are classified as collection content.
        if (!c.Name.empty()) m_.Collections.push_back(c);
        context = Context::Collection;
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineMode: {
        LintMode mode{place, TakeBraceField(rest), {}};
        cur_.Mode = -1;
        for (size_t i = 0; i < m_.Modes.size(); ++i)
          if (EqualNoCase(m_.Modes[i].Name, mode.Name)) {
            // The new mode takes the old one's place and its name's case.
            mode.Name = m_.Modes[i].Name;
            // The replacement starts with no patterns. Those of the old mode stay in m_.Patterns,
            // so other indexes keep their meaning, but no mode lists them. With a line for
            // "default", entry 0 is replaced and still called "Default".
            m_.Modes[i] = mode;
            cur_.Mode = static_cast<int>(i);
          }
        if (cur_.Mode < 0) {
          m_.Modes.push_back(mode);
          cur_.Mode = static_cast<int>(m_.Modes.size()) - 1;
        }
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineFact:
      {
        LintName fact{place, TakeBraceField(rest), {}};
        fact.Value = TakeBraceField(rest);
        // Facts and states are appended even when the name is already there, unlike modes, so
        // repeated declarations remain visible in the model.
        m_.Facts.push_back(std::move(fact));
      }
        break;
      case kLineState:
        m_.States.push_back(LintName{place, TakeBraceField(rest), {}});
        break;
      case kLineProcedure: {
        LintProcedure proc{place, TakeBraceField(rest), {}};
        cur_.Proc = -1;
        // Empty names are not compared, so two unnamed procedures stay two entries.
        if (!proc.Name.empty()) {
          for (size_t i = 0; i < m_.Procedures.size(); ++i)
            if (EqualNoCase(m_.Procedures[i].Name, proc.Name)) {
              m_.Procedures[i] = proc;
              cur_.Proc = static_cast<int>(i);
            }
        }
        if (cur_.Proc < 0) {
          // An unnamed procedure is kept aside by the reader; it stays
          // current, so the model keeps it too (nothing can start it).
          m_.Procedures.push_back(proc);
          cur_.Proc = static_cast<int>(m_.Procedures.size()) - 1;
        }
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineStep: {
        if (cur_.Proc < 0) break;
        LintStep step;
        step.Place = place;
        step.Name = TakeBraceField(rest);
        step.Prompt = TakeBraceField(rest);
        auto& steps = m_.Procedures[static_cast<size_t>(cur_.Proc)].Steps;
        int at = -1;
        // A step of the same name is replaced in place and keeps its first spelling: with steps
        // "Ask" and "Pay", a new "ask" becomes entry 0, named "Ask". Unnamed steps never match and
        // are appended.
        for (size_t i = 0; i < steps.size(); ++i)
          if (!step.Name.empty() && EqualNoCase(steps[i].Name, step.Name)) at = static_cast<int>(i);
        if (at >= 0) {
          step.Name = steps[static_cast<size_t>(at)].Name;
          steps[static_cast<size_t>(at)] = step;
        } else {
          steps.push_back(step);
          at = static_cast<int>(steps.size()) - 1;
        }
        cur_.StepProc = cur_.Proc;
        cur_.Step = at;
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineForMode: {
        if (cur_.Mode < 0) break;
        LintPattern p;
        p.Place = place;
        p.OrderBonus = ReadPlainInteger(TakeCommaField(rest));
        p.OrderPenalty = ReadPlainInteger(TakeCommaField(rest));
        m_.Patterns.push_back(p);
        cur_.Pattern = static_cast<int>(m_.Patterns.size()) - 1;
        m_.Modes[static_cast<size_t>(cur_.Mode)].Patterns.push_back(cur_.Pattern);
        context = Context::Pattern;
        cur_.LastPattern = cur_.Pattern;
        cur_.LastIsObject = true;
        break;
      }
      case kLineForStep: {
        if (cur_.Step < 0) break;
        LintProcedure& proc = m_.Procedures[static_cast<size_t>(cur_.StepProc)];
        LintStep& step = proc.Steps[static_cast<size_t>(cur_.Step)];
        LintPattern p;
        p.Place = place;
        p.IsStep = true;
        p.Procedure = proc.Name;
        p.Step = step.Name;
        // proc and step refer into m_.Procedures, so growing m_.Patterns leaves them valid.
        m_.Patterns.push_back(p);
        cur_.StepPattern = static_cast<int>(m_.Patterns.size()) - 1;
        step.Patterns.push_back(cur_.StepPattern);
        context = Context::StepPattern;
        cur_.LastPattern = cur_.StepPattern;
        cur_.LastIsObject = true;
        break;
      }
      case kLineThreshold: {
        // cur_.Pattern still holds the last mode pattern while a step pattern is open, so without
        // the context test the threshold would land on that earlier pattern.
        if (context == Context::StepPattern || cur_.Pattern < 0) break;
        LintThreshold t{place, ReadIntField(TakeCommaField(rest)), 0};
        t.To = ReadIntField(TakeCommaField(rest));
        Pattern(cur_.Pattern)->Thresholds.push_back(t);
        context = Context::Threshold;
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineForState: {
        if (context == Context::StepPattern || cur_.Pattern < 0) break;
        Pattern(cur_.Pattern)->StateResponses.push_back(LintStateResponse{place, TakeBraceField(rest)});
        context = Context::StateResponse;
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineFragment: {
        const bool in_step = context == Context::StepPattern;
        // Only an open step pattern takes fragments for itself. In any other context, even after a
        // collection has ended, they go to the last mode pattern.
        const int target = in_step ? cur_.StepPattern : cur_.Pattern;
        if (target < 0) break;
        LintFragment f;
        f.Place = place;
        f.TypeText = TakeCommaField(rest);
        f.Type = FragmentTypeFromName(f.TypeText);
        f.Bonus = ReadIntField(TakeCommaField(rest));
        f.Penalty = ReadIntField(TakeCommaField(rest));
        f.Word = TakeBraceField(rest);
        f.Name = TakeBraceField(rest);
        f.Value = TakeBraceField(rest);
        Pattern(target)->Fragments.push_back(f);
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineResponse: {
        int target = -1;
        LintResponseOwner owner = LintResponseOwner::Pattern;
        switch (context) {
          case Context::Pattern: target = cur_.Pattern; break;
          case Context::StepPattern:
            target = cur_.StepPattern;
            owner = LintResponseOwner::StepPattern;
            break;
          case Context::Threshold:
            target = cur_.Pattern;
            owner = LintResponseOwner::Threshold;
            break;
          case Context::StateResponse:
            target = cur_.Pattern;
            owner = LintResponseOwner::StateResponse;
            break;
          default: break;
        }
        // Outside a pattern, threshold or state context the target is still -1, and the response
        // is left out of the model.
        if (target < 0) break;
        LintResponse r;
        r.Response = Action(place, false, rest);
        r.Owner = owner;
        // Responses of thresholds and states go into the pattern's one list too, told apart by
        // Owner; this is how Actions reaches them all.
        Pattern(target)->Responses.push_back(r);
        cur_.ResponsePattern = target;
        cur_.Response = static_cast<int>(Pattern(target)->Responses.size()) - 1;
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineTask: {
        // A task follows the last response, whatever the context: after a new pattern line it
        // still joins the response read before it.
        if (cur_.Response < 0) break;
        Pattern(cur_.ResponsePattern)->Responses[static_cast<size_t>(cur_.Response)].Tasks.push_back(
            Action(place, true, rest));
        cur_.LastPattern = -1;
        cur_.LastIsObject = true;
        break;
      }
      case kLineNameObject: {
        const std::string name = TakeBraceField(rest);
        m_.ObjectNames.push_back(LintName{place, name, {}});
        // A name reaches a pattern only while LastPattern is set. After a pattern line and then a
        // fragment line it is -1, so the name is kept in ObjectNames alone.
        if (LintPattern* p = Pattern(cur_.LastPattern)) p->Name = name;
        break;
      }
      case kLineAutoName:
        m_.HasAutoNames = true;
        break;
      case kLineInclude: {
        const std::string path = TakeBraceField(rest);
        // For a missing file, or one already read, cur_ stays as it was; the reset happens only
        // once a file has been loaded.
        if (!FileExists(path)) break;
        // The included read starts afresh and leaves its state to this one;
        // only the context and line numbers are this file's own.
        ReadFile(path);
        break;
      }
      default:
        break;
    }
  }

  // Responses and tasks share one field layout, so both are parsed here. rest is taken by value,
  // and the caller's view does not move.
  static LintAction Action(const LintPlace& place, bool task, std::string_view rest) {
    LintAction a;
    a.Place = place;
    a.IsTask = task;
    a.Text = TakeBraceField(rest);
    a.TypeText = TakeCommaField(rest);
    a.Type = ResponseTypeFromName(a.TypeText);
    a.Name = TakeBraceField(rest);
    a.Value = TakeBraceField(rest);
    return a;
  }

  LintModel& m_;
  const std::string* text_;  // the first file's text, or null to read it
  Current cur_;
  // Total over all files. ReadFile returns once it reaches kMaxLoadBytes, so the remainder passed
  // to ReadRegularFile is above zero.
  uint64_t bytes_read_ = 0;
};

}  // namespace

// A single CR anywhere makes CR the line end for the whole text; otherwise LF is. "a\r\nb\nc\r"
// gives two lines, "a" and "b\nc", with CrLfLines 1, LoneLfLines 1 and FirstLoneLfLine 2. file may
// be null when the counts are not wanted.
std::vector<std::string> SplitScriptLines(const std::string& bytes, LintFile* file) {
  // Text ends at the first 0x1A byte, and a CR after it has no say in the line ends. When there is
  // none, find returns npos and min picks the full size.
  const std::string_view text(bytes.data(), std::min(bytes.find('\x1A'), bytes.size()));
  const bool has_cr = text.find('\r') != std::string_view::npos;
  const char end_char = has_cr ? '\r' : '\n';
  std::vector<std::string> lines;
  size_t pos = 0;
  // A line end at the very end adds no empty line: "a\n" is one line, "a\n\n" is two.
  while (pos < text.size()) {
    size_t end = text.find(end_char, pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    lines.emplace_back(line);
    if (file && has_cr) {
      const size_t lf = std::count(line.begin(), line.end(), '\n');
      // Tested before the count is raised, so only the first such line is kept. The line is
      // already in lines, so size() is its number from 1.
      if (lf > 0 && file->LoneLfLines == 0) file->FirstLoneLfLine = static_cast<int>(lines.size());
      file->LoneLfLines += static_cast<int>(lf);
    }
    pos = end + 1;
    // An LF right after the CR belongs to the line end; left in place, it would open the next line
    // and be counted as a lone LF.
    if (has_cr && pos < text.size() && text[pos] == '\n') {
      ++pos;
      if (file) ++file->CrLfLines;
    }
  }
  if (file) file->HasCr = has_cr;
  return lines;
}

// One script line or the marker text is enough for kScript. A file with no lines, as when it could
// not be read, comes out as kEmpty.
ScriptShape ShapeOf(const LintFile& file) {
  // Lines are cut at CR and at LF alike here, so that a file of the other
  // rule's lines still shows its script lines.
  bool blank = true;
  for (const LintLine& whole : file.Lines) {
    std::string_view rest = whole.Text;
    while (true) {
      const size_t lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      if (!TrimView(line).empty()) blank = false;
      if (ClassifyLine(line, false) != kLineNone || FindNoCase("Velmor-Language File", std::string(line)) > 0)
        return ScriptShape::kScript;
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }
  return blank ? ScriptShape::kEmpty : ScriptShape::kNoScript;
}

// Each response comes directly before its own tasks, pattern by pattern. The pointers refer into
// this model's Patterns, so they must not be used after the model is changed or destroyed.
std::vector<LintModel::ActionRef> LintModel::Actions() const {
  std::vector<ActionRef> out;
  for (size_t p = 0; p < Patterns.size(); ++p)
    for (const LintResponse& r : Patterns[p].Responses) {
      out.push_back(ActionRef{&r.Response, static_cast<int>(p), Patterns[p].IsStep});
      for (const LintAction& t : r.Tasks) out.push_back(ActionRef{&t, static_cast<int>(p), Patterns[p].IsStep});
    }
  return out;
}

bool PlaceBefore(const LintModel& model, const LintPlace& a, const LintPlace& b) {
  auto rank = [&](const std::string& name) {
    size_t i = 0;
    while (i < model.Files.size() && model.Files[i].Name != name) ++i;
    // An unknown name ranks as Files.size(), after every listed file.
    return i;
  };
  const size_t ra = rank(a.File), rb = rank(b.File);
  return ra != rb ? ra < rb : a.Line < b.Line;
}

// text, when not null, stands in for the contents of file, whose name is still recorded for
// places; it is needed only during the call.
LintModel BuildLintModel(const std::string& file, const std::string* text) {
  LintModel model;
  Builder builder(model, text);
  builder.ReadFile(file);
  return model;
}

}  // namespace velmor
