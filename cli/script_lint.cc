// The analysis behind the warnings of `velmor check`, done with the same
// line classification and field readers as the script reader.
#include "script_lint.h"

#include <algorithm>
#include <vector>

#include "model/fragment_types.h"
#include "model/response_types.h"
#include "text/text_utils.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/script_syntax.h"
#include "text/text_utils.h"

namespace velmor::cli {
namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The keyword that a line of no kind was probably meant to start with, or
// nothing. Only the first word counts (letters and hyphens), and only when
// the line looks like a script line: fields follow, or the word stands
// alone, or it is hyphenated like most keywords. Prose in comments rarely
// passes both tests.
std::string ResemblesKeyword(const std::string& line) {
  const std::string t = Trim(line);
  size_t n = 0;
  while (n < t.size() && ((t[n] >= 'A' && t[n] <= 'Z') || (t[n] >= 'a' && t[n] <= 'z') || t[n] == '-')) ++n;
  // One edit would already change half of a two-letter word, so words this short are not compared
  // at all.
  if (n < 3) return std::string();
  const std::string word = AsciiUpper(t.substr(0, n));
  const std::string rest = t.substr(n);
  const bool looks_like_script = rest.find('{') != std::string::npos || rest.find(',') != std::string::npos ||
                                 Trim(rest).empty() || word.find('-') != std::string::npos;
  if (!looks_like_script) return std::string();
  // A word of five characters may be one edit away from a keyword, a word of six two edits.
  // best_distance starts one above the limit, so with 2 allowed it is 3, and the strict comparison
  // below lets 1 and 2 through.
  const int allowed = word.size() <= 5 ? 1 : 2;
  std::string best;
  int best_distance = allowed + 1;
  for (int kind = kLineNone + 1; kind < kLineKindCount; ++kind) {
    const std::string_view k = ScriptKeyword(kind);
    const int d = EditDistance(word, k);
    // Distance 0 is a keyword spelt correctly on a line that is of no kind for some other reason,
    // so there is nothing to suggest. On a tie the keyword of the lower kind stays.
    if (d >= 1 && d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  return best;
}

// A keyword in the letter case that authors write it in ("For-Mode").
std::string Pretty(const std::string& keyword) {
  std::string out = keyword;
  bool start = true;
  // start is true for the first character and after each hyphen, where the capital is kept:
  // "FOR-MODE" becomes "For-Mode".
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z' && !start) c = static_cast<char>(c + 32);
    start = c == '-';
  }
  return out;
}

// The tasks that one RESPONSE line collects, for the label check.
struct TaskList {
  // Set by a RESPONSE line that has a context, and cleared by close_tasks. While it is false, TASK
  // lines are not collected or checked against a response.
  bool open = false;
  int response_line = 0;
  int response_type = 0;
  // Keeps a response of the wrong type to one warning, however many tasks follow it.
  bool warned_not_task_list = false;
  std::vector<std::string> labels;
  std::vector<std::pair<int, std::string>> jumps;  // line, label
};

}  // namespace

// An empty line between two CRs is kept, because line numbers are counted from the result:
// "a\r\r\nb" gives "a", "" and "b". A CR at the very end adds no empty line after it.
std::vector<std::string> SplitScriptLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool have_line = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1A') break;
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
      have_line = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    have_line = true;
  }
  if (have_line) lines.push_back(line);
  return lines;
}

// d[i][j] is the distance between the first i bytes of a and the first j bytes of b, so row 0 and
// column 0 are pure insertions and deletions. Letter case counts as a difference; ResemblesKeyword
// therefore passes its word in upper case.
int EditDistance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped cost one step from the cell two back on both sides: "MDOE" against
      // "MODE" gives 1, where replacements alone would give 2. The tests for i > 1 and j > 1 keep
      // the indexes from running below 0.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

ScriptShape ShapeOfScript(std::string_view bytes) {
  bool blank = true;
  // The cast matters where char is signed: bytes above 127 would be negative there and would pass
  // for blanks.
  for (char c : bytes)
    if (static_cast<unsigned char>(c) > 32) {
      blank = false;
      break;
    }
  if (blank) return ScriptShape::kEmpty;
  // Lines end at CR or LF here, so that a file with LF line ends (which
  // the LF warning covers) still counts as a script.
  size_t start = 0;
  // start may equal the size, for text that ends in a line end; the last line is then empty. With
  // no line end left, end becomes the size and start goes one past it, which stops the loop.
  while (start <= bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    if (FindNoCase("Velmor-Language File", line) > 0) return ScriptShape::kScript;
    if (ClassifyLine(line, false) != kLineNone) return ScriptShape::kScript;
    start = end + 1;
  }
  return ScriptShape::kNoScript;
}

// The name goes into visited before the file is read, so files that include each other under the
// same names do not recurse forever. An included file is checked at its INCLUDE line, so its
// warnings land between those of the file that includes it.
void LintScriptFile(const std::string& file, std::vector<LintWarning>& warnings, std::set<std::string>& visited) {
  if (!visited.insert(file).second) return;
  std::string bytes;
  if (!ReadRegularFile(file, bytes, kMaxLoadBytes)) return;  // the reader reports it
  auto warn = [&](int line, const std::string& message) { warnings.push_back({file, line, message}); };

  // Without the end byte, find returns npos, which is larger than any size, so min picks the whole
  // text.
  const size_t end = std::min(bytes.find('\x1A'), bytes.size());
  const std::string_view body(bytes.data(), end);
  // A file with even one CR passes on to the line checks. Otherwise the check stops after this
  // warning, since the text would be split into a single line and further warnings would say
  // little.
  if (body.find('\n') != std::string_view::npos && body.find('\r') == std::string_view::npos) {
    warn(1,
         "the lines end in LF alone; script lines end in CR or CR LF, so the whole file reads as one line "
         "(save it with CR LF line ends)");
    return;
  }

  const std::vector<std::string> lines = SplitScriptLines(body);
  bool in_collection = false;
  int collection_line = 0;
  // Enough of the reader's context to know whether a RESPONSE line is
  // taken (and its TASK lines with it); the reader reports the others.
  bool proc_seen = false, step_seen = false, pattern_seen = false, context_set = false;
  TaskList tasks;
  // Jumps are judged when the list ends, not where they stand, because a Goto may come before its
  // Set Label. This runs at the next RESPONSE or INCLUDE and at the end of the file, and leaves an
  // empty, closed list behind.
  auto close_tasks = [&]() {
    if (tasks.open) {
      for (const auto& jump : tasks.jumps) {
        const int line = jump.first;
        const std::string& label = jump.second;
        if (label.find('^') != std::string::npos) continue;  // known only when it runs
        if (label.find('=') != std::string::npos) {
          warn(line, "the label " + Quote(label) + " holds \"=\" and can never be jumped to");
          continue;
        }
        // Labels match without regard to letter case, so a Goto to "again" finds a Set Label named
        // "Again".
        const bool defined = std::any_of(tasks.labels.begin(), tasks.labels.end(),
                                         [&](const std::string& l) { return EqualNoCase(l, label); });
        if (!defined)
          warn(line, "no Set Label of this task list (the response on line " + std::to_string(tasks.response_line) +
                         ") defines the label " + Quote(label));
      }
    }
    tasks = TaskList();
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    const int kind = ClassifyLine(line, in_collection);
    // Lines inside a collection are its members and get none of the checks below. Its end also
    // clears the context, so a RESPONSE right after it is not taken until a line such as For-Mode
    // sets a context again.
    if (in_collection) {
      if (kind == kLineEndCollection) {
        in_collection = false;
        context_set = false;
      }
      continue;
    }
    // The context is brought up to date before the line is checked. A step counts only after a
    // procedure, For-Step only after a step, and Threshold and For-State only after a For-Mode.
    // pattern_seen outlives a collection, so a For-State after one can set the context again.
    switch (kind) {
      case kLineProcedure: proc_seen = true; break;
      case kLineStep: step_seen = step_seen || proc_seen; break;
      case kLineForMode:
        pattern_seen = true;
        context_set = true;
        break;
      case kLineForStep: context_set = context_set || step_seen; break;
      case kLineThreshold:
      case kLineForState: context_set = context_set || pattern_seen; break;
      default: break;
    }
    switch (kind) {
      case kLineNone: {
        const std::string keyword = ResemblesKeyword(line);
        if (!keyword.empty())
          warn(number, "this line has no keyword and is skipped; did you mean " + Quote(Pretty(keyword)) + "?");
        break;
      }
      case kLineStartCollection:
        in_collection = true;
        collection_line = number;
        break;
      case kLineFragment: {
        std::string rest = line;
        StripKeyword(rest);
        const std::string type = ReadCommaField(rest);
        // An unknown name and a written "None" both come back as kFragNone, so the spelling is
        // compared to leave out authors who meant it.
        if (FragmentTypeFromName(type) == kFragNone && AsciiUpper(TrimView(type)) != "NONE")
          warn(number, "unknown fragment type " + Quote(Trim(type)) + " (read as \"None\", which always scores 0)");
        break;
      }
      case kLineResponse:
      case kLineTask: {
        std::string rest = line;
        StripKeyword(rest);
        // The fields are read in the order of the line, each call going on where the last one
        // stopped. The text has to be read past, although it is not used, to reach the type and
        // the name.
        ReadBraceField(rest);  // OutText
        const std::string type_name = ReadCommaField(rest);
        const std::string the_name = Trim(ReadBraceField(rest));
        const int type = ResponseTypeFromName(type_name);
        const char* what = kind == kLineResponse ? "response" : "task";
        if (type == kRespNone && AsciiUpper(TrimView(type_name)) != "NONE")
          warn(number, std::string("unknown ") + what + " type " + Quote(Trim(type_name)) +
                           " (read as \"None\", which does nothing)");
        if (kind == kLineResponse) {
          // The earlier list is closed even when this response is refused. Its TASK lines then
          // find no open list, rather than being added to the response before it.
          close_tasks();
          if (!context_set) break;  // the reader refuses it
          tasks.open = true;
          tasks.response_line = number;
          tasks.response_type = type;
          if (type == kTaskSetLabel || type == kTaskGoto || type == kTaskBranchIf)
            warn(number, Quote(ResponseTypeName(type)) +
                             " works only as a task; as a response it says \"UNKNOWN RESPONSE TYPE!\"");
          break;
        }
        if (!tasks.open) break;  // the reader reports a task without response
        if (tasks.response_type != kRespTaskList && !tasks.warned_not_task_list) {
          tasks.warned_not_task_list = true;
          warn(number, "the response on line " + std::to_string(tasks.response_line) + " is of type " +
                           Quote(ResponseTypeName(tasks.response_type)) +
                           "; only a \"Task List\" response runs its tasks");
        }
        // For these three task types the name field holds the label. Labels and jumps are
        // collected even if the response is not a task list, so its jumps are still checked.
        if (type == kTaskSetLabel) tasks.labels.push_back(the_name);
        if (type == kTaskGoto || type == kTaskBranchIf) tasks.jumps.emplace_back(number, the_name);
        break;
      }
      case kLineInclude: {
        std::string rest = line;
        StripKeyword(rest);
        const std::string path = ReadBraceField(rest);
        close_tasks();  // the included file decides which response comes next
        // What the included file leaves as context is not tracked here. Taking everything as seen
        // keeps the checks on for the RESPONSE and TASK lines that follow.
        proc_seen = step_seen = pattern_seen = context_set = true;
        if (!FileExists(path))
          warn(number, "INCLUDE of " + Quote(path) +
                           ", which does not exist (names are taken against the current directory); nothing is read");
        else
          LintScriptFile(path, warnings, visited);
        break;
      }
      default:
        break;
    }
  }
  // The last list of the file has no later RESPONSE or INCLUDE to close it, so its jumps would go
  // unchecked without this call.
  close_tasks();
  // The warning names the line that opened the collection, since that is where the author has to
  // look; the end of the file would say nothing.
  if (in_collection)
    warn(collection_line, "this collection is never ended: every later line of the file became one of its members");
}

}  // namespace velmor::cli
