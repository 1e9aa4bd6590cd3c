// Random brains and inputs for the differential check of the pattern index
// and of the full scan's compiled layout.
#include "index_differential.h"

#include <memory>

#include "model/brain.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/score_observer.h"
#include "lint/pattern_scores.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "match/pattern_index.h"
#include "script/script_reader.h"

namespace velmor::differential {
namespace {

// Words chosen for the whole-word test's edge cases: plurals and words
// inside words ('cacatt' holds CAT once its inner CAT is removed), digits
// next to words, bytes above 127, words with punctuation, blanks around a
// word (CUSTOM-Sub keeps them), phrases, carets, and the empty word.
const char* const kWords[] = {
    "cat",  "cats", "the",     "you",         "what",  "hi!",       "?",    "how are", "cafe", "caf",
    "café", "CAFÉ", "é",       "cat9",        "9",     "concatenate", "a cat", " cat ", "",   "x-y",
    "don't", "and", "hello",   "world",       "HeLLo", "tt",        "ca",   "at",      "cac", "^Fact{NAME}",
    "^Remain{}", "^LastFrag{}", "name is", "is",    "my",    "bob",       "ann",  "red",     "z",   "   ",
};
const char* const kInputPieces[] = {
    "Cats and a cat", "cacatt", "café", "CAFÉ au lait", "cat9 food", "a cat9 b", "hi!there", "how are you?",
    "what is the time", "concatenate", "my name is Ann", "Bob likes red", "hello world", "world hello",
    "HELLO", "x-y", "don't stop-2-go", "the cat", "you", "9", "?", "tt", "é", "zz", "is",
    "red and blue", "bob", "  spaced  ", "ca t", "cat", "CAT.", "the the the",
};
const char* const kCaretInputs[] = {"^Fact{NAME}", "^Remain{}", "^LastFrag{} cat", "^State{}", "^Add{1|2} cat"};
const int32_t kNumbers[] = {0, 1, 5, 7, 10, 50, 100, -1, -5, -20, -100, 30000, -30000, 29999, 2147483647, -2147483647 - 1};

struct Gen {
  const Chooser& below;
  int named = 0;

  uint32_t Pick(uint32_t n) { return n ? below(n) : 0; }
  bool Chance(uint32_t one_in) { return Pick(one_in) == 0; }
  template <class T, size_t N>
  const T& From(const T (&table)[N]) {
    return table[Pick(N)];
  }
  std::string Num() { return std::to_string(From(kNumbers)); }
  std::string Word() {
    std::string w = From(kWords);
    if (Chance(6)) w += From(kWords);  // a rarer word, sometimes a phrase
    return w;
  }
  std::string Name() { return "N" + std::to_string(named++); }
};

void AddFragment(Gen& g, std::vector<std::string>& s) {
  static const char* const kTypes[] = {
      "AND", "AND", "AND", "OR", "OR", "NOT", "CUSTOM", "CUSTOM", "CUSTOM-Sub", "CUSTOM-Sub", "None", "Volition",
      "Do-After", "Finalize", "Data-Match", "State-Match", "In Collection", "In Collection-Sub", "Out-Match",
      "EXTRACT", "Whatever"};
  const std::string type = g.From(kTypes);
  std::string word = g.Word(), the_name, the_value;
  if (type == "Data-Match") {
    the_name = g.Chance(2) ? "NAME" : "A";
    static const char* const kValues[] = {"#", "Ann", "Bob", "^LastFrag{}", "^AutoName{}", "^MemberX{colors}",
                                          "^Member{colors}"};
    the_value = g.From(kValues);
  } else if (type == "State-Match") {
    the_name = g.Chance(2) ? "Happy" : "Normal";
  } else if (type == "In Collection" || type == "In Collection-Sub") {
    the_name = "colors";
  } else if (type == "EXTRACT") {
    static const char* const kTemplates[] = {"my name is ^Extr{NAME}", "^Extr{A} likes ^Extr{B}", "^Extr{A}",
                                             "^Extr{A}   ^Extr{B} cat", "hi ^Extr{}", "^extr{NAME} is ^EXTR{A}",
                                             "name is ^Extr{NAME", "cat ^Extr{^Fact{X}}", "^Fact{NAME} ^Extr{A}"};
    word = g.From(kTemplates);
  } else if (type == "Volition") {
    word = "9999";
  }
  s.push_back("  Fragment " + type + "," + g.Num() + "," + g.Num() + ", {" + word + "}, {" + the_name + "}, {" +
              the_value + "}");
  if (g.Chance(3)) s.push_back("  Name-Object {" + g.Name() + "}");
}

// A response that speaks what the pass left behind, or changes the brain.
void AddResponse(Gen& g, std::vector<std::string>& s, int pattern) {
  const std::string tag = "P" + std::to_string(pattern);
  switch (g.Pick(12)) {
    case 0:
      s.push_back("  Response {" + tag + " learns},Create AutoPattern,{" + g.Num() + "},{learnt " + tag +
                  " ^LastFrag{}}");
      s.back().replace(s.back().find("{" + tag + " learns}"), tag.size() + 9, "{^Input{0} " + g.Word() + "}");
      break;
    case 1:
      s.push_back("  Response {N" + std::to_string(g.Pick(static_cast<uint32_t>(g.named + 1))) +
                  "},Self Modify,{" + (g.Chance(2) ? "WORDFRAG" : (g.Chance(2) ? "BONUS" : "RELATION")) + "},{" +
                  (g.Chance(2) ? g.Word() : (g.Chance(2) ? "OR" : g.Num())) + "}");
      break;
    case 2:
      s.push_back("  Response {N" + std::to_string(g.Pick(static_cast<uint32_t>(g.named + 1))) +
                  "},Delete Object,{},{}");
      break;
    case 3:
      s.push_back("  Response {code},Make Code,{},{}");
      break;
    case 4:
      s.push_back("  Response {" + g.Word() + "},Add Fragment,{" + g.Num() + "},{}");
      break;
    case 5:
      s.push_back("  Response {},State Change,{Happy},{}");
      break;
    default:
      s.push_back("  Response {" + tag + " ^LastFrag{} ^Fact{NAME} ^Fact{A}},Just Text,{},{}");
      break;
  }
}

}  // namespace

Case MakeCase(const Chooser& below) {
  Gen g{below};
  Case c;
  auto& s = c.script;
  s.push_back("Velmor 9.0 Velmor-Language File");
  s.push_back("State {Happy}");
  if (g.Chance(2)) s.push_back("Fact {NAME} = {Bob}");
  s.push_back("Start-Collection {colors}");
  s.push_back("red");
  s.push_back("dark blue");
  s.push_back("End-Collection");
  // Script lines for Make Code: a pattern appended to the first mode, and
  // sometimes a mode that displaces the second one.
  s.push_back("Start-Collection {code}, {UNSORTED}");
  s.push_back("For-Mode 0,0");
  s.push_back("Fragment AND,0,0, {" + g.Word() + "}, {}, {}");
  s.push_back("Response {made},Just Text,{},{}");
  if (g.Chance(3)) {
    s.push_back("Mode {Second}");
    s.push_back("For-Mode 1,1");
    s.push_back("Response {second again},Just Text,{},{}");
  }
  s.push_back("End-Collection");
  const int modes = g.Chance(4) ? 2 : 1;
  int pattern = 0;
  for (int m = 0; m < modes; ++m) {
    if (m == 1) s.push_back("Mode {Second}");
    const int patterns = 1 + static_cast<int>(g.Pick(g.Chance(8) ? 60 : 14));
    for (int i = 0; i < patterns; ++i, ++pattern) {
      // Small numbers make ties common; the big ones test the edges.
      const std::string bonus = g.Chance(3) ? g.Num() : std::to_string(static_cast<int>(g.Pick(3)) * 5);
      const std::string penalty = g.Chance(3) ? g.Num() : std::to_string(static_cast<int>(g.Pick(3)) * 5);
      s.push_back("For-Mode " + bonus + "," + penalty);
      if (g.Chance(3)) s.push_back("Name-Object {" + g.Name() + "}");
      const int fragments = static_cast<int>(g.Pick(5));
      for (int f = 0; f < fragments; ++f) AddFragment(g, s);
      if (!g.Chance(8)) AddResponse(g, s, pattern);
      if (g.Chance(6)) {
        s.push_back("  Threshold 2,3");
        s.push_back("    Response {" + std::to_string(pattern) + " again},Just Text,{},{}");
      }
    }
    if (m == 1 && g.Chance(2)) {
      // A way into the second mode.
      s.push_back("Mode {Default}");
    }
  }
  if (modes == 2) {
    // The first mode's last pattern switches modes on 'switch'.
    s.push_back("For-Mode 0,0");
    s.push_back("  Fragment CUSTOM,500,0, {switch}, {}, {}");
    s.push_back("  Response {Second},Mode Change,{},{}");
  }
  const int inputs = 4 + static_cast<int>(g.Pick(12));
  for (int i = 0; i < inputs; ++i) {
    std::string in;
    const int pieces = static_cast<int>(g.Pick(4));
    for (int k = 0; k < pieces; ++k) {
      if (!in.empty()) in += g.Chance(3) ? ", " : " ";
      in += g.Chance(3) ? g.Word() : g.From(kInputPieces);
    }
    if (g.Chance(20)) in += std::string(" ") + g.From(kCaretInputs);
    if (g.Chance(12)) in = "switch";
    c.inputs.push_back(in);
  }
  if (g.Chance(3)) c.fuel = 1 + static_cast<int64_t>(g.Pick(30000));
  return c;
}

namespace {

// How a brain chooses its patterns: through the index, by the full scan's
// compiled layout, or by the plain full scan (the reference).
enum class Road { Index, CompiledScan, PlainScan };
const char* const kRoadNames[] = {"index", "compiled scan", "plain scan"};

std::unique_ptr<BrainClass> NewBrain(Road road) {
  auto b = std::make_unique<BrainClass>();
  b->Random.Seed(4242);
  b->Engine->Clock.Source = [] { return 45000.0; };
  b->LastInput = 45000.0;
  b->Engine->ShowMessage = [](const std::string&) {};
  b->VolitionTimer.Manual = true;
  b->Engine->FullScan = road != Road::Index;
  b->Engine->PlainFullScan = road == Road::PlainScan;
  // The plain path in full: every replacement of an expansion one at a time
  // too, and the input expanded anew for every pattern, so that inputs
  // holding a token (which every road scores by the full scan) hold the
  // expander's shortcuts to the rules.
  b->Engine->PlainExpansion = road == Road::PlainScan;
  return b;
}

// Everything a script, a host or a later reply can observe.
std::string State(BrainClass& b) {
  std::string s = "mode " + std::to_string(b.CurrentMode) + " state " + std::to_string(b.CurrentState) +
                  "\nLastFrag [" + b.LastFrag + "] LastPat [" + b.LastPat + "] LastResp [" + b.LastResp + "]\n";
  for (int i = 0; i < b.Facts.Count(); ++i) s += "fact " + b.Facts.Name(i) + " = " + b.Facts.Value(i) + "\n";
  for (const auto& e : b.OutputStack.Entries()) s += "out " + e.Text + "\n";
  // The generator's state: the draws of every expansion so far.
  s += "next random " + std::to_string(b.Random.Below(1000000)) + "\n";
  for (auto* m : b.Modes()) {
    s += "Mode " + m->ModeName + ":";
    for (const auto& p : m->Patterns) {
      s += " " + std::to_string(b.HitCount(*p)) + "/" + std::to_string(p->Fragments.size());
      for (const auto& f : p->Fragments) s += "," + f->WordFrag;
    }
    s += "\n";
  }
  return s;
}

long IndexPasses(const BrainClass& b) { return b.Engine->IndexStats.IndexedPasses; }

long CompiledScans(const BrainClass& b) { return b.Engine->IndexStats.CompiledScans; }

long ReplayedScans(const BrainClass& b) { return b.Engine->IndexStats.ReplayedScans; }

}  // namespace

std::string Compare(const Case& c, long* index_passes, long* compiled_scans, long* replayed_scans,
                    long* indexed_rests) {
  constexpr int kRoads = 3;
  std::unique_ptr<BrainClass> brains[kRoads] = {NewBrain(Road::Index), NewBrain(Road::CompiledScan),
                                                NewBrain(Road::PlainScan)};
  constexpr int kPlain = static_cast<int>(Road::PlainScan);
  for (auto& b : brains) ReadScriptLines(*b, c.script);
  // Small modes too go through the index and the compiled scan here (by
  // default they take the plain scan, which is cheaper for them).
  for (int r = 0; r < kPlain; ++r)
    for (auto* m : brains[r]->Modes()) {
      m->Index = std::make_unique<PatternIndex>();
      m->Index->MinPatterns = 0;
    }
  // The linter's bounds of every pattern the plain scan scores must hold
  // its score, whatever the run has made of the pattern by then.
  std::string out_of_bounds;
  ScoreObserver bounds;
  bounds.OnPatternScored = [&out_of_bounds](const PatternClass& p, int32_t total, bool) {
    LintPattern lint;
    lint.OrderBonus = p.OrderBonus;
    lint.OrderPenalty = p.OrderPenalty;
    for (const auto& f : p.Fragments) {
      LintFragment lf;
      lf.Type = f->Relation;
      lf.Bonus = f->Bonus;
      lf.Penalty = f->Penalty;
      lint.Fragments.push_back(lf);
    }
    const std::optional<ScoreRange> b = ScoreBounds(lint);
    if (b && (total < b->Low || total > b->High) && out_of_bounds.empty())
      out_of_bounds = "a pattern scored " + std::to_string(total) + ", outside the linter's bounds " +
                      std::to_string(b->Low) + " to " + std::to_string(b->High);
  };
  brains[kPlain]->Engine->Observer = &bounds;
  const std::string before = State(*brains[kPlain]);
  for (int r = 0; r < kPlain; ++r)
    if (State(*brains[r]) != before) return "the brains differ after reading";
  for (auto& b : brains) b->Engine->Fuel = c.fuel;
  for (size_t i = 0; i < c.inputs.size(); ++i) {
    const std::string& in = c.inputs[i];
    // Each reply in a call of its own, held here to read the fuel it burnt.
    std::string reply[kRoads];
    uint64_t fuel[kRoads] = {};
    for (int r = 0; r < kRoads; ++r) {
      EngineCall call(*brains[r]);
      reply[r] = brains[r]->GetResponseFor(in);
      fuel[r] = call.State().CallFuel;
    }
    if (!out_of_bounds.empty()) return "input " + std::to_string(i) + " '" + in + "': " + out_of_bounds;
    const std::string plain_state = State(*brains[kPlain]);
    for (int r = 0; r < kPlain; ++r) {
      const std::string at = "input " + std::to_string(i) + " '" + in + "': ";
      const std::string road = kRoadNames[r];
      if (reply[r] != reply[kPlain])
        return at + road + " replied '" + reply[r] + "', plain scan '" + reply[kPlain] + "'";
      if (fuel[r] != fuel[kPlain])
        return at + road + " burnt " + std::to_string(fuel[r]) + " fuel, plain scan " + std::to_string(fuel[kPlain]);
      const std::string state = State(*brains[r]);
      if (state != plain_state) return at + "state differs\n" + road + ":\n" + state + "plain scan:\n" + plain_state;
    }
  }
  if (index_passes) *index_passes += IndexPasses(*brains[static_cast<int>(Road::Index)]);
  if (compiled_scans) *compiled_scans += CompiledScans(*brains[static_cast<int>(Road::CompiledScan)]);
  if (replayed_scans) *replayed_scans += ReplayedScans(*brains[static_cast<int>(Road::CompiledScan)]);
  if (indexed_rests) *indexed_rests += brains[static_cast<int>(Road::Index)]->Engine->IndexStats.IndexedRests;
  return std::string();
}

}  // namespace velmor::differential
