// The linter's checks, each on a small fixture: the script that shows the
// mistake (each finding expected at its line, with a piece of its text) and
// a script where the same check must stay quiet.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lint/lint_checks.h"
#include "lint/lint_model.h"
#include "lint/script_check.h"
#include "lint/shadowed.h"
#include "lint_differential.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor::test {
namespace {

// Each test writes small scripts into a temporary folder, has BuildLintModel read them, runs one
// check over the model and compares the findings by file, line and message. The table in Cases()
// feeds the first two tests: one asks that the linter's checks have a row there, the other runs
// the rows. The tests after them cover what a row cannot express: raw line ends, included files,
// reader errors and facts given from outside. The shadowed check is also run on random brains,
// first against its plain search and then against the answers of the real engine. The tests share
// nothing but the constant table, so they can run in any order.
struct Expected {
  int Line;
  std::string Piece;  // a part of the message
};

// One run of one check on a faulty and a mended script. A check may have several rows, as
// "shadowed" and "fallback" do, and each row is run on its own.
struct LintCase {
  // Picks the one check that runs, so a fixture may break the rules of the others: the "keyword"
  // scripts have no header line, and only the "header" check would mind.
  const char* Check;
  std::vector<std::string> Lines;  // written with LF line ends
  std::vector<Expected> Findings;
  std::vector<std::string> Clean;  // lines on which the check finds nothing
};

// Every line gets its LF, the last one too, so a fixture cannot end in an unfinished line and
// cannot show other line ends.
std::string Text(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

const std::vector<LintCase>& Cases() {
  // Built once, at the first call, and handed out by reference to both tests. The numbers in the
  // messages can be worked out by hand: the "volition" row counts in days, so 1 minute is 1/1440 =
  // 0.000694444, written 694444E-9, and 2 hours are 2/24 = 0.0833333, written 833333E-7.
  static const std::vector<LintCase> cases = {
      {"header",
       {"For-Mode 0,0", "  Response {Hi},Just Text,{},{}"},
       {{1, "does not begin with the header line"}},
       {"Velmor 9.0 Velmor-Language File", "For-Mode 0,0"}},
      {"keyword",
       {"For-Mode 0,0", "  Fragmnet AND,0,0, {hi}, {}, {}", "# a comment, with commas, passes"},
       {{2, "did you mean \"Fragment\"?"}},
       {"# Fragments are tests, written as lines", "For-Mode 0,0"}},
      {"type",
       {"For-Mode 0,0", "  Fragment ANDD,0,0, {hi}, {}, {}", "  Response {Hi},Just Txt,{},{}"},
       {{2, "unknown fragment type \"ANDD\" (read as \"None\", which always scores 0) (did you mean \"AND\"?)"},
        {3, "(did you mean \"Just Text\"?)"}},
       // (A type pushed out of its field by an unpaired brace is the braces check's.)
       {"For-Mode 0,0", "  Fragment None,0,0, {}, {}, {}", "  Response {},None,{},{}",
        "  Response {Good}bye},Just Text,{},{}"}},
      {"braces",
       {"For-Mode 0,0", "  Response {Good}bye},Just Text,{},{}", "  Response {Hi, ^Fact{NAME},Just Text,{},{}"},
       {{2, "a field cannot hold an unpaired brace"}, {3, "is never closed"}},
       {"For-Mode 0,0", "  Response {Hi ^Fact{NAME}},Just Text,{},{}"}},
      {"collection-end",
       {"Start-Collection {drinks}", "tea", "For-Mode 0,0"},
       {{1, "never ended"}},
       {"Start-Collection {drinks}", "tea", "End-Collection"}},
      {"include",
       {"Include {no-such-file.vlf}"},
       {{1, "does not exist"}},
       {"# nothing included"}},
      {"task-list",
       {"For-Mode 0,0", "  Response {x},Just Text,{},{}", "    Task {},Assignment,{A},{1}",
        "  Response {loop},Task List,{},{}", "    Task {},Set Label,{top},{}", "    Task {},Goto,{tpo},{}",
        "  Response {},Goto,{top},{}"},
       {{3, "only a \"Task List\" response runs its tasks"},
        {6, "defines the label \"tpo\""},
        {7, "works only as a task"}},
       {"For-Mode 0,0", "  Response {loop},Task List,{},{}", "    Task {},Set Label,{top},{}",
        "    Task {},BranchIf,{top},{1=2}"}},
      {"name",
       {"Procedure {Purchase}", "Step {ask},{Which one?}", "For-Step", "  Response {},Goto Step,{confirm},{}",
        "Mode {Repair}", "For-Mode 0,0", "  Fragment In Collection,10,0, {}, {drinkz}, {}",
        "  Fragment State-Match,10,0, {}, {Angyr}, {}", "  Response {},Start Proc,{Purchse},{}",
        "  Response {},Mode Change,{Repiar},{}", "  Response {},Do Response For,{greet},{}",
        "  Response {},Call Proc,{Nothing},{}", "  Response {},Clear Collection,{basket},{}",
        "  For-State {hurt}", "    Response {Ouch},Just Text,{},{}", "State {Sad}", "For-Mode 0,0",
        "  Response {},State Change,{sad},{}", "  For-State {sad}", "For-Mode 0,0",
        "  Response {},State Change,{Hurt},{}", "  Response {},Goto Step,{ask},{}"},
       {{4, "has no step \"confirm\""},
        {7, "collection \"drinkz\""},
        {8, "state \"Angyr\""},
        {9, "did you mean \"Purchase\"?"},
        {10, "did you mean \"Repair\"?"},
        {11, "\"greet\", which no Name-Object line gives to a pattern"},
        {12, "procedure \"Nothing\""},
        {13, "collection \"basket\""},
        {14, "registered as \"Hurt\""},
        // A State line registers "Sad" before any State Change can say "sad".
        {19, "registered as \"Sad\""}},
       {"Procedure {Purchase}", "Step {ask},{Which one?}", "Step {done},{Thanks}", "For-Step",
        "  Response {},Task List,{},{}", "    Task {},Start Proc,{Purchase},{}", "    Task {},Goto Step,{done},{}",
        "Start-Collection {drinks}", "End-Collection", "For-Mode 0,0", "Name-Object {greet}",
        "  Fragment In Collection,10,0, {}, {drinks}, {}", "  Response {},Do Response For,{greet},{}",
        "  Response {},Mode Change,{^Fact{M}},{}", "  Response {},Add To Collection,{basket},{x}",
        "  Response {},Clear Collection,{basket},{}"}},
      {"token",
       {"Start-Collection {drinks}", "End-Collection", "Fact {NAME} = {}", "For-Mode 0,0",
        "  Response {^Fcat{NAME} ^State{x}},Just Text,{},{}", "  Response {^Member{drinkz} ^Fact{NAEM}},Just Text,{},{}",
        "  Response {hi ^Fact{NAME"},
       {{5, "\"^Fcat{\" is no expansion token"},
        {5, "takes nothing between its braces"},
        {6, "collection \"drinkz\""},
        {6, "did you mean \"NAME\"?"},
        {7, "never closed"}},
       {"Start-Collection {drinks}", "End-Collection", "For-Mode 0,0",
        "  Fragment EXTRACT,100,100, {my name is ^Extr{WHO}}, {}, {}",
        "  Response {^Fact{WHO} ^Member{drinks|1} ^State{} ^Add{1|2} ^fact{who}},Just Text,{},{}",
        "  Response {^Fact{X}},Assignment,{X},{1}"}},
      {"zero-fragment",
       {"For-Mode 0,0", "  Fragment In Collection,0,0, {}, {drinks}, {}", "  Fragment CUSTOM-Sub,0,0, {x}, {}, {}",
        "  Fragment EXTRACT,0,0, {my name is ^Extr{N}}, {}, {}"},
       {{2, "bonus 0 and penalty 0"}, {3, "bonus 0 and penalty 0"}, {4, "still copies facts"}},
       {"For-Mode 0,0", "  Fragment AND,0,0, {x}, {}, {}", "  Fragment OR,0,0, {y}, {}, {}",
        "  Fragment Data-Match,50,0, {}, {A}, {1}", "  Fragment Initialize,0,0, {}, {}, {}"}},
      {"threshold",
       {"For-Mode 0,0", "  Threshold 5,2"},
       {{2, "empty range"}},
       {"For-Mode 0,0", "  Threshold 2,5", "  Threshold 3,3"}},
      {"volition",
       {"For-Mode 0,0", "  Fragment Volition,0,0, {1 minute}, {}, {}", "For-Mode 0,0",
        "  Fragment Volition,0,0, {soon}, {}, {}", "For-Mode 0,0", "  Fragment Volition,0,0, {2 hours}, {}, {}",
        "For-Mode 0,0", "  Fragment Volition,0,0, {1 week}, {}, {}"},
       {{2, "for 1 minute write 694444E-9"}, {4, "a number of days"}, {6, "for 2 hours write 833333E-7"},
        {8, "for 1 week write 7"}},
       {"For-Mode 0,0", "  Fragment Volition,0,0, {0.000694}, {}, {}"}},
      {"shadowed",
       {"For-Mode 100,0", "  Response {What?},Just Text,{},{}", "For-Mode 0,0", "  Fragment OR,0,0, {hi}, {}, {}",
        "For-Mode 0,0", "  Fragment AND,0,0, {bye}, {}, {}", "For-Mode 1,0", "  Fragment AND,0,0, {bye}, {}, {}"},
       // 100 at most ties with the fallback's 100, and ties go to the earlier.
       {{3, "at most 50"}, {5, "at most 100"}},
       // A score whose 32-bit sum wraps (here always, to -2147483639) has no
       // bound: the pattern after it is not shadowed, and answers "c".
       {"For-Mode 0,0", "  Response {What?},Just Text,{},{}", "For-Mode 0,0", "  Fragment OR,0,0, {hi}, {}, {}",
        "For-Mode 100,0", "Name-Object {named}", "For-Mode 0,0", "  Fragment External,0,0, {lib.so}, {f}, {}",
        "For-Mode 0,0", "  Fragment CUSTOM,2147483647,-2147483647, {a}, {}, {}", "  Fragment CUSTOM,10,-10, {b}, {}, {}",
        "For-Mode 1,0", "  Fragment AND,0,0, {c}, {}, {}"}},
      // Ties: the same pattern twice, and one that the first never trails
      // (the same test, which holds or fails for both alike).
      {"shadowed",
       {"For-Mode 0,0", "  Fragment CUSTOM,100,0, {hello}, {}, {}", "For-Mode 0,0",
        "  Fragment CUSTOM,100,0, {hello}, {}, {}", "For-Mode 0,0", "  Fragment AND,0,0, {Hello }, {}, {}",
        "For-Mode 0,0", "  Fragment Data-Match,10,0, {}, {N}, {ann}", "  Fragment NOT,0,0, {hi}, {}, {}",
        "For-Mode 0,0", "  Fragment NOT,0,0, {hi}, {}, {}", "  Fragment Data-Match,5,0, {}, {N}, {ANN}"},
       {{3, "the two tie for every input"}, {5, "scores at least as much for every input"},
        {10, "scores at least as much for every input"}},
       // An order bonus, a test of its own, another word, a fact that an
       // EXTRACT of the mode sets while the mode is scored, a score that
       // wraps past 32 bits: each can win.
       {"For-Mode 0,0", "  Fragment CUSTOM,100,0, {hello}, {}, {}", "For-Mode 1,0",
        "  Fragment AND,0,0, {hello}, {}, {}", "For-Mode 0,0", "  Fragment AND,0,0, {hello}, {}, {}",
        "  Fragment OR,0,0, {you}, {}, {}", "For-Mode 0,0", "  Fragment CUSTOM,100,0, {hell}, {}, {}",
        "For-Mode 0,0", "  Fragment Data-Match,10,0, {}, {N}, {ann}", "For-Mode 0,0",
        "  Fragment EXTRACT,1,0, {i am ^Extr{N}}, {}, {}", "For-Mode 0,0",
        "  Fragment Data-Match,5,0, {}, {N}, {ann}", "Mode {Wrap}", "For-Mode 1,0",
        "  Fragment CUSTOM,2147483647,0, {hi}, {}, {}", "For-Mode 0,0",
        "  Fragment CUSTOM,2147483647,0, {hi}, {}, {}"}},
      {"fallback",
       {"For-Mode 0,0", "  Fragment AND,0,0, {hi}, {}, {}", "Mode {Quiz}", "For-Mode 0,0",
        "  Fragment AND,0,0, {answer}, {}, {}"},
       {{1, "mode \"Default\" has no fallback"}, {3, "mode \"Quiz\" has no fallback"}},
       {"For-Mode 0,0", "For-Mode 0,0", "  Fragment AND,0,0, {hi}, {}, {}"}},
      {"fallback",
       {"Mode {Shop}", "For-Mode 0,0"},
       {{1, "conversation starts in the mode \"Default\", which has no patterns"}},
       {"Mode {Shop}", "For-Mode 0,0", "  Fragment Do-Before,0,0, {}, {}, {}",
        "  Response {},Mode Change,{Shop},{}"}},
      {"lookup",
       {"For-Mode 0,0", "  Response {},Ask Lorewell,{^Input{0}},{no-such-folder/}"},
       {{2, "Ask Lorewell reads its common-sense database from \"no-such-folder/\""}},
       // Known only when the brain runs.
       {"For-Mode 0,0", "  Response {},Ask Lorewell,{^Input{0}},{^Input{0}}"}},
      {"step-exit",
       {"Procedure {P}", "Step {ask},{Name?}", "For-Step", "  Response {Hm},Just Text,{},{}"},
       {{2, "no step pattern of the step \"ask\" leaves it"}},
       {"Procedure {P}", "Step {ask},{Name?}", "For-Step", "  Response {Done},Task List,{},{}",
        "    Task {},Halt Proc,{},{}"}},
  };
  return cases;
}

// Fails when a check is added to LintChecks() without a row in Cases(), which the next test would
// otherwise pass over in silence.
TEST(Lint, EveryCheckOfTheTableHasAFixture) {
  for (const LintCheck& c : LintChecks()) {
    if (std::string(c.Name) == "line-ends") continue;  // its own test below
    bool found = false;
    // Check is a plain char pointer, so one side is made a std::string: == then compares the
    // characters and not the addresses.
    for (const LintCase& k : Cases()) found = found || std::string(k.Check) == c.Name;
    EXPECT_TRUE(found) << c.Name;
  }
}

TEST(Lint, EachCheckFindsItsMistakeAtItsLineAndStaysQuietOnTheMend) {
  TempDir dir;
  for (const LintCase& k : Cases()) {
    // The same two names serve every row, so a row's scripts must be written before its models are
    // built; otherwise the check would see the row before.
    const std::string bad = dir.File("bad.vlf"), good = dir.File("good.vlf");
    WriteFileBytes(bad, Text(k.Lines));
    WriteFileBytes(good, Text(k.Clean));
    const LintReport report = RunLintChecks(BuildLintModel(bad), k.Check);
    // The count is compared first because the loop below only asks whether each reported finding
    // was expected; a missing one shows up here alone. A mismatch ends the test, and the rows
    // after it are not run.
    ASSERT_EQ(report.size(), k.Findings.size()) << k.Check << ": " << (report.empty() ? "" : report[0].Message);
    for (size_t i = 0; i < report.size(); ++i) {
      EXPECT_EQ(report[i].Place.File, bad) << k.Check;
      // Matched by line and piece and not by position, so the order of a row's Findings does not
      // matter and several may share a line.
      const bool any = [&] {
        for (const Expected& e : k.Findings)
          if (e.Line == report[i].Place.Line && report[i].Message.find(e.Piece) != std::string::npos) return true;
        return false;
      }();
      EXPECT_TRUE(any) << k.Check << " line " << report[i].Place.Line << ": " << report[i].Message;
    }
    // A failure here does not stop the loop, so every surplus finding of the mended script is
    // listed.
    for (const LintFinding& f : RunLintChecks(BuildLintModel(good), k.Check))
      ADD_FAILURE() << k.Check << " on the mended script, line " << f.Place.Line << ": " << f.Message;
  }
}

TEST(Lint, LineEndsAreMentionedOnlyForAFileMixingCrLfAndLoneLf) {
  TempDir dir;
  const std::string file = dir.File("ends.vlf");
  // Holds raw bytes where LintCase holds lines, because Text() would end each line with LF and the
  // line ends are the very thing under test.
  struct Case {
    std::string bytes;
    int line;  // of the finding, 0 for none
  };
  for (const Case& c : std::vector<Case>{{"For-Mode 0,0\nFor-Mode 0,0\n", 0},
                                          {"For-Mode 0,0\r\nFor-Mode 0,0\r\n", 0},
                                          {"For-Mode 0,0\rFor-Mode 0,0\r", 0},
                                          {"For-Mode 0,0\r\nFor-Mode 0,0\nFor-Mode 0,0\r\n", 2}}) {
    WriteFileBytes(file, c.bytes);
    const LintReport report = RunLintChecks(BuildLintModel(file), "line-ends");
    if (c.line == 0) {
      // GoogleTest evaluates the streamed text only when the expectation fails, so report[0] is
      // not touched while the report is empty.
      EXPECT_TRUE(report.empty()) << report[0].Message;
    } else {
      ASSERT_EQ(report.size(), 1u);
      EXPECT_EQ(report[0].Place.Line, c.line);
      EXPECT_NE(report[0].Message.find("read with CR line ends"), std::string::npos) << report[0].Message;
    }
  }
}

TEST(Lint, IncludedFilesAreCheckedUnderTheirOwnNames) {
  TempDir dir;
  const std::string inner = dir.File("inner.vlf"), outer = dir.File("outer.vlf");
  WriteFileBytes(inner, "For-Mode 0,0\n  Response {},Start Proc,{Nowhere},{}\n");
  WriteFileBytes(outer, "Include {" + inner + "}\n");
  const LintReport report = RunLintChecks(BuildLintModel(outer), "name");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].Place.File, inner);
  EXPECT_EQ(report[0].Place.Line, 2);
}

TEST(Lint, CheckScriptGivesReaderErrorsTheirOwnTextAndAnExplanation) {
  TempDir dir;
  const std::string file = dir.File("a.vlf");
  WriteFileBytes(file, "Velmor 9.0 Velmor-Language File\nResponse {x},Just Text,{},{}\nFor-Mode 0,0\n");
  const ScriptCheckResult r = CheckScript(file);
  ASSERT_TRUE(r.Readable);
  // Counts errors only. Findings may hold more entries than this, which is why its size is not
  // compared, but the reader's error must come first.
  EXPECT_EQ(r.Errors, 1);
  ASSERT_FALSE(r.Findings.empty());
  EXPECT_TRUE(r.Findings[0].IsError);
  EXPECT_EQ(r.Findings[0].Place.Line, 2);
  EXPECT_EQ(r.Findings[0].Message, "Mode Error In Line 2");
  EXPECT_EQ(r.Findings[0].LineText, "Response {x},Just Text,{},{}");
  // Only the keyword is looked for, so the hint can be reworded as long as it still names
  // For-Mode.
  EXPECT_NE(r.Findings[0].Hint.find("For-Mode"), std::string::npos);
  // A file that cannot be opened is told apart by Readable and not by an error among the findings.
  EXPECT_FALSE(CheckScript(dir.File("missing.vlf")).Readable);
}

// The database folder as the lookup opens it: the text as it stands before
// the three file names, a fact's value from --fact or its Fact line.
TEST(Lint, TheLookupFolderIsLookedForWhereTheEngineOpensIt) {
  TempDir dir;
  // Kept without a closing "/", because the cases differ in whether they add one: without it the
  // engine would look for a file named "dbWords.str" beside the folder.
  const std::string db = dir.path + "/db";
  std::filesystem::create_directory(db);
  // Empty files are enough, since the check is expected to be quiet once the three names exist; it
  // does not ask for a usable database.
  for (const char* f : {"Words.str", "LWData.str", "WordIndex.idx"}) WriteFileBytes(db + "/" + f, "");
  struct Case {
    std::vector<std::string> lines;
    // Name and value pairs that stand for --fact. They win over a Fact line: with F given as the
    // real folder, the script's "missing/" draws no finding, even though the response spells the
    // name "f".
    std::vector<std::pair<std::string, std::string>> given;
    std::string piece;  // of the one finding; "" for none
  };
  // Stops before the last field, which each case adds with its own braces: the folder as text, or
  // a fact that holds it.
  const std::string ask = "  Response {},Ask Lorewell,{^Input{0}},";
  const std::vector<Case> cases = {
      {{"For-Mode 0,0", ask + "{" + db + "/}"}, {}, ""},
      {{"For-Mode 0,0", ask + "{" + db + "}"}, {}, "write \"" + db + "/\", with its \"/\""},
      {{"Fact {F} = {" + db + "/}", "For-Mode 0,0", ask + "{^Fact{F}}"}, {}, ""},
      {{"Fact {F} = {missing/}", "For-Mode 0,0", ask + "{^Fact{F}}"}, {}, "(the fact F, set on line 1)"},
      {{"Fact {F} = {missing/}", "For-Mode 0,0", ask + "{^Fact{f}}"}, {{"F", db + "/"}}, ""},
      {{"For-Mode 0,0", ask + "{^Fact{F}}"}, {{"F", "elsewhere/"}}, "(the fact F, as given)"},
      // An Assignment may move it; a fact nobody sets is the token check's.
      {{"Fact {F} = {missing/}", "For-Mode 0,0", ask + "{^Fact{F}}", "  Response {},Assignment,{F},{" + db + "/}"},
       {},
       ""},
      {{"For-Mode 0,0", ask + "{^Fact{F}}"}, {}, ""},
  };
  for (const Case& c : cases) {
    const std::string file = dir.File("ask.vlf");
    WriteFileBytes(file, Text(c.lines));
    LintModel model = BuildLintModel(file);
    // Has to come between building the model and running the check, which takes the values from
    // the model.
    model.GivenFacts = c.given;
    const LintReport report = RunLintChecks(model, "lookup");
    if (c.piece.empty()) {
      EXPECT_TRUE(report.empty()) << c.lines.back() << ": " << report[0].Message;
    } else {
      ASSERT_EQ(report.size(), 1u) << c.lines.back();
      EXPECT_NE(report[0].Message.find(c.piece), std::string::npos) << report[0].Message;
      EXPECT_EQ(report[0].Code, "lookup");
    }
  }
}

// The fast search of the shadowed check against the plain one, on random
// brains whose patterns share their tests: the same findings, naming the
// same earlier pattern.
TEST(Lint, ShadowedFastSearchFindsExactlyWhatThePlainOneFinds) {
  TempDir dir;
  const std::string file = dir.File("random.vlf");
  // A fixed seed, and the remainder in place of a standard distribution, whose results differ
  // between libraries: the engine's own numbers are set by the standard, so "brain 12" in a
  // failure is the same brain on the next run.
  std::mt19937 random(23);
  // Keeps Below(n) in [0, n) for n of 1 or more; n must not be 0, as the remainder would be
  // undefined. It holds the generator by reference, so each brain goes on where the last one
  // stopped.
  lintdiff::Chooser below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  size_t findings = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    for (const std::string& line : lintdiff::MakeShadowBrain(below)) text += line + "\n";
    WriteFileBytes(file, text);
    const std::string diff = lintdiff::CompareShadowSearches(file);
    // Stops at the first brain that differs and prints its whole script, which can then be made a
    // fixture of its own.
    ASSERT_EQ(diff, "") << "brain " << i << ":\n" << text;
    LintReport report;
    FindShadowedPatterns(BuildLintModel(file), report);
    findings += report.size();
  }
  // Two searches that both find nothing would agree as well, so this makes sure that the
  // comparison had something to compare.
  EXPECT_GT(findings, 500u);  // the brains do shadow patterns
}

// Test by test, a pattern meets only the first kMaxSameTests earlier
// patterns of the same tests, in both searches: here the one that never
// trails it is the last of those, or one past them.
TEST(Lint, TheTestByTestRuleMeetsTheFirstPatternsOfTheSameTests) {
  TempDir dir;
  const std::string file = dir.File("many.vlf");
  // The number of rising patterns written before the last one; the two rounds stand on either side
  // of the limit.
  for (const size_t before : {kMaxSameTests, kMaxSameTests + 1}) {
    // Each scores more than the last when "hi" holds and less when not:
    // none trails an earlier one. The last trails the one before it.
    std::string text = "Velmor 9.0 Velmor-Language File\n";
    // 1 in the first round and 0 in the second, so the loop up to kMaxSameTests writes exactly
    // "before" patterns. Both rounds end with the same scores, and only the position of that last
    // rising pattern changes.
    const size_t first = kMaxSameTests + 1 - before;
    for (size_t i = first; i <= kMaxSameTests; ++i)
      text += "For-Mode 0,0\n  Fragment CUSTOM," + std::to_string(100 + i) + "," + std::to_string(100 + i) + ", {hi}, {}, {}\n";
    // Ties with the pattern just before it when "hi" holds, both scoring 100 + kMaxSameTests, and
    // falls 5 below it when not. The other earlier patterns score less when "hi" holds, so only
    // that one neighbour can shadow it.
    text += "For-Mode 0,0\n  Fragment CUSTOM," + std::to_string(100 + kMaxSameTests) + "," +
            std::to_string(105 + kMaxSameTests) + ", {hi}, {}, {}\n";
    WriteFileBytes(file, text);
    EXPECT_EQ(lintdiff::CompareShadowSearches(file), "");
    LintReport report;
    FindShadowedPatterns(BuildLintModel(file), report);
    if (before == kMaxSameTests) {
      ASSERT_EQ(report.size(), 1u);
      EXPECT_EQ(report[0].Place.Line, static_cast<int>(2 * before + 2));
    } else {
      // The neighbour is now one past the limit, so neither search meets it, and the pattern goes
      // unreported although it can never win.
      EXPECT_TRUE(report.empty()) << report[0].Message;
    }
  }
}

// What the check finds is true: on random brains and random inputs (of
// the brains' own words, without expansion tokens), a pattern it reports
// never wins its mode's choice.
TEST(Lint, AShadowedPatternNeverAnswers) {
  TempDir dir;
  const std::string file = dir.File("random.vlf");
  // Serves both the brains and the questions, so a change in how many questions are asked also
  // changes every brain after the first.
  std::mt19937 random(5);
  lintdiff::Chooser below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const char* const kInputs[] = {"hello", "cat", "you", "red", "my name is ann", "my name is bob", "bob",
                                 "HELLO there", "said cat", "colors", "redder", "you cat"};
  size_t shadowed = 0, fired = 0;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (const std::string& line : lintdiff::MakeShadowBrain(below)) text += line + "\n";
    WriteFileBytes(file, text);
    LintReport report;
    FindShadowedPatterns(BuildLintModel(file), report);
    shadowed += report.size();
    // A new brain for each script, so the hit counts read below start at nothing and belong to
    // this script alone.
    TestBrain brain;
    // Reads the same file as the linter did, so SourceLine and the line of a finding count the
    // same lines and can be compared.
    ASSERT_TRUE(ReadScriptFile(*brain, file));
    for (size_t m = 0; m < brain->Modes().size(); ++m) {
      brain->CurrentMode = static_cast<int32_t>(m);
      for (int k = 0; k < 30; ++k) {
        std::string input = kInputs[random() % std::size(kInputs)];
        if (random() % 2) input += std::string(" ") + kInputs[random() % std::size(kInputs)];
        // Set again before every question, so that an answer which changes the mode cannot send
        // the rest of the 30 questions elsewhere.
        brain->CurrentMode = static_cast<int32_t>(m);
        // The answer itself is not looked at; which pattern gave it is read from the hit counts
        // afterwards.
        brain.Ask(input);
      }
    }
    for (const auto* mode : brain->Modes())
      for (const auto& p : mode->Patterns) {
        // A pattern that did not fire says nothing about the check, whether it was reported or
        // not. Only the ones that did fire can contradict a finding.
        if (brain->HitCount(*p) == 0) continue;
        ++fired;
        // One file holds the whole brain, so the line alone identifies the pattern.
        for (const LintFinding& f : report)
          EXPECT_NE(f.Place.Line, p->SourceLine) << "brain " << i << ": " << f.Message << "\n" << text;
      }
  }
  // Both totals guard against a run that proves nothing: without reported patterns or without
  // patterns that fire, the loop above would have no pair to compare.
  EXPECT_GT(shadowed, 100u);
  EXPECT_GT(fired, 1000u);
}

// The suggestion begins with a blank, so it can be put straight after a message, and is empty when
// no name is near. "Purchse" lacks one letter and finds the second name of the list, so the
// nearest is taken and not the first; "repiar" has two letters swapped and another case.
TEST(Lint, DidYouMeanOnlyForCloseSpellings) {
  EXPECT_EQ(DidYouMean("Purchse", {"Repair", "Purchase"}), " (did you mean \"Purchase\"?)");
  EXPECT_EQ(DidYouMean("repiar", {"Repair"}), " (did you mean \"Repair\"?)");
  EXPECT_EQ(DidYouMean("Elsewhere", {"Repair", "Purchase"}), "");
}

}  // namespace
}  // namespace velmor::test
