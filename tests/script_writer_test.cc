// The script writer: the exact bytes of the layout, indentation and
// Name-Object lines, and file replacement that never leaves a broken file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/data_collection.h"
#include "model/pattern_children.h"
#include "script/script_reader.h"
#include "script/script_syntax.h"
#include "script/script_writer.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::MakeFragment;
using test::MakeResponse;
using test::MakeTask;
using test::TempDir;
using test::TestBrain;

// Cuts at CR LF only, so a lone LF stays inside its line. A final CR LF adds no empty line:
// "a\r\n\r\n" gives "a" and "". A last piece without a line end is marked, so that a missing CR LF
// makes a comparison fail.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The lines from the one after marker up to (not including) the next
// section line.
std::vector<std::string> Section(const std::string& text, const std::string& marker) {
  // The marker is tested last, so its own line is left out. A line that starts with "-" ends the
  // section, so contents must not start that way. If the marker is not found the result is empty.
  std::vector<std::string> all = SplitLines(text), out;
  bool in = false;
  for (const auto& l : all) {
    if (in && !l.empty() && l[0] == '-') break;
    if (in) out.push_back(l);
    if (l == marker) in = true;
  }
  return out;
}

TEST(ScriptWriter, FreshBrainWritesElevenLines) {
  TestBrain tb;
  const std::vector<std::string> lines = SplitLines(WriteScriptText(*tb));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Velmor 9.0 Velmor-Language File");
  EXPECT_EQ(lines[4], "");
  const std::vector<std::string> sections(lines.begin() + 5, lines.begin() + 10);
  EXPECT_EQ(sections, (std::vector<std::string>{"-------States--------", "-------Modes---------",
                                                "-----Procedures------", "-------Facts---------",
                                                "-----Collections-----"}));
  EXPECT_EQ(lines[10], "");
  // No line of the frame reads as a script line.
  for (const auto& l : lines) EXPECT_EQ(ClassifyLine(l, false), kLineNone) << l;
  // The two notice lines only have to be there; their wording is left open, as it is in
  // WithNoticeMarkers.
  EXPECT_FALSE(lines[2].empty());
  EXPECT_FALSE(lines[3].empty());
}

TEST(ScriptWriter, FileOfOnlyTheFrameAddsNothing) {
  TestBrain written, read;
  TempDir dir;
  ASSERT_TRUE(WriteScriptFile(*written, dir.File("frame.vlf")));
  // Taken from the same brain before reading, so the test need not know what a new brain already
  // holds.
  const std::string before = test::DumpModel(*read, true);
  ReadScriptFile(*read, dir.File("frame.vlf"));
  EXPECT_TRUE(read.messages.empty());
  EXPECT_EQ(test::DumpModel(*read, true), before);
}

TEST(ScriptWriter, SecondModeWithOneUnnamedPattern) {
  TestBrain tb;
  auto quiz = std::make_unique<KnowledgeClass>();
  auto p = std::make_unique<PatternClass>();
  p->OrderBonus = 5;
  p->AddFragment(MakeFragment(kFragAnd, "hi"));
  quiz->AddPattern(std::move(p));
  tb->AddMode("Quiz", std::move(quiz));
  // The first mode has no patterns and writes nothing, so the section begins with the second one.
  // The bonus of 5 and the unset penalty give "5,0", and without a Name there is no Name-Object
  // line.
  EXPECT_EQ(Section(WriteScriptText(*tb), "-------Modes---------"),
            (std::vector<std::string>{"Mode {Quiz}", "For-Mode 5,0", "  Fragment AND,0,0, {hi}, {}, {}", ""}));
}

TEST(ScriptWriter, TypeOutsideTheTablesIsWrittenAsNone) {
  TestBrain tb;
  PatternClass* p = test::AddSimplePattern(tb.FirstMode(), {"hi"}, "reply");
  // 200 and 99 lie past the ends of the type name tables. The writer has to check the range before
  // it looks up a name; the other fields of the line are written as usual.
  p->Fragments[0]->Relation = 200;
  p->Responses[0]->ResponseType = 99;
  EXPECT_EQ(Section(WriteScriptText(*tb), "-------Modes---------"),
            (std::vector<std::string>{"For-Mode 0,0", "  Fragment None,0,0, {hi}, {}, {}",
                                      "  Response {reply},None,{},{}", ""}));
}

TEST(ScriptWriter, ThresholdResponseAndTaskIndentation) {
  TestBrain tb;
  auto p = std::make_unique<PatternClass>();
  PatternClass* raw = p.get();
  tb.FirstMode().AddPattern(std::move(p));
  // Children are attached before their parents here. That could change the order of registration,
  // but this test compares only the layout.
  auto t = std::make_unique<ThresholdClass>();
  t->HitFrom = 1;
  t->HitTo = 3;
  auto r = MakeResponse(kRespTaskList, "list");
  r->Name = "Resp";
  r->AddTask(MakeTask(kTaskLogThis, "line", "log.txt"));
  auto named = MakeTask(kRespJustText, "-1");
  named->Name = "TaskN";
  r->AddTask(std::move(named));
  t->AddResponse(std::move(r));
  raw->AddThreshold(std::move(t));
  // Each level is indented by two more spaces: pattern 0, threshold 2, response 4, task 6. A
  // Name-Object line directly follows the object it names, at the same indentation and before that
  // object's children: {Resp} stands ahead of both tasks.
  EXPECT_EQ(Section(WriteScriptText(*tb), "-------Modes---------"),
            (std::vector<std::string>{"For-Mode 0,0", "  Threshold 1,3", "    Response {list},Task List,{},{}",
                                      "    Name-Object {Resp}", "      Task {line},Log This,{log.txt},{}",
                                      "      Task {-1},Just Text,{},{}", "      Name-Object {TaskN}", ""}));
}

// A small brain with every kind of object and a few names. Parents are
// attached before their children, as the reader does, so that named
// children are registered in the same order.
void BuildSmallBrain(BrainClass& b) {
  b.AddState("Happy");
  KnowledgeClass& main = *b.Modes()[0];
  main.Name = "Main";
  // The first mode is already in the brain when it gets its Name, so it is registered by hand,
  // before its named children.
  b.Register("Main", &main);
  auto p = std::make_unique<PatternClass>();
  p->Name = "Greet";
  p->OrderBonus = 5;
  p->OrderPenalty = -2;
  PatternClass* greet = p.get();
  main.AddPattern(std::move(p));
  greet->AddFragment(MakeFragment(kFragAnd, "hello", 1));
  // The braces in this text are a pair, so it can stand inside the braces of its field and must
  // come back whole.
  auto r = MakeResponse(kRespJustText, "Hi ^Fact{name}");
  r->Name = "R1";
  ResponseClass* r1 = r.get();
  greet->AddResponse(std::move(r));
  auto t1 = MakeTask(kTaskLogThis, "x", "f.log");
  t1->Name = "T1";
  r1->AddTask(std::move(t1));
  r1->AddTask(MakeTask(kRespJustText, "y"));
  auto th = std::make_unique<ThresholdClass>();
  th->Name = "Th";
  th->HitFrom = 1;
  th->HitTo = 3;
  // This response has no Name, so attaching it before the threshold is added does not affect the
  // order of registration.
  th->AddResponse(MakeResponse(kRespJustText, "Again"));
  greet->AddThreshold(std::move(th));
  auto st = std::make_unique<StateClass>();
  st->StateName = "Happy";
  st->AddResponse(MakeResponse(kRespJustText, "Glad"));
  greet->AddStateResponse(std::move(st));

  auto quiz = std::make_unique<KnowledgeClass>();
  auto q = std::make_unique<PatternClass>();
  q->AddFragment(MakeFragment(kFragCustom, "q"));
  quiz->AddPattern(std::move(q));
  b.AddMode("Quiz", std::move(quiz));

  auto proc = std::make_unique<ProcClass>();
  // The object's Name is separate from the name the procedure is added under: the script shows
  // "Procedure {Ask}" and then "Name-Object {AskObj}".
  proc->Name = "AskObj";
  ProcClass* ask = proc.get();
  b.AddProcedure("Ask", std::move(proc));
  auto step = std::make_unique<StepClass>();
  step->Name = "S1";
  step->Prompt = "What?";
  StepClass* first = step.get();
  ask->AddStep("first", std::move(step));
  auto sp = std::make_unique<StepPatternClass>();
  sp->Name = "SP";
  sp->AddFragment(MakeFragment(kFragOr, "yes"));
  // The target is only a name; the step "second" is added further down.
  sp->AddResponse(MakeResponse(kTaskGotoStep, "Fine", "second"));
  first->AddStepPattern(std::move(sp));
  auto second = std::make_unique<StepClass>();
  second->Prompt = "And then?";
  ask->AddStep("second", std::move(second));

  b.AddFact("colour", "blue");
  // Facts are written in the order they were added, and an empty name is kept: this one comes out
  // second, as "Fact {} = {empty name}".
  b.AddFact("", "empty name");
  auto pets = std::make_unique<DataCollectionClass>();
  pets->Members.SetSorted(false);
  // Pets is added before Colours, but the script lists Colours first: collections are written in
  // the order of their names.
  b.AddCollection("Pets", std::move(pets));
  b.AddCollection("Colours", std::make_unique<DataCollectionClass>());
}

// Blank lines are part of the expected bytes. One follows each mode, the Procedure line, each step
// and each End-Collection, and one more ends the file. The collections here have no members, so
// End-Collection comes right after the start line.
const char* const kSmallBrainScript =
    "\r\n"
    "Velmor 9.0 Velmor-Language File\r\n"
    "@notice1\r\n"
    "@notice2\r\n"
    "\r\n"
    "-------States--------\r\n"
    "State {Happy}\r\n"
    "-------Modes---------\r\n"
    "Name-Object {Main}\r\n"
    "For-Mode 5,-2\r\n"
    "Name-Object {Greet}\r\n"
    "  Fragment AND,1,0, {hello}, {}, {}\r\n"
    "  Response {Hi ^Fact{name}},Just Text,{},{}\r\n"
    "  Name-Object {R1}\r\n"
    "    Task {x},Log This,{f.log},{}\r\n"
    "    Name-Object {T1}\r\n"
    "    Task {y},Just Text,{},{}\r\n"
    "  Threshold 1,3\r\n"
    "  Name-Object {Th}\r\n"
    "    Response {Again},Just Text,{},{}\r\n"
    "  For-State {Happy}\r\n"
    "    Response {Glad},Just Text,{},{}\r\n"
    "\r\n"
    "Mode {Quiz}\r\n"
    "For-Mode 0,0\r\n"
    "  Fragment CUSTOM,0,0, {q}, {}, {}\r\n"
    "\r\n"
    "-----Procedures------\r\n"
    "Procedure {Ask}\r\n"
    "\r\n"
    "Name-Object {AskObj}\r\n"
    "Step {first},{What?}\r\n"
    "Name-Object {S1}\r\n"
    "  For-Step\r\n"
    "  Name-Object {SP}\r\n"
    "    Fragment OR,0,0, {yes}, {}, {}\r\n"
    "    Response {Fine},Goto Step,{second},{}\r\n"
    "\r\n"
    "Step {second},{And then?}\r\n"
    "\r\n"
    "-------Facts---------\r\n"
    "Fact {colour} = {blue}\r\n"
    "Fact {} = {empty name}\r\n"
    "-----Collections-----\r\n"
    "Start-Collection {Colours}\r\n"
    "End-Collection\r\n"
    "\r\n"
    "Start-Collection {Pets}, {UNSORTED}\r\n"
    "End-Collection\r\n"
    "\r\n"
    "\r\n";

// The written text with the two notice lines replaced by markers.
std::string WithNoticeMarkers(const std::string& text) {
  // The lines are split and joined again with CR LF, so the other bytes stay as they were. If the
  // last line had no line end, the mark from SplitLines would remain in the result and the
  // comparison would fail. The size check keeps a short text from being indexed past its end.
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() > 3) {
    lines[2] = "@notice1";
    lines[3] = "@notice2";
  }
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

TEST(ScriptWriter, SmallBrainExactBytes) {
  TestBrain tb;
  BuildSmallBrain(*tb);
  EXPECT_EQ(WithNoticeMarkers(WriteScriptText(*tb)), kSmallBrainScript);
}

TEST(ScriptWriter, SmallBrainReadsBackIntoTheSameModel) {
  TestBrain original, copy;
  TempDir dir;
  BuildSmallBrain(*original);
  const std::string path = dir.File("small.vlf");
  ASSERT_TRUE(WriteScriptFile(*original, path));
  ReadScriptFile(*copy, path);
  EXPECT_TRUE(copy.messages.empty());
  EXPECT_EQ(test::DumpModel(*copy, true), test::DumpModel(*original, true));
  // Checked apart from the model dump, because the inner "}" must not end the field: reading only
  // up to the first one would give "Hi ^Fact{name".
  EXPECT_EQ(copy->Modes()[0]->Patterns[0]->Responses[0]->OutText, "Hi ^Fact{name}");
  EXPECT_EQ(WriteScriptText(*copy), test::ReadFileBytes(path));
}

TEST(ScriptWriter, CollectionMembersInListOrder) {
  TestBrain tb;
  auto pets = std::make_unique<DataCollectionClass>();
  pets->Members.SetSorted(false);
  DataCollectionClass* unsorted = pets.get();
  tb->AddCollection("Pets", std::move(pets));
  auto colours = std::make_unique<DataCollectionClass>();
  DataCollectionClass* sorted = colours.get();
  tb->AddCollection("Colours", std::move(colours));
  // Both collections get the same members in the same order. The unsorted one keeps dog, cat,
  // bird; the sorted one lists bird, cat, dog.
  for (const char* m : {"dog", "cat", "bird"}) {
    unsorted->AddMember(m);
    sorted->AddMember(m);
  }
  EXPECT_EQ(Section(WriteScriptText(*tb), "-----Collections-----"),
            (std::vector<std::string>{"Start-Collection {Colours}", "bird", "cat", "dog", "End-Collection", "",
                                      "Start-Collection {Pets}, {UNSORTED}", "dog", "cat", "bird", "End-Collection",
                                      "", ""}));
}

// Texts that the format cannot hold as they stand: a "}" that would close
// its field early, a "{" that would let it run over the next fields, a CR
// that would end the line, a 0x1A that would end the file. Written, such a
// text must come back in its own field, without those bytes, and nothing
// of it may become script of its own (a learned reply that turns into an
// "Action" response, a fact that adds another fact).
// A member line is taken whole, so its braces need no pairing.
void BuildBrainHolding(BrainClass& b, const std::string& text, const std::string& member) {
  b.AddState(text);
  PatternClass* p = test::AddSimplePattern(*b.Modes()[0], {"hi"}, text);
  // The simple pattern was built with "hi"; its word is replaced so that the fragment holds the
  // text as well.
  p->Fragments[0]->WordFrag = text;
  p->Fragments[0]->TheValue = text;
  p->Responses[0]->TheName = text;
  p->Responses[0]->TheValue = text;
  p->Responses[0]->AddTask(MakeTask(kRespJustText, text, text, text));
  auto st = std::make_unique<StateClass>();
  st->StateName = text;
  p->AddStateResponse(std::move(st));
  auto quiz = std::make_unique<KnowledgeClass>();
  // The fixed beginnings ("Quiz", "P", "S", "F", "C", "m") keep names and members from being empty
  // when cleaning leaves nothing of the text, as with "}{".
  const std::string quiz_name = "Quiz" + text;
  quiz->ModeName = quiz_name;
  b.AddMode(quiz_name, std::move(quiz));
  auto proc = std::make_unique<ProcClass>();
  ProcClass* raw = proc.get();
  b.AddProcedure("P" + text, std::move(proc));
  auto step = std::make_unique<StepClass>();
  step->Prompt = text;
  raw->AddStep("S" + text, std::move(step));
  b.AddFact("F" + text, text);
  b.AddMember("C" + text, "m" + member);
}

// Braces without a partner are dropped and paired ones stay. In "a{b}c}d{e" the pair around b is
// kept, the next "}" has no opener and the last "{" is not closed, which leaves "a{b}cde". CR and
// 0x1A are dropped wherever they stand, while LF is kept.
TEST(ScriptWriter, TextsThatWouldBreakTheirLineComeBackInTheirOwnFields) {
  struct Row {
    const char* text;
    const char* read_back;
  } rows[] = {
      {"x},Action,{touch pwned},{", "x,Action,{touch pwned},"},
      {"a}b", "ab"},
      {"{open", "open"},
      {"^Fact{name", "^Factname"},
      {"a{b}c}d{e", "a{b}cde"},
      {"}{", ""},
      {"line\rFact {injected} = {yes}", "lineFact {injected} = {yes}"},
      {"cut\x1A" "here", "cuthere"},
      {"cr lf\r\nkept", "cr lf\nkept"},
      // Texts the format holds are written byte for byte.
      {"Hi ^Fact{name} {a{b}}", "Hi ^Fact{name} {a{b}}"},
      {"lone\nLF", "lone\nLF"},
  };
  for (const Row& r : rows) {
    TestBrain written, expected, read;
    TempDir dir;
    std::string member = r.text;
    // Members lose only CR and 0x1A, so their expected form is worked out here and not taken from
    // read_back.
    std::erase_if(member, [](char c) { return c == '\r' || c == '\x1A'; });
    // written holds the text as it stands, expected the form that should come back. Their files
    // must have the same bytes, which shows that the cleaning happens on writing, and the brain
    // read from the file must match expected.
    BuildBrainHolding(*written, r.text, r.text);
    BuildBrainHolding(*expected, r.read_back, member);
    const std::string path = dir.File("brain.vlf");
    ASSERT_TRUE(WriteScriptFile(*written, path));
    EXPECT_EQ(test::ReadFileBytes(path), WriteScriptText(*expected)) << r.text;
    ReadScriptFile(*read, path);
    EXPECT_TRUE(read.messages.empty()) << r.text;
    EXPECT_EQ(test::DumpModel(*read), test::DumpModel(*expected)) << r.text;
  }
}

TEST(ScriptWriter, MemberThatWouldEndItsCollectionIsLeftOut) {
  TestBrain tb, read;
  TempDir dir;
  // Sorted, "End-Collection" comes first, and the members after it would
  // be read as a pattern with an "Action" response.
  for (const char* m : {"end-collection now", "For-Mode 0,0", "Fragment AND,0,0, {go}, {}, {}",
                        "Response {},Action,{touch pwned},{}", "x\rEnd-Collection"})
    tb->AddMember("said", m);
  const std::string path = dir.File("brain.vlf");
  ASSERT_TRUE(WriteScriptFile(*tb, path));
  // "end-collection now" is left out although its case differs and more text follows.
  // "x\rEnd-Collection" loses its CR and stays one line that begins with "x", so it does not end
  // the collection.
  EXPECT_EQ(Section(test::ReadFileBytes(path), "-----Collections-----"),
            (std::vector<std::string>{"Start-Collection {said}", "For-Mode 0,0", "Fragment AND,0,0, {go}, {}, {}",
                                      "Response {},Action,{touch pwned},{}", "xEnd-Collection", "End-Collection", "",
                                      ""}));
  ReadScriptFile(*read, path);
  // The members that look like a pattern, a fragment and a response must have stayed members and
  // not have reached the first mode.
  EXPECT_TRUE(read->Modes()[0]->Patterns.empty());
  ASSERT_NE(read->FindCollection("said"), nullptr);
  // Five members were added and one was left out on writing.
  EXPECT_EQ(read->FindCollection("said")->Members.Count(), 4);
}

TEST(ScriptWriter, WriteFileReplacesTheTarget) {
  TestBrain tb;
  TempDir dir;
  const std::string path = dir.File("brain.vlf");
  test::WriteFileBytes(path, "old contents that are longer than nothing at all");
  tb->AddFact("a", "b");
  ASSERT_TRUE(WriteScriptFile(*tb, path));
  EXPECT_EQ(test::ReadFileBytes(path), WriteScriptText(*tb));
  // Nothing is left beside it.
  int files = 0;
  // Counts the files directly in the folder. Only brain.vlf may be there, so a file used on the
  // way to replacing it must be gone.
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST(ScriptWriter, FailedWriteReturnsFalseShowsNothingAndLeavesNoFile) {
  TestBrain tb;
  TempDir dir;
  // A folder in the way: the text is written beside it but cannot replace it.
  const std::string folder = dir.File("taken.vlf");
  std::filesystem::create_directory(folder);
  // The three calls fail for different reasons: the target is a folder, its parent folder is
  // missing, and the path is empty.
  EXPECT_FALSE(WriteScriptFile(*tb, folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(WriteScriptFile(*tb, dir.File("no-such-folder/brain.vlf")));
  EXPECT_FALSE(WriteScriptFile(*tb, ""));
  // The failure is reported only by the return value; showing a message is left to the caller.
  EXPECT_TRUE(tb.messages.empty());
  int entries = 0;
  // Here entries of every kind are counted. The one allowed is the folder taken.vlf, so the text
  // written beside it in the first call must have been removed again.
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace velmor
