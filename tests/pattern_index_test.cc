// The pattern index: the same replies and side effects as the full scan, on
// random brains and through every path that changes a mode's patterns.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "index_differential.h"
#include "match/pattern_index.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "modify/self_authoring.h"
#include "script/script_reader.h"
#include "test_support.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/score_observer.h"
#include "expand/expand.h"

namespace velmor::test {
namespace {

TEST(PatternIndexDifferential, RandomBrainsAnswerAsThePlainFullScan) {
  std::mt19937 engine(20261224);
  differential::Chooser below = [&](uint32_t n) { return static_cast<uint32_t>(engine() % n); };
  long index_passes = 0, compiled_scans = 0, replayed_scans = 0, indexed_rests = 0;
  constexpr int kBrains = 3000;
  for (int i = 0; i < kBrains; ++i) {
    const differential::Case c = differential::MakeCase(below);
    const std::string diff = differential::Compare(c, &index_passes, &compiled_scans, &replayed_scans, &indexed_rests);
    if (!diff.empty()) {
      std::string script;
      for (const auto& line : c.script) script += line + "\n";
      FAIL() << "brain " << i << ": " << diff << "\nscript:\n" << script;
    }
  }
  // The comparison means something only if the index and the compiled
  // scan answered most passes.
  EXPECT_GT(index_passes, kBrains * 3);
  EXPECT_GT(compiled_scans, kBrains * 3);
  // Inputs holding a token whose expansion serves the next patterns.
  EXPECT_GT(replayed_scans, kBrains / 10);
  // Inputs holding a token whose rest of the pass the index took.
  EXPECT_GT(indexed_rests, kBrains / 50);
}

// Three brains from one script, answering through the index, by the full
// scan's compiled layout and by the plain full scan; Ask checks that they
// agree (reply, LastFrag and the fuel the call burnt).
struct Pair {
  TestBrain indexed, compiled, full;
  explicit Pair(const std::vector<std::string>& script) {
    compiled->Engine->FullScan = true;
    full->Engine->FullScan = true;
    full->Engine->PlainFullScan = true;
    full->Engine->PlainExpansion = true;
    ReadScriptLines(*indexed, script);
    ReadScriptLines(*compiled, script);
    ReadScriptLines(*full, script);
    // These brains are small: let the index and the layout serve them anyway.
    for (BrainClass* b : {&*indexed, &*compiled})
      for (auto* m : b->Modes()) {
        m->Index = std::make_unique<PatternIndex>();
        m->Index->MinPatterns = 0;
      }
  }
  static std::string AskIn(TestBrain& b, const std::string& input, uint64_t& fuel) {
    EngineCall call(*b);
    const std::string reply = b.Ask(input);
    fuel = call.State().CallFuel;
    return reply;
  }
  std::string Ask(const std::string& input) {
    uint64_t fuel[3];
    const std::string a = AskIn(indexed, input, fuel[0]);
    const std::string c = AskIn(compiled, input, fuel[1]);
    const std::string f = AskIn(full, input, fuel[2]);
    EXPECT_EQ(a, f) << "index, input '" << input << "'";
    EXPECT_EQ(c, f) << "compiled scan, input '" << input << "'";
    EXPECT_EQ(indexed->LastFrag, full->LastFrag) << "index, input '" << input << "'";
    EXPECT_EQ(compiled->LastFrag, full->LastFrag) << "compiled scan, input '" << input << "'";
    EXPECT_EQ(fuel[0], fuel[2]) << "index, input '" << input << "'";
    EXPECT_EQ(fuel[1], fuel[2]) << "compiled scan, input '" << input << "'";
    return a;
  }
  template <class F>
  void Both(F change) {
    change(*indexed);
    change(*compiled);
    change(*full);
  }
  const PatternIndexStats& Stats() { return indexed->Engine->IndexStats; }
  const PatternIndexStats& CompiledStats() { return compiled->Engine->IndexStats; }
};

const std::vector<std::string> kBase = {
    "For-Mode 0,0",
    "  Response {nothing},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {cat}, {}, {}",
    "  Name-Object {FCAT}",
    "  Response {cat},Just Text,{},{}",
    "For-Mode 0,0",
    "  Name-Object {PDOG}",
    "  Fragment AND,0,0, {dog}, {}, {}",
    "  Name-Object {FDOG}",
    "  Response {dog},Just Text,{},{}",
    "Start-Collection {code}, {UNSORTED}",
    "For-Mode 0,0",
    "Fragment CUSTOM,300,0, {zebra}, {}, {}",
    "Response {zebra},Just Text,{},{}",
    "End-Collection",
};

TEST(PatternIndexInvalidation, EveryPathThatChangesPatternsIsFollowed) {
  Pair p(kBase);
  // Built, then used.
  EXPECT_EQ(p.Ask("a cat"), "cat");
  EXPECT_EQ(p.Ask("a dog"), "dog");
  EXPECT_EQ(p.Ask("cacatt"), "cat");  // the inner CAT is removed, the outer one found
  EXPECT_EQ(p.Ask("concatenate"), "nothing");
  EXPECT_GE(p.Stats().IndexedPasses, 3);

  struct Step {
    const char* what;
    std::function<void(BrainClass&)> change;
    const char* input;
    const char* reply;  // null: only the agreement with the full scan is checked
  };
  const Step steps[] = {
      {"ModifyNamedObject WORDFRAG", [](BrainClass& b) { ModifyNamedObject(b, "FCAT", "WORDFRAG", "bird"); }, "a bird",
       "cat"},
      {"ModifyNamedObject RELATION", [](BrainClass& b) { ModifyNamedObject(b, "FDOG", "RELATION", "NOT"); }, "a fish",
       "dog"},
      {"ModifyNamedObject BONUS", [](BrainClass& b) {
         ModifyNamedObject(b, "FDOG", "RELATION", "CUSTOM");
         ModifyNamedObject(b, "FDOG", "BONUS", "500");
       }, "bird dog", "dog"},
      {"ModifyNamedObject PENALTY", [](BrainClass& b) { ModifyNamedObject(b, "FDOG", "PENALTY", "-900"); }, "bird",
       "dog"},
      {"AddFragment to an indexed pattern", [](BrainClass& b) {
         static_cast<PatternClass*>(b.FindNamed("PDOG"))->AddFragment(MakeFragment(kFragNot, "bird"));
       }, "bird", "dog"},
      {"AddPattern", [](BrainClass& b) {
         AddSimplePattern(*b.Modes()[0], {"owl"}, "owl");
       }, "an owl", nullptr},
      {"DeleteObject fragment", [](BrainClass& b) { DeleteObject(b, "FCAT"); }, "a bird", nullptr},
      {"DeleteObject pattern", [](BrainClass& b) { DeleteObject(b, "PDOG"); }, "an owl", "owl"},
      {"Make Code", [](BrainClass& b) { MakeCode(b, "code"); }, "zebra", "zebra"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    p.Both(s.change);
    const std::string first = p.Ask(s.input);
    // A second reply, once the index has been rebuilt or brought up to date.
    EXPECT_EQ(p.Ask(s.input), first);
    if (s.reply) {
      EXPECT_EQ(first, s.reply);
    }
    p.Ask("nothing here");  // Ask checks the two brains agree
  }
}

TEST(PatternIndexInvalidation, ReaderAndDisplacedModeGiveAFreshIndex) {
  Pair p({"Mode {Second}", "For-Mode 0,0", "  Fragment AND,0,0, {old}, {}, {}", "  Response {old},Just Text,{},{}",
          "For-Mode 0,0", "  Response {Second},Mode Change,{},{}"});
  p.Both([](BrainClass& b) { b.SwitchMode("Second"); });
  EXPECT_EQ(p.Ask("old"), "old");
  // A MODE line of the same name displaces the mode, and the reader fills
  // the new one.
  p.Both([](BrainClass& b) {
    ReadScriptLines(b, {"Mode {Second}", "For-Mode 0,0", "  Fragment AND,0,0, {new}, {}, {}",
                        "  Response {new},Just Text,{},{}"});
    b.Modes()[1]->Index = std::make_unique<PatternIndex>();
    b.Modes()[1]->Index->MinPatterns = 0;
  });
  EXPECT_EQ(p.Ask("old"), "new");  // the only pattern: it fires with -100
  EXPECT_EQ(p.Ask("new"), "new");
}

TEST(PatternIndexLearning, SelfAuthoredPatternsAreTakenInWithoutRebuilds) {
  Pair p({"For-Mode -50,0", "  Response {no idea},Just Text,{},{}",
          "For-Mode 0,0", "  Fragment CUSTOM,1000,100, {teach}, {}, {}",
          "  Response {^Input{0}},Create AutoPattern,{10},{learnt ^Input{0}}",
          "  Task {},Add Response,{},{}"});
  EXPECT_EQ(p.Ask("hello"), "no idea");
  const long builds = p.Stats().Builds;
  for (int i = 0; i < 50; ++i) {
    const std::string word = std::string("word") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
    p.Ask("teach " + word);
    EXPECT_EQ(p.Ask(word), "learnt teach " + word) << i;
  }
  EXPECT_EQ(p.Stats().Builds, builds);
  EXPECT_GE(p.Stats().Appends, 50);
  // A fragment added to the pattern fired last (named by LastPat) is a
  // change of an indexed pattern: the index is rebuilt, and follows.
  p.Both([](BrainClass& b) { b.LastPat = b.Modes()[0]->Patterns.back()->Name; });
  p.Both([](BrainClass& b) { AddFragmentToLastPat(b, "extra", "5"); });
  p.Ask("teach extra");
  p.Ask("extra wordbx");
  p.Ask("extra wordbx");
}

// Keys that fold to another text (Windows-1252 lower-case letters, which
// upper-casing for the tests leaves as they are) arriving after plain ones,
// in one build and learnt one by one: found in either letter case, and the
// plain keys before them still found.
TEST(PatternIndexLearning, KeysThatFoldTakenInAfterPlainOnes) {
  std::vector<std::string> script = {"For-Mode -50,0", "  Response {no idea},Just Text,{},{}",
                                     "For-Mode 0,0", "  Fragment CUSTOM,1000,100, {teach}, {}, {}",
                                     "  Response {^Input{0}},Create AutoPattern,{10},{learnt ^Input{0}}",
                                     "  Task {},Add Response,{},{}"};
  for (const char* word : {"plain", "caf\xE9", "CAF\xC9 au lait", "after"}) {
    script.push_back("For-Mode 0,0");
    script.push_back(std::string("  Fragment AND,0,0, {") + word + "}, {}, {}");
    script.push_back(std::string("  Response {r ") + word + "},Just Text,{},{}");
  }
  for (int learnt = 0; learnt < 2; ++learnt) {
    std::vector<std::string> lines = script;
    if (learnt) lines.erase(lines.begin() + 6, lines.end());
    Pair p(lines);
    if (learnt)
      for (const char* word : {"plain", "caf\xE9", "after", "\xE9t\xE9"}) p.Ask(std::string("teach ") + word);
    for (const char* input : {"plain", "caf\xE9", "CAF\xC9", "caf\xC9 au lait", "after", "\xC9T\xC9", "cafe"})
      p.Ask(input);
    EXPECT_EQ(p.Ask("caf\xE9"), learnt ? "learnt teach caf\xE9" : "r caf\xE9");
    EXPECT_EQ(p.Ask("after"), learnt ? "learnt teach after" : "r after");
  }
}

// A loaded brain's indexes are built before its first reply, which only
// reads them; a mode too small for an index gets none.
TEST(PatternIndexLearning, PreparedAtLoadTheFirstReplyBuildsNothing) {
  TestBrain brain;
  std::vector<std::string> script = {"For-Mode -50,0", "  Response {no idea},Just Text,{},{}"};
  for (int i = 0; i < 20; ++i) {
    script.push_back("For-Mode 0,0");
    script.push_back("  Fragment AND,0,0, {w" + std::to_string(i) + "}, {}, {}");
    script.push_back("  Response {r" + std::to_string(i) + "},Just Text,{},{}");
  }
  script.push_back("Mode {Small}");
  script.push_back("For-Mode 0,0");
  ReadScriptLines(*brain, script);
  PrepareIndexes(*brain);
  ASSERT_TRUE(brain->Modes()[0]->Index);
  EXPECT_FALSE(brain->Modes()[1]->Index);
  const PatternIndexStats& stats = brain->Engine->IndexStats;
  EXPECT_EQ(stats.Builds, 1);
  EXPECT_EQ(brain->Modes()[0]->Index->IndexedCount(), 21u);
  EXPECT_EQ(brain.Ask("say w7"), "r7");
  EXPECT_EQ(stats.Builds, 1);
  EXPECT_EQ(stats.IndexedPasses, 1);
}

// Many patterns learnt from inputs whose words partly repeat: the levels of
// new words merge again and again, and every reply still agrees with the
// full scan.
TEST(PatternIndexLearning, ManyLearntPatternsKeepAgreeing) {
  std::vector<std::string> script = {"For-Mode -50,0", "  Response {no idea},Just Text,{},{}",
                                     "For-Mode 0,0", "  Fragment EXTRACT,1000,100, {teach ^Extr{S}}, {}, {}",
                                     "  Response {^Fact{S}},Create AutoPattern,{7},{learnt ^Fact{S}}"};
  std::mt19937 engine(7);
  auto word = [&] { return std::string("w") + static_cast<char>('a' + engine() % 26) + static_cast<char>('a' + engine() % 26); };
  for (int i = 0; i < 200; ++i) {
    script.push_back("For-Mode 0,0");
    script.push_back("  Fragment AND,0,0, {" + word() + "}, {}, {}");
    script.push_back("  Response {base " + std::to_string(i) + "},Just Text,{},{}");
  }
  Pair p(script);
  for (int i = 0; i < 400; ++i) {
    const std::string w1 = word(), w2 = word(), w3 = word();
    p.Ask("teach " + w1 + " " + w2);
    p.Ask(w1 + " " + w3 + " " + w2);
  }
  EXPECT_EQ(p.Stats().Builds, 1);
  EXPECT_GE(p.Stats().Appends, 400);
}

// Inputs holding a caret, a trace observer and the switch all take the
// full scan, and say the same.
TEST(PatternIndexRoads, FullScanServesWhatTheIndexCannotProve) {
  Pair p({"Fact {NAME} = {cat}", "For-Mode 0,0", "  Response {nothing},Just Text,{},{}", "For-Mode 0,0",
          "  Fragment AND,0,0, {cat}, {}, {}", "  Response {cat},Just Text,{},{}"});
  EXPECT_EQ(p.Ask("cat"), "cat");
  const long full_before = p.Stats().FullScans;
  EXPECT_EQ(p.Ask("^Fact{NAME}"), "cat");
  EXPECT_EQ(p.Stats().FullScans, full_before + 1);
  // The switch that VELMOR_OPTION_FULL_SCAN and velmor ask --no-index set.
  p.indexed->Engine->FullScan = true;
  EXPECT_EQ(p.Ask("cat"), "cat");
  EXPECT_EQ(p.Stats().FullScans, full_before + 2);
  p.indexed->Engine->FullScan = false;
  // Fuel that may not last the pass: the full scan runs out where it does.
  // With fuel for the cycle and hardly more, the pass spends the rest and
  // no response runs: the reply is empty, as the full scan's is.
  const long indexed_before = p.Stats().IndexedPasses;
  p.Both([](BrainClass& b) { b.Engine->Fuel = static_cast<int64_t>(kFuelPerCycle + 60); });
  EXPECT_EQ(p.Ask("cat"), "");
  EXPECT_EQ(p.Stats().IndexedPasses, indexed_before);
  EXPECT_EQ(p.Stats().FullScans, full_before + 3);
  p.Both([](BrainClass& b) { b.Engine->Fuel = 0; });
  EXPECT_EQ(p.Ask("cat"), "cat");
  EXPECT_EQ(p.Stats().IndexedPasses, indexed_before + 1);
}

// What the index knows of a pass to pass patterns over: a word shared by
// many patterns is read only as far as one could still win (yet one that
// holds two words found is scored), a Data-Match or State-Match is known
// once a pass until an EXTRACT that holds may have changed the facts, and
// a collection test is known from the pass's member search.
TEST(PatternIndexBounds, PassedOverOnlyWhatCannotWin) {
  std::vector<std::string> script = {"State {Happy}", "Start-Collection {colors}", "red", "End-Collection",
                                     "For-Mode 11,0", "  Response {nothing},Just Text,{},{}"};
  // Many patterns share "the": alone it cannot lift them over "zebra", and
  // those that cannot reach 11 at all are not read.
  for (int i = 0; i < 40; ++i) {
    const int each = i % 2 ? 5 : 10;
    script.push_back("For-Mode 0,0");
    script.push_back("  Fragment CUSTOM," + std::to_string(each) + ",0, {the}, {}, {}");
    script.push_back("  Fragment CUSTOM," + std::to_string(each) + ",0, {w" + std::to_string(i) + "}, {}, {}");
    script.push_back("  Response {the " + std::to_string(i) + "},Just Text,{},{}");
  }
  const std::vector<std::string> rest = {
      "For-Mode 0,0", "  Fragment CUSTOM,15,0, {zebra}, {}, {}", "  Response {zebra},Just Text,{},{}",
      // Set by the EXTRACT below in the same pass, then read here.
      "For-Mode 0,0", "  Fragment EXTRACT,1,0, {call me ^Extr{NAME}}, {}, {}", "  Response {named},Just Text,{},{}",
      "For-Mode 0,0", "  Fragment Data-Match,40,0, {}, {NAME}, {Ann}", "  Response {Ann again},Just Text,{},{}",
      "For-Mode 0,0", "  Fragment State-Match,12,0, {}, {Happy}, {}", "  Response {happy},Just Text,{},{}",
      "For-Mode 0,0", "  Fragment In Collection,13,0, {}, {colors}, {}", "  Response {a color},Just Text,{},{}",
      "For-Mode 0,0", "  Fragment Data-Match,14,0, {}, {NAME}, {#}", "  Response {no name},Just Text,{},{}"};
  script.insert(script.end(), rest.begin(), rest.end());
  Pair p(script);
  const struct {
    const char* input;
    const char* reply;
  } cases[] = {
      {"the zebra", "zebra"},        // "the" alone is passed over
      {"the w38 zebra", "the 38"},   // two words found: 20 beats 15
      {"the w37", "no name"},        // 10 reaches neither 11 nor 14
      {"hello", "no name"},          // the Data-Match of a fact never set
      {"red", "no name"},            // 14 beats the collection's 13
      {"call me Ann", "Ann again"},  // the fact set in this very pass
      {"red", "Ann again"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.Ask(c.input), c.reply) << c.input;
  p.Both([](BrainClass& b) { b.SwitchState("Happy"); });
  p.Both([](BrainClass& b) { b.AddFact("NAME", "Bob"); });
  EXPECT_EQ(p.Ask("red"), "a color");
  EXPECT_EQ(p.Ask("blue"), "happy");
  EXPECT_EQ(p.Stats().IndexedPasses, static_cast<long>(std::size(cases)) + 2);
}

// The route's choice, as a trace reports it, for each of its reasons: the
// brain of ten keyword patterns (the index's size) changed as the case
// says, then one reply.
TEST(PatternIndexRoads, ATraceSaysWhichRouteAndWhy) {
  struct Case {
    const char* want;
    std::function<void(BrainClass&)> change;
    std::string input = "a cat";
    std::vector<std::string> extra = {};
    size_t keywords = 9;
  };
  const Case cases[] = {
      {"index", [](BrainClass&) {}},
      {"full scan while the input is expanded, then the index", [](BrainClass&) {}, "a ^Fact{X}"},
      {"full scan: the input holds a token", [](BrainClass&) {}, "a ^Fact{X}",
       {"For-Mode 0,0", "  Fragment AND,0,0, {^Fact{X}}, {}, {}"}},
      {"full scan: asked for", [](BrainClass& b) { b.Engine->FullScan = true; }},
      {"plain scan: asked for",
       [](BrainClass& b) { b.Engine->FullScan = b.Engine->PlainFullScan = true; }},
      {"full scan: the fuel may not last the pass",
       [](BrainClass& b) { b.Engine->Fuel = static_cast<int64_t>(kFuelPerCycle + 500); }},
      {"full scan: a token in a field that scoring expands", [](BrainClass&) {}, "a cat",
       {"For-Mode 0,0", "  Fragment AND,0,0, {^Fact{X}}, {}, {}"}},
      {"plain scan: an External fragment (a library may change the mode)", [](BrainClass&) {}, "a cat",
       {"For-Mode 0,0", "  Fragment External,0,0, {nolib.so}, {f}, {}"}},
      {"plain scan: the mode changed; it is compiled again once it stays",
       [](BrainClass& b) { NotePatternsChanged(b.Modes()[0]); }},
      {"plain scan: fewer patterns than an index pays for", [](BrainClass&) {}, "a cat", {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<std::string> script = {"For-Mode 0,0", "  Response {nothing},Just Text,{},{}"};
    const char* const words[] = {"cat", "dog", "cow", "hen", "pig", "owl", "elk", "yak", "ant"};
    for (size_t i = 0; i < c.keywords; ++i) {
      const std::string w = words[i];
      script.insert(script.end(), {"For-Mode 0,0", "  Fragment AND,0,0, {" + w + "}, {}, {}",
                                   "  Response {" + w + "},Just Text,{},{}"});
    }
    script.insert(script.end(), c.extra.begin(), c.extra.end());
    TestBrain b;
    ReadScriptLines(*b, script);
    b.Ask("warm up");  // builds what the routes read
    c.change(*b);
    std::vector<std::string> routes;
    ScoreObserver trace;
    trace.OnRoute = [&](const KnowledgeClass&, std::string_view route) { routes.emplace_back(route); };
    b->Engine->Observer = &trace;
    b.Ask(c.input);
    EXPECT_EQ(routes, std::vector<std::string>{c.want});
  }
}

// A token in a field that scoring expands costs fuel that is known only
// once it ran: such a mode takes the full scan.
// An index pass in a call whose scoring has spent its replacement budget:
// the templates of EXTRACT fragments are then used as they stand, free,
// and the index must charge the pass as the full scan does. The first mode
// spends the budget on words that reproduce their token, then submits a
// plain input to the second, whose pass the index serves.
TEST(PatternIndexRoads, APassAfterTheReplacementBudgetIsChargedAsTheFullScanCharges) {
  std::vector<std::string> script = {"Fact {SELF} = {a^Fact{SELF}}", "For-Mode 0,0",
                                     "  Fragment AND,0,0, {^Fact{SELF}}, {}, {}",
                                     "  Fragment AND,0,0, {^Fact{SELF}}, {}, {}", "  Response {},Task List,{},{}",
                                     "    Task {},Mode Change,{Second},{}", "    Task {},Submit This,{my name is Ann},{}",
                                     "Mode {Second}", "For-Mode 0,0", "  Fragment EXTRACT,10,0, {my name is ^Extr{N}}, {}, {}",
                                     "  Response {hello ^Fact{N}},Just Text,{},{}"};
  for (int i = 0; i < 8; ++i)
    script.insert(script.end(), {"For-Mode 0,0", "  Fragment AND,0,0, {w" + std::to_string(i) + "}, {}, {}"});
  Pair p(script);
  EXPECT_EQ(p.Ask("go"), "hello Ann  ");  // the nested reply, then the task list's empty one
  EXPECT_GT(p.indexed->Engine->IndexStats.IndexedPasses, 0);
}

TEST(PatternIndexRoads, ATokenInAScoredFieldTakesTheFullScan) {
  Pair p({"Fact {NAME} = {cat}", "For-Mode 0,0", "  Response {nothing},Just Text,{},{}", "For-Mode 0,0",
          "  Fragment AND,0,0, {^Fact{NAME}}, {}, {}", "  Response {cat},Just Text,{},{}"});
  EXPECT_EQ(p.Ask("a cat"), "cat");
  EXPECT_EQ(p.Stats().IndexedPasses, 0);
  EXPECT_EQ(p.Ask("a dog"), "nothing");
}


// ---- The full scan's compiled layout -------------------------------------

// Words and inputs for the n-gram filter and the searches behind it: bytes
// above 127 and their case partners ('é'/'É', 'š'/'Š', 'ÿ' that folds to
// 0x9F), words of one, two and three bytes, blanks around a word (CUSTOM-Sub
// keeps them), digits, punctuation, words inside words.
const char* const kFilterWords[] = {
    "cat", "cats", "CaT", "a", "é", "É", "café", "CAFÉ", "caf\xE9s", "\x9A", "\x8A\x9A", "\xFF", "\x9F", "tt", "ca",
    "at", "cac", "cacatt", " cat ", " cat", "cat9", "9", "hi!", "?", "x-y", "don't", "how are", "the", "", "   ",
    "concatenate", "a cat", "world hello"};
const char* const kFilterInputs[] = {
    "Cats and a cat", "cacatt", "café", "CAFÉ au lait", "cafés", "\x8A", "\x9A\x8A", "\x9F", "\xFF!", "cat9 food",
    "a cat9 b", "hi!there", "how are you?", "concatenate", "hello world", "world hello", "x-y", "don't", "",
    "  spaced  ", "ca t", "cat", "CAT.", "the the the", "tt", "a", "A cat, a CAT", "é", "9"};

// Each word test on its own, against a pattern that scores between what
// the test gives when it holds and when it fails: the reply shows which.
TEST(CompiledScan, EveryWordTestAnswersAsThePlainScan) {
  const char* const kTests[] = {"AND,0,0", "NOT,0,0", "CUSTOM,7,3", "CUSTOM-Sub,1,1"};
  for (const char* test : kTests)
    for (const char* word : kFilterWords) {
      SCOPED_TRACE(std::string(test) + " '" + word + "'");
      Pair p({"For-Mode 0,0", "  Response {fails},Just Text,{},{}", "For-Mode 0,0",
              std::string("  Fragment ") + test + ", {" + word + "}, {}, {}", "  Response {holds},Just Text,{},{}"});
      for (const char* input : kFilterInputs) p.Ask(input);
      for (const char* input : kFilterWords) p.Ask(input);
      EXPECT_GT(p.CompiledStats().CompiledScans, 0);
    }
}

// The positions the word tests report: a pattern of two word tests with an
// order bonus of 1 beats the pattern before it (200) only when both words
// are found in order.
TEST(CompiledScan, OrderOfTheWordsFoundAsThePlainScan) {
  const char* const kWords[] = {"cat", "a", "é", "ca", "at", "tt", "the", "hello", "world", "cafés", "9"};
  for (const char* first : kWords)
    for (const char* second : kWords) {
      SCOPED_TRACE(std::string(first) + " then " + second);
      Pair p({"For-Mode 200,0", "  Response {not in order},Just Text,{},{}", "For-Mode 1,0",
              std::string("  Fragment AND,0,0, {") + first + "}, {}, {}",
              std::string("  Fragment CUSTOM,100,0, {") + second + "}, {}, {}",
              "  Response {in order},Just Text,{},{}"});
      for (const char* input : kFilterInputs) p.Ask(input);
      p.Ask(std::string(first) + " " + second);
      p.Ask(std::string(second) + " " + first);
    }
}

// Fuel that runs out at every point of a pass: in a static pattern, at a
// dynamic one (its Data-Match expands a token, its EXTRACT sets facts), at
// a pattern without fragments. The compiled scan leaves the rest of the
// pass to the plain one, which stops where it stops.
TEST(CompiledScan, FuelRunsOutWhereThePlainScanRunsOut) {
  std::vector<std::string> script = {"For-Mode 0,0", "  Response {none ^Fact{A}},Just Text,{},{}"};
  for (int i = 0; i < 12; ++i) {
    script.push_back("For-Mode " + std::to_string(i % 3) + ",1");
    if (i % 4 != 3) script.push_back("  Fragment AND,0,0, {w" + std::to_string(i) + "}, {}, {}");
    if (i % 2 == 0) script.push_back("  Fragment CUSTOM-Sub,5,5, {w" + std::to_string(i + 1) + "}, {}, {}");
    if (i % 3 == 0) script.push_back("  Name-Object {F" + std::to_string(i) + "}");
    if (i == 5) script.push_back("  Fragment Data-Match,3,3, {}, {A}, {^LastFrag{}}");
    if (i == 8) script.push_back("  Fragment EXTRACT,0,0, {w ^Extr{A}}, {}, {}");
    script.push_back("  Response {" + std::to_string(i) + " ^LastFrag{}},Just Text,{},{}");
  }
  Pair p(script);
  const char* const kInputs[] = {"w3 w1", "w0 w9 w5", "nothing at all"};
  const int64_t most = static_cast<int64_t>(kFuelPerCycle + kFuelPerResponse) + 12 * 2 * 120;
  for (int64_t fuel = 1; fuel < most; fuel += 7) {
    p.Both([&](BrainClass& b) { b.Engine->Fuel = fuel; });
    for (const char* input : kInputs) p.Ask(input);
  }
  EXPECT_GT(p.CompiledStats().CompiledScans, 100);
}

// The compiled scan serves a pass only where it can prove it answers as
// the plain scan: not for an input holding a caret while its expansions
// run, a mode with an External fragment, a trace observer or the
// PlainFullScan switch; and a changed mode takes the plain scan once before
// the layout is rebuilt.
TEST(CompiledScan, PlainScanServesWhatTheLayoutCannotProve) {
  Pair p({"Fact {NAME} = {cat}", "For-Mode 0,0", "  Response {nothing},Just Text,{},{}", "For-Mode 0,0",
          "  Fragment AND,0,0, {cat}, {}, {}", "  Name-Object {FCAT}", "  Response {cat},Just Text,{},{}"});
  auto compiled = [&] { return p.CompiledStats().CompiledScans; };
  EXPECT_EQ(p.Ask("a cat"), "cat");
  long before = compiled();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(p.Ask("^Fact{NAME}"), "cat");
  EXPECT_EQ(compiled(), before);

  ScoreObserver observer;
  int fragments_seen = 0;
  observer.OnFragment = [&](const PatternClass&, const WordFragmentClass&, int32_t) { ++fragments_seen; };
  p.compiled->Engine->Observer = &observer;
  EXPECT_EQ(p.Ask("a cat"), "cat");
  p.compiled->Engine->Observer = nullptr;
  EXPECT_EQ(fragments_seen, 1);
  EXPECT_EQ(compiled(), before);

  p.compiled->Engine->PlainFullScan = true;
  EXPECT_EQ(p.Ask("a cat"), "cat");
  p.compiled->Engine->PlainFullScan = false;
  EXPECT_EQ(compiled(), before);

  p.Both([](BrainClass& b) { ModifyNamedObject(b, "FCAT", "WORDFRAG", "dog"); });
  EXPECT_EQ(p.Ask("a dog"), "cat");  // the plain scan, once
  EXPECT_EQ(compiled(), before);
  EXPECT_EQ(p.Ask("a cat"), "nothing");  // rebuilt
  EXPECT_EQ(compiled(), before + 1);

  p.Both([](BrainClass& b) {
    b.Modes()[0]->Patterns[1]->AddFragment(MakeFragment(kFragExternal, "no-such-library", 0, 0, "Score", ""));
  });
  p.Ask("a dog");
  p.Ask("a dog");
  EXPECT_EQ(p.Ask("a dog"), "cat");
  EXPECT_EQ(compiled(), before + 1);
}

// An input holding a caret is expanded for each pattern until the call's
// expansion budget (kMaxCallExpandReplacements) is spent; from then on it
// is used as it stands and the compiled scan takes the rest of the pass.
TEST(CompiledScan, TakesOverOnceTheExpansionBudgetIsSpent) {
  std::vector<std::string> script = {"Fact {NAME} = {w1290}", "For-Mode 0,0", "  Response {none},Just Text,{},{}"};
  const int kPatterns = static_cast<int>(kMaxCallExpandReplacements) + 300;
  for (int i = 0; i < kPatterns; ++i) {
    script.push_back("For-Mode " + std::to_string(i % 5) + ",0");
    script.push_back("  Fragment AND,0,0, {w" + std::to_string(i) + "}, {}, {}");
    if (i % 97 == 0) script.push_back("  Fragment Data-Match,1,1, {}, {NAME}, {^Fact{NAME}}");
    if (i % 89 == 0) script.push_back("  Fragment EXTRACT,0,0, {w" + std::to_string(i) + " ^Extr{A}}, {}, {}");
    if (i % 7 == 0) script.push_back("  Fragment CUSTOM-Sub,2,2, {^}, {}, {}");
    script.push_back("  Name-Object {F" + std::to_string(i) + "}");
    script.push_back("  Response {" + std::to_string(i) + " ^LastFrag{} ^Fact{A}},Just Text,{},{}");
  }
  Pair p(script);
  const std::string high = std::to_string(kPatterns - 5);
  const std::string inputs[] = {"w3 ^Remain{}", "w" + high + " ^Remain{} w3", "^Fact{NAME} w1", "w1157 tail ^Remain{}",
                                "w" + high + " w1068 ^Fact{NAME}", "w1068 nothing"};
  for (const std::string& input : inputs) p.Ask(input);
  EXPECT_GE(p.CompiledStats().CompiledScans, 5);
  // Fuel that runs out before and after the budget does.
  for (int64_t fuel : {20000, 200000, 400000, 600000}) {
    p.Both([&](BrainClass& b) { b.Engine->Fuel = fuel; });
    for (const std::string& input : inputs) p.Ask(input);
  }
}

// While an input holding a token is still expanded for each pattern, an
// expansion whose values are the same for every pattern serves the next
// patterns as it stands: the compiled scan scores the static ones on it,
// counting it again for each, up to a dynamic pattern (one of which sets
// the fact the input names), a budget that the next count reaches, or
// fuel that may not last.
TEST(CompiledScan, ScoresThePatternsAfterAReusedExpansion) {
  // A value that holds a caret: each word test expands the input again.
  std::vector<std::string> script = {"Fact {NAME} = {w120}", "Fact {CARET} = {x^y w4}", "For-Mode 0,0",
                                     "  Response {none},Just Text,{},{}"};
  for (int i = 0; i < 300; ++i) {
    script.push_back("For-Mode " + std::to_string(i % 5) + "," + std::to_string(i % 3));
    if (i % 41 != 40) script.push_back("  Fragment AND,0,0, {w" + std::to_string(i) + "}, {}, {}");
    if (i % 3 == 0) script.push_back("  Fragment OR,0,0, {robin}, {}, {}");
    if (i % 37 == 0) script.push_back("  Fragment Data-Match,1,1, {}, {NAME}, {^Fact{NAME}}");
    if (i % 53 == 0) script.push_back("  Fragment EXTRACT,0,0, {w" + std::to_string(i) + " ^Extr{NAME}}, {}, {}");
    script.push_back("  Name-Object {F" + std::to_string(i) + "}");
    script.push_back("  Response {" + std::to_string(i) + " ^LastFrag{} ^Fact{NAME}},Just Text,{},{}");
  }
  Pair p(script);
  std::string states, facts;
  for (int i = 0; i < 30; ++i) states += " ^State{}", facts += " ^Fact{NAME}";
  const std::string inputs[] = {"hello there ^Fact{NAME}", "w7 robin says ^Fact{NAME} to w250",
                                "w106 w120 ^Fact{NAME}", "^Add{1|2} w3" + facts, "w9" + states,
                                "w53 w280 and ^Fact{NAME}", "w280 ^Fact{NAME}", "w159 w200 ^Fact{NAME}", "w5 ^Fact{CARET}"};
  for (const std::string& input : inputs) p.Ask(input);
  // Each short input's expansion serves later patterns (the long ones spend
  // the input's budget first).
  const long replayed = p.CompiledStats().ReplayedScans;
  EXPECT_GE(replayed, 6);
  for (int64_t fuel = 500; fuel < 140000; fuel += 1733) {
    p.Both([&](BrainClass& b) { b.Engine->Fuel = fuel; });
    for (const std::string& input : inputs) p.Ask(input);
  }
  p.Both([&](BrainClass& b) { b.Engine->Fuel = 0; });
  // Under the switch every pattern expands the input anew.
  p.compiled->Engine->PlainExpansion = true;
  const long before = p.CompiledStats().ReplayedScans;
  for (const std::string& input : inputs) p.Ask(input);
  EXPECT_EQ(p.CompiledStats().ReplayedScans, before);
}

}  // namespace
}  // namespace velmor::test
