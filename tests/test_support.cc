// Shared fixtures of the test suite.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "text/text_utils.h"
#include "model/data_collection.h"

namespace velmor::test {

// Builds brains and model objects for tests, runs single model operations on them and turns the
// results into strings a test can compare. The builders return objects outside a model; the
// wrappers ask the object for its brain and give a neutral result when there is none, so an object
// has to be added to a model before it is scored or run. What a response or task list says is
// queued in the brain and collected by Drain. DumpModel first walks the model, noting each
// object's path, and then uses those paths to describe the name registry.
TestBrain::TestBrain() {
  brain = std::make_unique<BrainClass>();
  brain->Random.Seed(12345);
  // The lambda reads now at each call, so assigning now moves the time. It holds the address of
  // this object, so a TestBrain must stay where it was built.
  brain->Engine->Clock.Source = [this] { return now; };
  // Puts LastInput on the same time line as the clock: the idle time between the two is 0 until a
  // test moves now.
  brain->LastInput = now;
  brain->Engine->ShowMessage = [this](const std::string& m) { messages.push_back(m); };
  // Tests on this fixture call VolitionTick themselves after moving now; those of the timer thread
  // build a plain BrainClass instead.
  brain->VolitionTimer.Manual = true;
}

int32_t Score(PatternClass& pattern, const std::string& input) {
  BrainClass* brain = pattern.Brain();
  // The 0 for a pattern without a brain looks just like a real score of 0.
  if (!brain) return 0;
  TurnContext turn(*brain, input);
  return pattern.Score(turn);
}

int32_t Score(StepPatternClass& step_pattern, const std::string& input) {
  BrainClass* brain = step_pattern.Brain();
  if (!brain) return 0;
  TurnContext turn(*brain, input);
  return step_pattern.Score(turn);
}

int32_t Evaluate(WordFragmentClass& fragment, const std::string& input, int& position) {
  BrainClass* brain = fragment.Brain();
  if (!brain) return 0;
  TurnContext turn(*brain, input, fragment.OwnerPattern(), fragment.OwnerStepPattern());
  // Evaluate is called directly, without a pattern's Score before it, so the turn's prepared input
  // has to be filled here first.
  turn.Prepared.PrepareUnexpanded(MayHoldToken(input));
  return fragment.Evaluate(turn, position);
}

std::string RemainingText(PatternClass& pattern, const std::string& text) {
  BrainClass* brain = pattern.Brain();
  if (!brain) return text;
  TurnContext turn(*brain, text, &pattern, nullptr);
  // The qualified name selects the engine's function, which takes a turn, and not the overloads of
  // the same name in this namespace.
  return velmor::RemainingText(turn, text);
}

std::string RemainingText(StepPatternClass& step_pattern, const std::string& text) {
  BrainClass* brain = step_pattern.Brain();
  if (!brain) return text;
  // The owner goes in as the step pattern, with null for the pattern; the overload above does the
  // reverse.
  TurnContext turn(*brain, text, nullptr, &step_pattern);
  return velmor::RemainingText(turn, text);
}

// Nothing is returned: a test looks at the effects in the brain, such as a fact or the output that
// Drain collects.
void ResolveToString(ResponseClass& response, const std::string& input) {
  BrainClass* brain = response.Brain();
  if (!brain) return;
  TurnContext turn(*brain, input, response.OwnerPattern(), response.OwnerStepPattern());
  response.ResolveToString(turn);
}

void RunTaskList(ResponseClass& response, const std::string& input) {
  BrainClass* brain = response.Brain();
  if (!brain) return;
  TurnContext turn(*brain, input, response.OwnerPattern(), response.OwnerStepPattern());
  response.RunTaskList(turn);
}

std::string TestBrain::Drain() {
  std::string result;
  for (const auto& e : brain->OutputList.Entries()) {
    // The separator depends on the text so far, not on the entry's index: "", "a" gives "a", while
    // "a", "" gives "a" followed by two spaces.
    if (result.empty()) result = e.Text;
    else result += "  " + e.Text;
  }
  // Without this, the next Drain would return the same entries again; tests that drain after each
  // tick rely on seeing only new output.
  brain->OutputList.Clear();
  return result;
}

std::unique_ptr<WordFragmentClass> MakeFragment(uint8_t type, const std::string& word, int32_t bonus,
                                                int32_t penalty, const std::string& the_name,
                                                const std::string& the_value) {
  auto f = std::make_unique<WordFragmentClass>();
  f->Relation = type;
  f->WordFrag = word;
  f->Bonus = bonus;
  f->Penalty = penalty;
  f->TheName = the_name;
  f->TheValue = the_value;
  return f;
}

std::unique_ptr<ResponseClass> MakeResponse(uint8_t type, const std::string& out_text, const std::string& the_name,
                                            const std::string& the_value) {
  auto r = std::make_unique<ResponseClass>();
  r->ResponseType = type;
  r->OutText = out_text;
  r->TheName = the_name;
  r->TheValue = the_value;
  return r;
}

// Tasks take their type from the same range of values as responses: tests pass kRespJustText here
// as well as kTaskGoto.
std::unique_ptr<TaskClass> MakeTask(uint8_t type, const std::string& out_text, const std::string& the_name,
                                    const std::string& the_value) {
  auto t = std::make_unique<TaskClass>();
  t->ResponseType = type;
  t->OutText = out_text;
  t->TheName = the_name;
  t->TheValue = the_value;
  return t;
}

PatternClass* AddSimplePattern(KnowledgeClass& mode, const std::vector<std::string>& and_words,
                               const std::string& reply, const std::string& name) {
  auto p = std::make_unique<PatternClass>();
  p->Name = name;
  // Taken before the move, which leaves p null. The mode owns the pattern from then on, and the
  // returned pointer is good only while the mode keeps it.
  PatternClass* raw = p.get();
  mode.AddPattern(std::move(p));
  for (const auto& w : and_words) raw->AddFragment(MakeFragment(kFragAnd, w));
  raw->AddResponse(MakeResponse(kRespJustText, reply));
  return raw;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer. It
  // returns null when no folder could be made.
  char* made = mkdtemp(templ.data());
  path = made ? made : templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code reports a failed removal in ec. An exception leaving a
  // destructor would end the whole test run.
  std::filesystem::remove_all(path, ec);
}

// Binary mode keeps "\r\n" as two bytes on every platform. A file that cannot be opened reads as
// "", the same as an empty one.
std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  // The explicit length also writes NUL bytes inside the string. The stream is flushed and closed
  // on return, so the file can be read back at once.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Prints the model depth first in stored order, so two dumps can be compared as plain strings.
// Paths are built from indexes on the way down: "m0/p2/h1/r0/t3" is task 3 of response 0 of
// threshold 1 of pattern 2 in mode 0.
class ModelDumper {
 public:
  std::ostringstream out;
  // Used for lookup only and never iterated, so the order of addresses in memory cannot change the
  // dump.
  std::map<const ModelObject*, std::string> where;  // object -> its path

  // Every object printed goes through here, which keeps where complete. An object without a name
  // ends its line in a bare " #".
  void Line(int depth, const ModelObject* o, const std::string& path, const std::string& text) {
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << text << " #" << o->Name << "\n";
    where[o] = path;
  }

  void Response(int d, const std::string& path, const ResponseClass& r) {
    Line(d, &r, path, "Response [" + r.OutText + "] " + std::to_string(r.ResponseType) + " [" + r.TheName + "] [" +
                          r.TheValue + "]");
    for (size_t i = 0; i < r.Tasks.size(); ++i) {
      const TaskClass& t = *r.Tasks[i];
      Line(d + 1, &t, path + "/t" + std::to_string(i),
           "Task [" + t.OutText + "] " + std::to_string(t.ResponseType) + " [" + t.TheName + "] [" + t.TheValue + "]");
    }
  }

  void Fragment(int d, const std::string& path, const WordFragmentClass& f) {
    Line(d, &f, path,
         "Fragment " + std::to_string(f.Relation) + " " + std::to_string(f.Bonus) + " " + std::to_string(f.Penalty) +
             " [" + f.WordFrag + "] [" + f.TheName + "] [" + f.TheValue + "]");
  }

  // A template because patterns and step patterns both have Fragments and Responses and are
  // printed alike, one level deeper for a step pattern.
  template <class Owner>
  void FragmentsAndResponses(int d, const std::string& path, const Owner& o) {
    for (size_t i = 0; i < o.Fragments.size(); ++i) Fragment(d, path + "/f" + std::to_string(i), *o.Fragments[i]);
    for (size_t i = 0; i < o.Responses.size(); ++i) Response(d, path + "/r" + std::to_string(i), *o.Responses[i]);
  }

  void Brain(const BrainClass& b) {
    // States are plain strings, not objects, so they get no path.
    for (int i = 0; i < b.StateNames.Count(); ++i) out << "State [" << b.StateNames[i] << "]\n";
    for (size_t m = 0; m < b.Modes().size(); ++m) {
      const KnowledgeClass& mode = *b.Modes()[m];
      const std::string mp = "m" + std::to_string(m);
      Line(0, &mode, mp, "Mode [" + mode.ModeName + "]");
      for (size_t p = 0; p < mode.PatternCount(); ++p) {
        const PatternClass& pat = *mode.PatternAt(p);
        const std::string pp = mp + "/p" + std::to_string(p);
        Line(1, &pat, pp, "Pattern " + std::to_string(pat.OrderBonus) + "," + std::to_string(pat.OrderPenalty));
        FragmentsAndResponses(2, pp, pat);
        for (size_t t = 0; t < pat.Thresholds().size(); ++t) {
          const ThresholdClass& th = *pat.Thresholds()[t];
          const std::string tp = pp + "/h" + std::to_string(t);
          Line(2, &th, tp, "Threshold " + std::to_string(th.HitFrom) + "," + std::to_string(th.HitTo));
          // Depth 3 sets these apart from the pattern's own responses, printed at depth 2.
          for (size_t r = 0; r < th.Responses.size(); ++r) Response(3, tp + "/r" + std::to_string(r), *th.Responses[r]);
        }
        for (size_t s = 0; s < pat.StateResponses().size(); ++s) {
          const StateClass& st = *pat.StateResponses()[s];
          const std::string sp = pp + "/s" + std::to_string(s);
          Line(2, &st, sp, "ForState [" + st.StateName + "]");
          for (size_t r = 0; r < st.Responses.size(); ++r) Response(3, sp + "/r" + std::to_string(r), *st.Responses[r]);
        }
      }
    }
    for (size_t i = 0; i < b.Procs().size(); ++i) {
      const ProcClass& proc = *b.Procs()[i];
      const std::string pp = "proc" + std::to_string(i);
      Line(0, &proc, pp, "Procedure [" + proc.ProcName + "] start [" + proc.StartStep + "]");
      for (size_t s = 0; s < proc.Steps.size(); ++s) {
        const StepClass& step = *proc.Steps[s];
        // "st" for steps and "sp" for step patterns keep these paths distinct from "s", used for a
        // pattern's state responses.
        const std::string sp = pp + "/st" + std::to_string(s);
        Line(1, &step, sp, "Step [" + step.StepName + "] [" + step.Prompt + "]");
        for (size_t k = 0; k < step.StepPatterns.size(); ++k) {
          const StepPatternClass& spat = *step.StepPatterns[k];
          const std::string kp = sp + "/sp" + std::to_string(k);
          Line(2, &spat, kp, "StepPattern");
          FragmentsAndResponses(3, kp, spat);
        }
      }
    }
    for (int i = 0; i < b.Facts.Count(); ++i)
      out << "Fact [" << b.Facts.Name(i) << "] = [" << b.Facts.Value(i) << "]\n";
    for (const auto& e : b.Collections().Entries()) {
      const auto* c = static_cast<const DataCollectionClass*>(e.Object);
      // An entry may carry no object; it is left out of the dump.
      if (!c) continue;
      // Both the list's key and the collection's own name are printed, so a difference between
      // them shows. The path uses the name instead of an index.
      Line(0, c, "c:" + c->CollectionName,
           "Collection [" + e.Text + "] [" + c->CollectionName + "] " + (c->Members.Sorted() ? "sorted" : "unsorted"));
      for (const auto& m : c->Members.Entries()) out << "  [" << m.Text << "]\n";
    }
  }
};

}  // namespace

std::string DumpModel(const BrainClass& brain, bool registry) {
  ModelDumper d;
  // Has to come before the registry part, which finds its paths in where.
  d.Brain(brain);
  if (registry) {
    for (int i = 0; i < brain.NameRegistry.Size(); ++i) {
      // Removed entries still count in Size, so they are skipped by index.
      if (brain.NameRegistry.Removed(i)) continue;
      const NameList::Entry& e = brain.NameRegistry.At(i);
      auto it = d.where.find(e.Object);
      // The brain is tested first because the walk records no path for it. The object pointer is
      // only compared, never followed, so an entry whose object the walk did not meet can still be
      // printed, as "(not in the model)".
      d.out << "Registry [" << e.Text << "] -> "
            << (e.Object == &brain ? "brain" : it == d.where.end() ? "(not in the model)" : it->second) << "\n";
    }
  }
  return d.out.str();
}

}  // namespace velmor::test
