// Tests of the velmor program, run as its users run it: check, test, ask,
// lorewell and chat, the last through a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_support.h"

namespace velmor::test {
namespace {

// Runs the built velmor program on small scripts in a temporary folder and compares exit code,
// standard output and standard error with literal text. RunCli serves runs whose input is known
// beforehand, PtyChat those that need a terminal, and two tests build a shell pipeline so that a
// script can change between inputs. Exit code 0 means success, 1 a finding or a failed transcript,
// 2 a bad command line or an unreadable file. Many expected texts hold line numbers of the
// scripts, so a line added to a script shifts them.
const std::string kDemo = VELMOR_DEMO_SOURCE_DIR "/demo.vlf";
// One argument in the form --fact=NAME=VALUE; the check of the demo below passes the same setting
// as two arguments. The folder ends in a slash, as in the other facts that name a database folder.
const std::string kDemoFact = "--fact=LorewellFolder=" VELMOR_DEMO_DB "/";

TEST(CliCheck, PrintsEachReaderErrorAndWarningWithFileAndLine) {
  TempDir dir;
  WriteFileBytes(dir.File("bad.vlf"),
                 Script({
                     "Velmor 9.0 Velmor-Language File",               // 1
                     "Response {too early},Just Text,{},{}",          // 2 Mode Error
                     "Step {a},{b}",                                  // 3 No Current Procedure
                     "For-Step",                                      // 4 No Current Step
                     "Task {},Just Text,{},{}",                       // 5 No Current Response
                     "For-Mode 0,0",                                  // 6
                     "  Fragmnet AND,0,0, {hi}, {}, {}",              // 7 misspelt keyword
                     "  Fragment ANDD,0,0, {hi}, {}, {}",             // 8 unknown fragment type
                     "  Response {Hi},Just Txt,{},{}",                // 9 unknown response type
                     "  Response {loop},Task List,{},{}",             // 10
                     "    Task {},Set Label,{top},{}",                // 11
                     "    Task {},Goto,{top},{}",                     // 12 defined: fine
                     "    Task {},BranchIf,{nowhere},{^Fact{X}=1}",   // 13 undefined label
                     "Include {missing.vlf}",                         // 14 missing file
                     "# Note that comments, even with commas, pass", // 15
                     "Threshhold 1,2",                                // 16 misspelt keyword
                 }));
  const CliRun r = RunCli(dir, {"check", "bad.vlf"});
  // Errors alone give exit code 1, without --strict. The output is then compared as a whole, so a
  // message too many fails the test as surely as a missing one.
  EXPECT_EQ(r.code, 1);
  // The reader's own texts, each with a line of explanation under it.
  EXPECT_EQ(r.out,
            "bad.vlf:2: Mode Error In Line 2\n"
            "  A Response belongs to the For-Mode pattern, For-Step, Threshold or For-State above it, and none "
            "came before it in this file (or since the last End-Collection); the line was skipped. Put it under "
            "the For-Mode line of its pattern.\n"
            "bad.vlf:3: No Current Procedure In Line 3\n"
            "  A Step belongs to the procedure above it, and no Procedure line came before it; the line was "
            "skipped. Write Procedure {name} first.\n"
            "bad.vlf:4: No Current Step In Line 4\n"
            "  A For-Step belongs to the Step above it, and no Step line came before it; the line was skipped. "
            "Write Step {name},{prompt} first.\n"
            "bad.vlf:5: No Current Response In Line 5\n"
            "  A Task belongs to the Response line above it (a \"Task List\" response), and none came before it; "
            "the line was skipped. Write the response first.\n"
            "bad.vlf:7: warning: this line has no keyword and is skipped; did you mean \"Fragment\"?\n"
            "bad.vlf:8: warning: unknown fragment type \"ANDD\" (read as \"None\", which always scores 0) (did you "
            "mean \"AND\"?)\n"
            "bad.vlf:9: warning: unknown response type \"Just Txt\" (read as \"None\", which does nothing) (did you "
            "mean \"Just Text\"?)\n"
            "bad.vlf:13: warning: no Set Label of this task list (the response on line 10) defines the label "
            "\"nowhere\"\n"
            "bad.vlf:13: warning: ^Fact{X} names a fact that no Fact line, Assignment or EXTRACT template sets: "
            "it reads \"#\" unless the host sets it\n"
            "bad.vlf:14: warning: INCLUDE of \"missing.vlf\", which does not exist (names are taken against the "
            "current directory); nothing is read\n"
            "bad.vlf:16: warning: this line has no keyword and is skipped; did you mean \"Threshold\"?\n");
  EXPECT_NE(r.err.find("4 errors, 7 warnings"), std::string::npos) << r.err;
}

TEST(CliCheck, ExitCodesForCleanWarningOnlyAndUnreadableFiles) {
  TempDir dir;
  WriteFileBytes(dir.File("good.vlf"),
                 Script({"Velmor 9.0 Velmor-Language File", "For-Mode 0,0", "  Response {Sorry?},Just Text,{},{}",
                         "For-Mode 0,0", "  Fragment AND,0,0, {hi}, {}, {}", "  Response {Hello},Just Text,{},{}"}));
  WriteFileBytes(dir.File("warn.vlf"), Script({"Velmor 9.0 Velmor-Language File", "For-Mode 0,0",
                                               "  Respnse {Hello},Just Text,{},{}"}));
  // LF line ends read as lines; only a mix of CR LF and lone LF is worth a word.
  WriteFileBytes(dir.File("lf.vlf"), "Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {Hello},Just Text,{},{}\n");
  WriteFileBytes(dir.File("mixed.vlf"),
                 "Velmor 9.0 Velmor-Language File\r\nFor-Mode 0,0\n  Response {Hello},Just Text,{},{}\r\n");
  WriteFileBytes(dir.File("open.vlf"), Script({"Start-Collection {c}", "a", "For-Mode 0,0"}));
  const CliRun good = RunCli(dir, {"check", "good.vlf"});
  EXPECT_EQ(good.code, 0);
  EXPECT_EQ(good.out, "");
  const CliRun warn = RunCli(dir, {"check", "warn.vlf"});
  // A warning leaves the exit code at 0; the same file under --strict gives 1.
  EXPECT_EQ(warn.code, 0);
  EXPECT_NE(warn.out.find("warn.vlf:3: warning:"), std::string::npos) << warn.out;
  EXPECT_EQ(RunCli(dir, {"check", "--strict", "warn.vlf"}).code, 1);
  const CliRun lf = RunCli(dir, {"check", "lf.vlf"});
  EXPECT_EQ(lf.code, 0);
  EXPECT_EQ(lf.out, "");
  const CliRun mixed = RunCli(dir, {"check", "mixed.vlf"});
  EXPECT_NE(mixed.out.find("mixed.vlf:2: warning: this file mixes CR LF line ends with 1 lone LF"), std::string::npos)
      << mixed.out;
  const CliRun open = RunCli(dir, {"check", "open.vlf"});
  EXPECT_NE(open.out.find("open.vlf:1: warning: this collection is never ended"), std::string::npos) << open.out;
  // The readable file comes first, so the code 2 shows that one unreadable file decides the result
  // of the whole run.
  const CliRun missing = RunCli(dir, {"check", "good.vlf", "nothere.vlf"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot read nothere.vlf"), std::string::npos) << missing.err;
}

// Two identical patterns and one that never beats them: the later two can
// never answer, and --strict fails on them.
TEST(CliCheck, StrictFailsOnPatternsTiedWithAnEarlierOne) {
  TempDir dir;
  WriteFileBytes(dir.File("ties.vlf"),
                 Script({"Velmor 9.0 Velmor-Language File", "For-Mode 0,0", "  Response {Sorry?},Just Text,{},{}",
                         "For-Mode 0,0", "  Fragment CUSTOM,100,0, {hello}, {}, {}", "  Response {Hi},Just Text,{},{}",
                         "For-Mode 0,0", "  Fragment CUSTOM,100,0, {hello}, {}, {}", "  Response {Hey},Just Text,{},{}",
                         "For-Mode 0,0", "  Fragment AND,0,0, {hello}, {}, {}", "  Response {Yo},Just Text,{},{}"}));
  const CliRun r = RunCli(dir, {"check", "--strict", "ties.vlf"});
  // The summary counts no errors, so the exit code 1 comes from the two warnings under --strict.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("ties.vlf:7: warning: this pattern can never answer: it tests the same as the pattern at "
                       "ties.vlf:4"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ties.vlf:10: warning: this pattern can never answer: it tests the same things as the "
                       "pattern at ties.vlf:4"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("0 errors, 2 warnings"), std::string::npos) << r.err;
}

TEST(CliCheck, TheDemoBrainIsClean) {
  TempDir dir;
  // With the database where the brain will find it.
  const CliRun r = RunCli(dir, {"check", "--strict", "--fact", std::string("LorewellFolder=") + VELMOR_DEMO_DB + "/", kDemo});
  // The program's output is attached to the failure message, since the code alone would not say
  // which line of the demo brought a warning.
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  // Without it, the lookup's folder is said to be missing.
  const CliRun bare = RunCli(dir, {"check", kDemo});
  EXPECT_NE(bare.out.find("Ask Lorewell reads its common-sense database from \"examples/demo/lorewell/\" (the fact LorewellFolder"),
            std::string::npos)
      << bare.out;
}

// The traces below name these patterns by the line they start on, counted from 1: 1, 3, 6 and 10.
// The first has no fragment and scores 0, so it answers when the others miss at -100. The two
// responses for colour give the seed something to choose between, and the None task between One.
// and Two. must say nothing.
const char* const kHelloBrain[] = {
    "For-Mode 0,0",
    "  Response {I did not get that.},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {hello}, {}, {}",
    "  Response {Hi there!},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {colour}, {}, {}",
    "  Response {Red.},Just Text,{},{}",
    "  Response {Blue.},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {two}, {}, {}",
    "  Response {},Task List,{},{}",
    "    Task {One.},Just Text,{},{}",
    "    Task {},None,{},{}",
    "    Task {Two.},Just Text,{},{}",
};

std::string HelloBrain() { return Script(std::vector<std::string>(std::begin(kHelloBrain), std::end(kHelloBrain))); }

TEST(CliTest, ReportsTheFirstMismatchOfEachTranscript) {
  TempDir dir;
  WriteFileBytes(dir.File("b.vlf"), HelloBrain());
  // In a transcript a line after > is an input, a line after ~ a pattern for one output, and a
  // plain line the exact output. Comments and blank lines count as lines but expect nothing. Lines
  // above the first input stand for what the brain says at start-up.
  struct Case {
    const char* transcript;
    const char* report;  // expected in stdout; empty: the transcript passes
  } cases[] = {
      {"> hello\nHi there!\n> two\nOne.\nTwo.\n", ""},
      {"# comment\n\n> hello\n~ Hi.*\n> colour\n~ (Red|Blue)\\.\n", ""},
      {"> hello\nHi there!\n> hello\nHello!\n> hello\nWrong too\n",
       "t.txt:4: expected \"Hello!\" after \"> hello\", got \"Hi there!\"\n"},
      {"> hello\n~ Hello.*\n", "t.txt:2: expected a text matching /Hello.*/ after \"> hello\", got \"Hi there!\"\n"},
      {"> two\nOne.\n", "t.txt:2: unexpected output after \"> two\": \"Two.\"\n"},
      {"> hello\nHi there!\nAnd more.\n",
       "t.txt:3: expected \"And more.\" after \"> hello\", but the brain said no more\n"},
      {"Welcome!\n> hello\n", "t.txt:1: expected \"Welcome!\" at start-up, but the brain said no more\n"},
  };
  for (const Case& c : cases) {
    // Names the transcript in a failure, since every case is written to the same t.txt.
    SCOPED_TRACE(c.transcript);
    WriteFileBytes(dir.File("t.txt"), c.transcript);
    const CliRun r = RunCli(dir, {"test", "b.vlf", "t.txt"});
    if (*c.report == '\0') {
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_NE(r.out.find("1 passed, 0 failed"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(r.out.rfind(c.report, 0), 0u) << r.out;
      EXPECT_NE(r.out.find("0 passed, 1 failed"), std::string::npos) << r.out;
    }
  }
}

TEST(CliTest, OneFailingTranscriptFailsTheRunButOthersStillRun) {
  TempDir dir;
  WriteFileBytes(dir.File("b.vlf"), HelloBrain());
  WriteFileBytes(dir.File("bad.txt"), "> hello\nNope.\n");
  WriteFileBytes(dir.File("good.txt"), "> hello\nHi there!\n");
  // The failing transcript is given first, so the PASS of the second shows that the run went on
  // after it.
  const CliRun r = RunCli(dir, {"test", "b.vlf", "bad.txt", "good.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("FAIL bad.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS good.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 passed, 1 failed"), std::string::npos) << r.out;
  // A transcript that cannot be read, no transcript at all and a seed that is not a number end
  // with 2, which keeps them apart from a failed comparison.
  EXPECT_EQ(RunCli(dir, {"test", "b.vlf", "none.txt"}).code, 2);
  EXPECT_EQ(RunCli(dir, {"test", "b.vlf"}).code, 2);
  EXPECT_EQ(RunCli(dir, {"test", "--seed", "x", "b.vlf", "good.txt"}).code, 2);
}

TEST(CliTest, TheSameSeedMakesTheSameChoices) {
  TempDir dir;
  WriteFileBytes(dir.File("b.vlf"), HelloBrain());
  // Twenty inputs give the random choice room to vary. Both colours must turn up, because a brain
  // that kept to one response would also make the two runs equal.
  std::string inputs;
  for (int i = 0; i < 20; ++i) inputs += "colour\n";
  const CliRun a = RunCli(dir, {"ask", "--seed", "42", "b.vlf"}, inputs);
  const CliRun b = RunCli(dir, {"ask", "--seed", "42", "b.vlf"}, inputs);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find("Red."), std::string::npos);
  EXPECT_NE(a.out.find("Blue."), std::string::npos);
}

TEST(CliTest, TheDemoTranscriptsPass) {
  TempDir dir;
  // The seed is fixed because a transcript compares texts that may depend on a random choice, and
  // the fact points the brain at the bundled database whatever the current folder is.
  std::vector<std::string> args = {"test", "--seed", "1", kDemoFact, kDemo};
  for (const char* t : {"names", "states", "quiz", "order", "skills"})
    args.push_back(VELMOR_DEMO_SOURCE_DIR "/transcripts/" + std::string(t) + ".txt");
  const CliRun r = RunCli(dir, args);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("5 passed, 0 failed"), std::string::npos) << r.out;
}

TEST(CliAsk, OneReplyLinePerInputAndTheTraceOnStandardError) {
  TempDir dir;
  WriteFileBytes(dir.File("b.vlf"), HelloBrain());
  const CliRun args = RunCli(dir, {"ask", "b.vlf", "hello", "two", "what?"});
  EXPECT_EQ(args.code, 0);
  // The two texts of the input two share one line, joined by two blanks, so each input gives
  // exactly one line. The input what? misses every fragment, and the first pattern answers with
  // its score of 0.
  EXPECT_EQ(args.out, "Hi there!\nOne.  Two.\nI did not get that.\n");
  // The first input ends in CR LF and the others in LF; the trace shows > hello without the
  // carriage return. The third input matches two patterns, which makes the tie checked below.
  const CliRun piped = RunCli(dir, {"ask", "--trace", "b.vlf"}, "hello\r\ntwo\nhello two\n");
  EXPECT_EQ(piped.out, "Hi there!\nOne.  Two.\nHi there!\n");
  // Patterns by their place in the mode and FILE:LINE; every fragment with
  // its score, zeros included; the response that ran.
  // The route an untraced reply would take, and why.
  EXPECT_NE(piped.err.find("> hello\n  | mode Default answered: 4 patterns scored:\n"
                           "  |   untraced route: plain scan: fewer patterns than an index pays for\n"
                           "  |   * #2 b.vlf:3: 100 = AND \"hello\" +100, order +0\n"
                           "  |     #1 b.vlf:1: 0 = order +0\n"
                           "  |     #3 b.vlf:6: -100 = AND \"colour\" -100, order +0\n"
                           "  |     #4 b.vlf:10: -100 = AND \"two\" -100, order +0\n"
                           "  |   fired: #2 b.vlf:3\n"
                           "  |   response b.vlf:5, Just Text: \"Hi there!\"\n"),
            std::string::npos)
      << piped.err;
  // For the input two alone, pattern 4 scores 100 and the hello pattern -100, so the later pattern
  // wins without a tie.
  EXPECT_NE(piped.err.find("  |   fired: #4 b.vlf:10\n"), std::string::npos) << piped.err;
  // A tie goes to the earlier pattern, and says so.
  EXPECT_NE(piped.err.find("  |     #4 b.vlf:10: 100 (tied with #2, earlier wins) = AND \"two\" +100, order +0\n"),
            std::string::npos)
      << piped.err;
  // The full scan says the same.
  const CliRun no_index = RunCli(dir, {"ask", "--no-index", "b.vlf", "hello", "two", "what?"});
  // Exit code and replies must not depend on whether the index is used to find the pattern.
  EXPECT_EQ(no_index.code, 0);
  EXPECT_EQ(no_index.out, args.out);
  // No brain named, an unknown option and a brain that cannot be read all end with 2.
  EXPECT_EQ(RunCli(dir, {"ask"}).code, 2);
  EXPECT_EQ(RunCli(dir, {"ask", "--bogus", "b.vlf"}).code, 2);
  EXPECT_EQ(RunCli(dir, {"ask", "nothere.vlf", "hi"}).code, 2);
}

// A test whose operands are not in the input shows what it compared, as
// it was when the fragment was scored.
TEST(CliAsk, TheTraceShowsWhatEachTestCompared) {
  TempDir dir;
  WriteFileBytes(dir.File("b.vlf"), Script({"Velmor 9.0 Velmor-Language File", "State {Hurt}",  // 1-2
                                            "For-Mode 0,0", "  Response {Hm.},Just Text,{},{}",  // 3-4
                                            "For-Mode 0,0",                                       // 5
                                            "  Fragment Data-Match,50,10, {}, {NAME}, {Ann}",     // 6
                                            "  Fragment State-Match,50,10, {}, {Hurt}, {}",       // 7
                                            "  Fragment In Collection,50,10, {}, {nope}, {}",     // 8
                                            "  Fragment Out-Match,50,10, {hm}, {}, {}",           // 9
                                            "  Fragment EXTRACT,50,10, {call me ^Extr{NAME}}, {}, {}",  // 10
                                            "  Response {x},Just Text,{},{}"}));
  // On the first hello all five fragments miss at -10 each, so the second pattern has -50 and the
  // first answers Hm. with 0. That text is what the Out-Match finds on the second input, and the
  // EXTRACT there changes NAME from Bob to Ann for the third.
  const CliRun r = RunCli(dir, {"ask", "--trace", "--fact", "NAME=Bob", "b.vlf", "hello", "call me Ann", "hello"});
  EXPECT_EQ(r.code, 0);
  for (const char* shown : {
           "Data-Match (line 6): fact NAME is \"Bob\", compared with \"Ann\" -10",
           "State-Match (line 7): the state is \"Normal\", compared with \"Hurt\" -10",
           "In Collection (line 8): collection nope (there is none) -10",
           "Out-Match \"hm\": the last output is \"\" -10",
           "Out-Match \"hm\": the last output is \"Hm.\" +50",  // the second input's
           "Data-Match (line 6): fact NAME is \"Ann\", compared with \"Ann\" +50",  // after the EXTRACT
       })
    EXPECT_NE(r.err.find(shown), std::string::npos) << shown << "\n" << r.err;
}

TEST(CliAsk, TheTraceFollowsProcedureSteps) {
  TempDir dir;
  WriteFileBytes(dir.File("p.vlf"), Script({
                                        "For-Mode 0,0",
                                        "  Response {Starting.},Start Proc,{P},{}",
                                        "Procedure {P}",
                                        "Step {one},{Say yes.}",
                                        "  For-Step",
                                        "  Name-Object {yes}",
                                        "    Fragment CUSTOM,7,0, {yes}, {}, {}",
                                        "    Response {Done.},Halt Proc,{},{}",
                                    }));
  const CliRun r = RunCli(dir, {"ask", "--trace", "p.vlf", "go", "yes"});
  // Start Proc speaks the step's prompt before the text of its own response, so Say yes. comes
  // first although the trace lists the response first.
  EXPECT_EQ(r.out, "Say yes.  Starting.\nDone.\n");
  EXPECT_NE(r.err.find("  |   response p.vlf:2, Start Proc: \"Starting.\"\n"
                       "  |   prompt of the step one: \"Say yes.\"\n"),
            std::string::npos)
      << r.err;
  // Why the mode's patterns did not answer, which step and step pattern did.
  EXPECT_NE(r.err.find("> yes\n"
                       "  | a procedure is active (P): its step answers, and the patterns of the mode do not\n"
                       "  | procedure P, step one (p.vlf:4) answered: 1 step pattern scored:\n"
                       "  |   * #1 p.vlf:5 yes: 7 = CUSTOM \"yes\" +7\n"
                       "  |   fired: #1 p.vlf:5 yes\n"
                       "  |   response p.vlf:8, Halt Proc: \"Done.\"\n"),
            std::string::npos)
      << r.err;
}

// Reads four bytes as a little-endian number, from the highest byte at + 3 down: 02 00 00 00 gives
// 2. Going through unsigned char keeps bytes from 0x80 up from being sign-extended, and shifting
// an unsigned value avoids signed overflow. The caller must make sure that at + 4 lies within the
// string, because operator[] does not check.
int32_t Int32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// The bundled demo finds its database from any folder, by any name of its
// file, and a database that cannot be opened is said once, by folder.
TEST(CliAsk, TheDemoAnswersFromAnyFolderAndAMissingDatabaseIsSaid) {
  TempDir dir;
  const std::string penguin = "A penguin is a bird that cannot fly but swims very well.";
  // No fact is passed here, so the database has to be found while the program runs in the
  // temporary folder.
  const CliRun ask = RunCli(dir, {"ask", kDemo, "what is a penguin?"});
  EXPECT_EQ(ask.code, 0);
  EXPECT_EQ(ask.out, penguin + "\n");
  EXPECT_EQ(ask.err, "");
  // The directive leaves out whatever the demo says at start-up, so the transcript can begin with
  // the question.
  WriteFileBytes(dir.File("t.txt"), "! skip-startup\n> what is a penguin?\n" + penguin + "\n");
  const CliRun test = RunCli(dir, {"test", kDemo, "t.txt"});
  EXPECT_EQ(test.code, 0) << test.out << test.err;
  const CliRun chat = RunCli(dir, {"chat", kDemo}, "what is a penguin?\n/quit\n");
  EXPECT_NE(chat.out.find("A penguin is a bird"), std::string::npos) << chat.out << chat.err;

  WriteFileBytes(dir.File("ask.vlf"), Script({"Velmor 9.0 Velmor-Language File", "For-Mode 0,0",
                                              "  Response {},Ask Lorewell,{^Input{0}},{^Fact{DB}}"}));
  // Two questions are asked so that the exact comparison of standard error shows the message once
  // and not once per lookup. Each question still gets its own line, an empty one, and the exit
  // code stays 0.
  const CliRun r = RunCli(dir, {"ask", "--fact", "DB=nowhere/", "ask.vlf", "what is a penguin?", "what is a dog?"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\n\n");
  EXPECT_EQ(r.err,
            "Could not open the common-sense database in \"nowhere/\" (nowhere/Words.str: No such file or directory): "
            "Ask Lorewell answers nothing from now on\n");

  // A file that is no brain is not asked at all.
  WriteFileBytes(dir.File("empty.vlf"), "");
  const CliRun empty = RunCli(dir, {"ask", "empty.vlf", "hello"});
  // The script is refused before the input is used, so the code is 2 as for a file that cannot be
  // read.
  EXPECT_EQ(empty.code, 2);
  EXPECT_EQ(empty.err, "Not a brain: empty.vlf is empty (a brain has at least its header line); nothing was loaded\n");
}

TEST(CliLorewell, BuildsTheThreeRecordFilesAndAnswersFromThem) {
  TempDir dir;
  // The comment and the blank line give no statement but count as lines. The first statement ends
  // in CR LF, and the stored record below shows that the carriage return is not kept.
  std::string statements = "# comment\nA cat purrs.\r\n\nDogs bark, a cat purrs.\n";
  // One byte over the limit: a record has 256 bytes, of which the first holds the length.
  statements += std::string(256, 'x') + "\n";                                 // line 5: too long
  // One letter over the limit of 30. Just the word is left out of the index; the statement itself
  // is stored.
  statements += "The " + std::string(31, 'w') + " word.\n";                   // line 6: word too long
  statements += "1234 !!\n";                                                  // line 7: no word
  // Makes 1001 statements that share MANY, one more than an index record can list.
  for (int i = 0; i <= 1000; ++i) statements += "Many words " + std::to_string(i) + ".\n";  // lines 8..1008
  WriteFileBytes(dir.File("s.txt"), statements);
  const CliRun r = RunCli(dir, {"lorewell", "build", "s.txt", "db"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("s.txt:5: statement of 256 bytes left out (at most 255 fit)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("s.txt:6: word " + std::string(31, 'W') + " (31 letters) left out of the index"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("s.txt:7: statement left out: it has no word"), std::string::npos) << r.err;
  // MANY is in the statements of lines 8 to 1008: the last one does not fit.
  EXPECT_NE(r.err.find("s.txt:1008: statement left out of the index under MANY, which already has 1000"),
            std::string::npos)
      << r.err;
  // The same input with the same warnings gives 1 under --strict. It builds into another folder,
  // so the files read below are those of the first run.
  EXPECT_EQ(RunCli(dir, {"lorewell", "build", "--strict", "s.txt", "db2"}).code, 1);

  const std::string words = ReadFileBytes(dir.File("db/Words.str"));
  const std::string data = ReadFileBytes(dir.File("db/LWData.str"));
  const std::string index = ReadFileBytes(dir.File("db/WordIndex.idx"));
  // A word record has 31 bytes, a length and up to 30 letters. An index record has 4004 bytes, a
  // count and 1000 statement numbers of four bytes each, and belongs to the word at the same
  // position. These sizes are asserted because the reads below compute their offsets from them.
  ASSERT_EQ(words.size() % 31, 0u);
  ASSERT_EQ(index.size(), words.size() / 31 * 4004);
  // Statements: the two short ones, "The www... word." and the 1001 others.
  ASSERT_EQ(data.size(), 1004u * 256);
  // The length byte is 12 and the text follows. The literal is split because a hex escape takes in
  // every hex digit after it, so the A of the text would otherwise become part of the number.
  EXPECT_EQ(data.substr(0, 13), std::string("\x0C" "A cat purrs.", 13));
  // Byte 256 begins the second record, whose text has 23 characters.
  EXPECT_EQ(static_cast<unsigned char>(data[256]), 23u);
  EXPECT_EQ(data.substr(257, 23), "Dogs bark, a cat purrs.");
  // Words in the order first met: A, CAT, PURRS (statements 0 and 1 each),
  // then DOGS and BARK (statement 1 only).
  EXPECT_EQ(words.substr(0, 2), std::string("\x01" "A", 2));
  EXPECT_EQ(words.substr(31, 4), std::string("\x03" "CAT", 4));
  EXPECT_EQ(words.substr(62, 6), std::string("\x05" "PURRS", 6));
  EXPECT_EQ(words.substr(93, 5), std::string("\x04" "DOGS", 5));
  // PURRS is word 2, so its index record starts at 2 * 4004: a count of 2, then the statements 0
  // and 1. DOGS is word 3, with a count of 1 and statement 1.
  EXPECT_EQ(Int32At(index, 2 * 4004), 2);
  EXPECT_EQ(Int32At(index, 2 * 4004 + 4), 0);
  EXPECT_EQ(Int32At(index, 2 * 4004 + 8), 1);
  EXPECT_EQ(Int32At(index, 3 * 4004), 1);
  EXPECT_EQ(Int32At(index, 3 * 4004 + 4), 1);

  // The words of the question come as separate arguments. DOGS and BARK both lead to statement 1,
  // and statement 0 has neither.
  const CliRun ask = RunCli(dir, {"lorewell", "ask", "db", "do", "dogs", "bark?"});
  EXPECT_EQ(ask.out, "Dogs bark, a cat purrs.\n");
  // A word that is in no statement is not an error: the answer is an empty line. A missing
  // database and an unknown subcommand end with 2.
  EXPECT_EQ(RunCli(dir, {"lorewell", "ask", "db", "zebra"}).out, "\n");
  EXPECT_EQ(RunCli(dir, {"lorewell", "ask", "nodb", "cat"}).code, 2);
  EXPECT_EQ(RunCli(dir, {"lorewell", "frobnicate"}).code, 2);
}

// ---- velmor chat in a pseudo-terminal ----------------------------------------

class PtyChat {
 public:
  // Starts velmor with a pseudo-terminal as its input, output and error; the parent keeps the
  // other end in fd_. The child sets TERM because the tests look for the escape codes of such a
  // terminal. If the folder or the program cannot be entered or started, it leaves through _exit,
  // so that the exit handlers and buffered output of the test process are not run a second time.
  PtyChat(const std::string& dir, const std::vector<std::string>& args) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kCli.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the arguments by this null pointer. The strings the array points to
      // live in kCli and args, which the child has as its own copy.
      argv.push_back(nullptr);
      execv(kCli.c_str(), argv.data());
      _exit(127);
    }
  }
  // Ends a chat that is still running, as after a failed assertion, and waits for it so that no
  // zombie stays behind. A process already reaped by Wait is left alone, because its number may by
  // then belong to another.
  ~PtyChat() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // Sends raw keys, so Enter is a carriage return. A failed ASSERT leaves just this function and
  // not the test that called it.
  void Type(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // Reads until text has appeared since the last Expect; returns what came
  // before it and consumes up to its end. Fails after 20 seconds (a hang).
  std::string Expect(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
      // The buffer is searched before more is read, because one read can bring several of the
      // awaited texts at once.
      const size_t at = buffer_.find(text);
      if (at != std::string::npos) {
        std::string before = buffer_.substr(0, at);
        // What follows the match stays for the next call. A text expected twice therefore has to
        // appear twice, and the order of the calls checks the order of the output.
        buffer_.erase(0, at + text.size());
        return before;
      }
      // ReadSome returns true when nothing came within its default time, so silence is bounded by
      // the deadline alone. It returns false once the terminal is closed, and waiting longer would
      // then be pointless.
      if (std::chrono::steady_clock::now() > deadline || !ReadSome()) {
        ADD_FAILURE() << "no \"" << text << "\" in the output; got: " << buffer_;
        return std::string();
      }
    }
  }
  // What has arrived and was not consumed yet, after reading for a moment.
  std::string Pending() {
    while (ReadSome(200)) {
    }
    return buffer_;
  }

  // Returns the exit code, or -1 if the program was ended by a signal or has not ended after 20
  // seconds.
  int Wait() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      // Output has to be read while waiting: a program that writes to a full terminal buffer
      // blocks and would never exit. The 50 ms also keep the loop from spinning while the program
      // is quiet.
      ReadSome(50);
      if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    // Set just after the process was reaped. When the deadline passes it stays false, and the
    // destructor kills the process.
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Appends what has arrived to buffer_, at most 4096 bytes a call. When nothing comes in time the
  // result depends on the timeout: true at the default of 500 ms, so that Expect goes on waiting,
  // and false for a shorter one, so that a loop over it can stop.
  bool ReadSome(int timeout_ms = 500) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return timeout_ms < 500 ? false : true;
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    // On Linux, reading the parent's end fails once the program has closed its side, so an error
    // here counts as the end of output just as 0 bytes do.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  // Output received and not yet consumed by Expect.
  std::string buffer_;
};

TEST(CliChat, ConversationInATerminalWithVolitionAboveThePrompt) {
  TempDir dir;
  // Volition after 0.00003 days, about 2.6 seconds of quiet.
  WriteFileBytes(dir.File("v.vlf"), Script({
                                        "For-Mode 0,0",
                                        "  Response {I did not get that.},Just Text,{},{}",
                                        "For-Mode 0,0",
                                        "  Fragment AND,0,0, {hello}, {}, {}",
                                        "  Response {Hi there!},Just Text,{},{}",
                                        "For-Mode 0,0",
                                        "  Fragment Volition,0,0, {0.00003}, {}, {}",
                                        "  Response {Are you still there?},Just Text,{},{}",
                                    }));
  PtyChat chat(dir.path, {"chat", "v.vlf"});
  chat.Expect("Type /help");
  // Waiting for the prompt before typing keeps the keys from arriving while the start-up text is
  // still being printed.
  chat.Expect("> ");
  chat.Type("hello\r");
  chat.Expect("Hi there!");
  chat.Expect("> ");
  // Half a word typed, then the brain speaks by itself: its line comes
  // above the prompt, and the prompt comes back with the typed text.
  chat.Type("hel");
  // Takes the echo of the typed letters out of the buffer, so that the next hel can come only from
  // a prompt drawn again.
  chat.Expect("hel");
  const std::string before = chat.Expect("Are you still there?");
  // After the last carriage return only erasing may come: the volition
  // line starts in column 1 of a cleared line.
  const size_t cr = before.rfind('\r');
  ASSERT_NE(cr, std::string::npos) << before;
  std::string tail = before.substr(cr + 1);
  // Removes each three-byte erase-to-end-of-line code, searching again after each one, so whatever
  // is left was visible text in front of the volition line.
  for (size_t k; (k = tail.find("\x1b[K")) != std::string::npos;) tail.erase(k, 3);
  EXPECT_EQ(tail, "") << "the volition line must start a line of its own: " << before;
  // Between the volition line and the restored text there must be a line end and a new prompt, and
  // the volition line must not be repeated.
  const std::string after = chat.Expect("hel");
  EXPECT_NE(after.find("\n"), std::string::npos);
  EXPECT_NE(after.find("> "), std::string::npos) << "the prompt is drawn again: " << after;
  EXPECT_EQ(after.find("Are you"), std::string::npos) << after;
  // The typed text survived: finishing the word answers "hello".
  chat.Type("lo\r");
  chat.Expect("Hi there!");
  chat.Type("//quit\r");  // sent as "/quit" to the brain
  chat.Expect("I did not get that.");
  // The fact is set here so that the saved file can show that it holds what changed during the
  // chat and not just the script that was loaded.
  chat.Type("/fact colour blue\r");
  chat.Expect("colour = blue");
  chat.Type("/mode\r");
  chat.Expect("Mode: Default");
  chat.Type("/save s.vlf\r");
  chat.Expect("Saved the brain to s.vlf.");
  chat.Type("/quit\r");
  EXPECT_EQ(chat.Wait(), 0);
  const std::string saved = ReadFileBytes(dir.File("s.vlf"));
  EXPECT_NE(saved.find("Velmor 9.0 Velmor-Language File\r\n"), std::string::npos);
  EXPECT_NE(saved.find("Fact {colour} = {blue}"), std::string::npos);
  // The delay is written back in the decimal form the script used.
  EXPECT_NE(saved.find("Fragment Volition,0,0, {0.00003}"), std::string::npos);
}

TEST(CliChat, EndOfInputEndsTheSessionAndSavesOnExit) {
  TempDir dir;
  WriteFileBytes(dir.File("b.vlf"), HelloBrain());
  // Input comes from a file and not a terminal, so the exact output below has neither banner nor
  // prompt. There is no /quit: the end of the input ends the session, and the brain is saved after
  // the last command. The failed /load changes nothing, so the fact set before it is still saved.
  const CliRun r = RunCli(dir, {"chat", "--save-on-exit", "out.vlf", "b.vlf"}, "hello\n/fact x 1\n/load none.vlf\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Hi there!\nx = 1\ncannot read none.vlf: No such file or directory; the brain is unchanged.\n"
                   "Saved the brain to out.vlf.\n");
  EXPECT_NE(ReadFileBytes(dir.File("out.vlf")).find("Fact {x} = {1}"), std::string::npos);
  // What the Finalize clauses say at the end is printed too.
  WriteFileBytes(dir.File("f.vlf"), HelloBrain() + Script({"For-Mode 0,0", "  Fragment Finalize,0,0, {}, {}, {}",
                                                           "  Response {Goodbye.},Just Text,{},{}"}));
  EXPECT_EQ(RunCli(dir, {"chat", "f.vlf"}, "hello\n").out, "Hi there!\nGoodbye.\n");
}

// A small shop with a procedure, a collection and a threshold, with LF line
// ends as an editor writes them.
std::string ShopBrain(const std::string& thanks) {
  return "Velmor 9.0 Velmor-Language File\n"
         "Start-Collection {drinks}\ntea\ncoffee\nEnd-Collection\n"                     // 2-5
         "For-Mode 0,0\n  Response {Sorry?},Just Text,{},{}\n"                          // 6-7
         "For-Mode 0,0\n  Fragment In Collection,100,0, {}, {drinks}, {}\n"             // 8-9
         "  Response {One ^Member{drinks}.},Task List,{},{}\n"                          // 10
         "    Task {},Assignment,{DRINK},{^Member{drinks}}\n"                           // 11
         "    Task {},Start Proc,{Order},{}\n"                                          // 12
         "  Threshold 3,5\n    Response {Again?},Just Text,{},{}\n"                     // 13-14
         "For-Mode 0,0\n  Fragment AND,0,0, {bye}, {}, {}\n  Response {Bye.},Just Text,{},{}\n"  // 15-17
         "Procedure {Order}\nStep {size},{Which size?}\nFor-Step\n"                      // 18-20
         "  Response {Noted.},Goto Step,{pay},{}\n"                                     // 21
         "Step {pay},{Cash or card?}\nFor-Step\n"                                        // 22-23
         "  Response {" + thanks + "},Halt Proc,{},{}\n";                               // 24
}

TEST(CliChat, WhyPatternsCollectionsProcsAndReloadInTheMiddleOfAProcedure) {
  TempDir dir;
  WriteFileBytes(dir.File("shop.vlf"), ShopBrain("Thanks."));
  // The edited file replaces the script between two inputs: /reload is
  // typed after the edit, which the program reads as it comes.
  const std::string script = "tea please\n/why\n/patterns drinks\n/collections cof\n/procs\nlarge\n/reload\n"
                             "/mode\n/fact DRINK\ncard\n/patterns zebra\n";
  WriteFileBytes(dir.File("in.txt"), script);
  // The braces join the output of head and tail into one input for the chat, with the edit between
  // them. The status of a pipeline is that of its last command, so the assertion below checks the
  // exit code of velmor.
  const std::string command = "cd " + Quote(dir.path) + " && { head -n 6 in.txt; sed -i 's/Thanks\\./Cheers./' shop.vlf; "
                              "tail -n +7 in.txt; } | " + Quote(kCli) + " chat shop.vlf >.stdout 2>.stderr";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = ReadFileBytes(dir.File(".stdout"));
  // /why: the whole pass after the fact, every fragment's score.
  EXPECT_NE(out.find("Why the reply to \"tea please\":\n"
                     "  mode Default answered: 3 patterns scored:\n"
                     "    untraced route: plain scan: fewer patterns than an index pays for\n"
                     "    * #2 shop.vlf:8: 100 = In Collection (line 9): collection drinks +100, order +0\n"),
            std::string::npos)
      << out;
  // The pattern that lost is listed too, at -100 because bye is not in the input.
  EXPECT_NE(out.find("      #3 shop.vlf:15: -100 = AND \"bye\" -100, order +0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    prompt of the step size: \"Which size?\"\n"), std::string::npos) << out;
  // The word drinks occurs in this pattern's fragment and response; the hit is the one from tea
  // please.
  EXPECT_NE(out.find("#2 shop.vlf:8 (order 0,0, hits 1): In Collection 100/0 -> One ^Member{drinks}.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("#3 shop.vlf:15 (order"), std::string::npos) << "only patterns that mention the word: " << out;
  // The search word cof is part of a member and not of the name drinks, yet the whole collection
  // is listed.
  EXPECT_NE(out.find("drinks (2, shop.vlf:2): coffee, tea\n"), std::string::npos) << out;
  // The star marks the current step. The command comes before the input large, so that is still
  // size.
  EXPECT_NE(out.find("Order (shop.vlf:18), active:\n"
                     "  * step size (shop.vlf:19): \"Which size?\", 1 step patterns\n"
                     "    step pay (shop.vlf:22): \"Cash or card?\", 1 step patterns\n"),
            std::string::npos)
      << out;
  // The reload keeps mode, procedure, step and facts, and uses the new text.
  EXPECT_NE(out.find("Noted.\nCash or card?\nReloaded shop.vlf; the conversation goes on.\nMode: Default\n"
                     "Procedure: Order, step pay\nDRINK = tea\nCheers.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("No pattern of the mode Default mentions \"zebra\".\n"), std::string::npos) << out;
}

TEST(CliChat, WatchReloadsWhenTheFileChanges) {
  TempDir dir;
  WriteFileBytes(dir.File("shop.vlf"), ShopBrain("Thanks."));
  PtyChat chat(dir.path, {"chat", "--watch", "shop.vlf"});
  // The chat is brought to the step pay before the file changes, so that the reload happens in the
  // middle of the procedure.
  chat.Expect("> ");
  chat.Type("coffee\r");
  chat.Expect("Which size?");
  chat.Type("small\r");
  chat.Expect("Cash or card?");
  // The new text uses the fact DRINK, which was set before the reload. The answer Cheers, coffee.
  // therefore shows both that the new script is in use and that the facts were kept.
  WriteFileBytes(dir.File("shop.vlf"), ShopBrain("Cheers, ^Fact{DRINK}."));
  // A second later, so that the modification time differs on any file system.
  const std::string later = "touch -d '+2 seconds' " + Quote(dir.File("shop.vlf"));
  ASSERT_EQ(std::system(later.c_str()), 0);
  chat.Expect("The file changed: reloaded shop.vlf; the conversation goes on.");
  chat.Type("card\r");
  chat.Expect("Cheers, coffee.");
  // A file emptied (as an editor may leave it for a moment) is not loaded:
  // the brain stays and the chat says why.
  WriteFileBytes(dir.File("shop.vlf"), "");
  chat.Expect("[Not a brain: shop.vlf is empty (a brain has at least its header line); nothing was loaded]");
  chat.Expect("The file changed: not reloaded; the brain is unchanged.");
  // The input card ended the procedure, so the patterns of the mode answer again; the reply shows
  // that the earlier brain is still at work.
  chat.Type("bye\r");
  chat.Expect("Bye.");
  // The warnings of a new file are shown with its reload.
  WriteFileBytes(dir.File("shop.vlf"), ShopBrain("Thanks.") + "For-Mode 0,0\n  Fragment CUSTOM,0,0, {zzz}, {}, {}\n"
                                                              "  Response {z},Just Text,{},{}\n");
  chat.Expect("warning: shop.vlf:26: this CUSTOM fragment has bonus 0 and penalty 0");
  chat.Expect("The file changed: reloaded shop.vlf; the conversation goes on.");
  chat.Type("/quit\r");
  EXPECT_EQ(chat.Wait(), 0);
}

TEST(CliChat, ReloadAndLoadRefuseAFileThatIsNoBrain) {
  TempDir dir;
  WriteFileBytes(dir.File("shop.vlf"), ShopBrain("Thanks."));
  WriteFileBytes(dir.File("program.c"), "int main(void) { return 0; }\n");
  // The last input comes after both refusals; its answer Noted. belongs to the step size, so the
  // procedure must have survived them.
  WriteFileBytes(dir.File("in.txt"), "coffee\n/reload\n/load program.c\nsmall\n");
  // The file is emptied once the chat has answered the first line (so it
  // was read whole before), and only then come the commands.
  const std::string command = "cd " + Quote(dir.path) + " && { head -n 1 in.txt; for i in $(seq 200); do "
                              "grep -q 'Which size' .stdout 2>/dev/null && break; sleep 0.05; done; : >shop.vlf; "
                              "tail -n +2 in.txt; } | " + Quote(kCli) + " chat shop.vlf >.stdout 2>.stderr";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = ReadFileBytes(dir.File(".stdout"));
  EXPECT_NE(out.find("One coffee.\n"
                     "[Not a brain: shop.vlf is empty (a brain has at least its header line); nothing was loaded]\n"
                     "Not reloaded; the brain is unchanged.\n"
                     "[Not a brain: program.c has no header line (\"Velmor 9.0 Velmor-Language File\") and no script "
                     "line; nothing was loaded]\n"
                     "Not loaded; the brain is unchanged.\n"
                     "Noted.\nCash or card?\n"),
            std::string::npos)
      << out;
}

TEST(CliTest, TraceCoverageAndSkippedStartUp) {
  TempDir dir;
  // The three added lines are 25 to 27 of the script, which bring the patterns of the mode to
  // four, the Initialize one included.
  WriteFileBytes(dir.File("shop.vlf"), ShopBrain("Thanks.") +
                                           "For-Mode 0,0\n  Fragment Initialize,0,0, {}, {}, {}\n"
                                           "  Response {Welcome!},Just Text,{},{}\n");
  // The start-up greeting is not in the transcript: skipped by a line.
  WriteFileBytes(dir.File("t.txt"), "! skip-startup\n> tea\nWhich size?\nOne tea.\n> big\nNoted.\nCash or card?\n");
  WriteFileBytes(dir.File("bad.txt"), "! skip-everything\n> tea\n");
  // The greeting is left out of the comparison, but its pattern and response still count as fired.
  // Fired are 2 patterns, 1 step pattern, 3 responses, 2 steps and no threshold, 8 in all, against
  // 4 + 2 + 7 + 2 + 1 = 16, which gives the 50%.
  const CliRun r = RunCli(dir, {"test", "--coverage", "shop.vlf", "t.txt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // What a pattern that never fired holds is named on its line.
  EXPECT_NE(r.out.find("1 passed, 0 failed\n"
                       "coverage: 2 of 4 patterns, 1 of 2 step patterns, 3 of 7 responses, 2 of 2 steps, 0 of 1 "
                       "thresholds fired (50%)\n"
                       "never fired:\n"
                       "  shop.vlf:6: pattern, and its response (line 7)\n"
                       "  shop.vlf:13: threshold 3,5\n"
                       "  shop.vlf:14: response Just Text \"Again?\"\n"
                       "  shop.vlf:15: pattern, and its response (line 17)\n"
                       "  shop.vlf:23: step pattern, and its response (line 24)\n"),
            std::string::npos)
      << r.out;
  // A pattern that fired must not be in the list.
  EXPECT_EQ(r.out.find("shop.vlf:8: pattern"), std::string::npos) << r.out;
  // How often each pattern fired, kept for the language server.
  const std::string hits = ReadFileBytes(dir.File(".velmor-coverage"));
  EXPECT_EQ(hits.rfind("velmor coverage 1\n", 0), 0u) << hits;
  EXPECT_NE(hits.find(dir.File("shop.vlf") + "\t6\t0\n"), std::string::npos) << hits;
  EXPECT_NE(hits.find(dir.File("shop.vlf") + "\t8\t1\n"), std::string::npos) << hits;
  // Without the line the greeting would be unexpected; --skip-startup skips it too.
  WriteFileBytes(dir.File("u.txt"), "> bye\nBye.\n");
  // Here Welcome! comes before the first input with no line to expect it, so the transcript fails;
  // the option gives the same result as the directive without a change to the file.
  EXPECT_EQ(RunCli(dir, {"test", "shop.vlf", "u.txt"}).code, 1);
  EXPECT_EQ(RunCli(dir, {"test", "--skip-startup", "shop.vlf", "u.txt"}).code, 0);
  const CliRun traced = RunCli(dir, {"test", "--trace", "--skip-startup", "shop.vlf", "u.txt"});
  // In a test run the trace goes to standard output, each input headed by its transcript line,
  // while ask writes its trace to standard error.
  EXPECT_NE(traced.out.find("u.txt:1: > bye\n  | mode Default answered: 4 patterns scored:\n"), std::string::npos)
      << traced.out;
  const CliRun bad = RunCli(dir, {"test", "shop.vlf", "bad.txt"});
  // An unknown directive counts as a failed transcript and is reported with its line, so the code
  // is 1 and not the 2 of a bad command line.
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("bad.txt:1: unknown directive \"! skip-everything\""), std::string::npos) << bad.out;
}

TEST(CliMain, VersionComesFromTheLibrary) {
  TempDir dir;
  const CliRun r = RunCli(dir, {"--version"});
  EXPECT_EQ(r.code, 0);
  // Only the form is checked, the name first and a dot somewhere after it, so a new version number
  // does not break the test.
  EXPECT_EQ(r.out.rfind("velmor ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find('.'), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmor::test
