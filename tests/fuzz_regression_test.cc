// Regression tests for faults that fuzzing found, each named after what
// broke; the inputs are also in the fuzz corpora.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "model/knowledge.h"
#include "model/procedure.h"
#include "script/script_reader.h"
#include "script/script_writer.h"
#include "script/snapshot.h"
#include "engine/engine_support.h"
#include "test_support.h"

namespace velmor {
namespace {

TEST(FuzzRegression, StepRedefinedInsideAnUnnamedProcedureKeepsTheReaderSafe) {
  // A PROCEDURE line without a name gives a procedure the brain does not
  // keep; a step defined twice inside it displaced the first, and the
  // reader's current step pattern pointed into freed memory.
  test::TestBrain b;
  ReadScriptLines(*b, {"Procedure Order}", "Step {a},{Size?}", "For-Step", "Step {a},{Again?}",
                       "Fragment OR,0,2, {x}, {}, {}", "Response {r},Just Text,{},{}"});
  EXPECT_TRUE(b->Procs().empty());
  EXPECT_EQ(b.Ask("x"), "Sorry, I can't answer you because I don't know anything at all yet...");
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(FuzzRegression, TaskLoopGrowingATextFactEndsAtTheFuel) {
  // '^Add{^Fact{N}|1}' on a text N makes N one character longer at every
  // step, and every step expands all of it: a million steps of that took
  // time quadratic in the steps. Every byte an expansion inserts is charged
  // to the call's fuel, which ends it (a lowered limit here: the same path
  // as the default's, sooner), with N whole: no fact takes a half-expanded
  // value.
  test::TestBrain b;
  ReadScriptLines(*b, {"Fact {N} = {text}", "For-Mode 0,0", "Response {},Task List,{},{}",
                       "Task {},Set Label,{top},{}", "Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
                       "Task {},BranchIf,{top},{^Fact{N}<zzz}", "For-Mode 0,0", "Fragment AND,0,0, {show}, {}, {}",
                       "Response {M is ^Fact{M}},Just Text,{},{}", "Fact {M} = {fine}"});
  b->Engine->Fuel = 20000000;
  b.Ask("go");
  const std::string n = b->GetFact("N");
  EXPECT_GT(n.size(), 1000u);
  EXPECT_LT(n.size(), 20000u);  // about the square root of twice the fuel
  EXPECT_EQ(n.find_first_not_of('1', 4), std::string::npos) << n.substr(0, 40);
  EXPECT_EQ(n.substr(0, 4), "text");
  // The next call starts afresh.
  EXPECT_EQ(b.Ask("show"), "M is fine");
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(FuzzRegression, SnapshotOfACollectionNameTheScriptCannotCarryReadsBackAsWritten) {
  // A collection named with an unpaired brace is written to the snapshot's
  // script without it ("d{inks" as "dinks"), so reading the snapshot made
  // both collections, and the next snapshot held one more collection than
  // the first. Only the collections the records list may stay.
  test::TestBrain a;
  a->AddMember("d{inks", "tea");
  const std::string first = WriteSnapshotText(*a);
  test::TestBrain b;
  ASSERT_EQ(ReadSnapshotText(first, *b, "test").Result, SnapshotResult::Ok);
  EXPECT_EQ(b->Collections().Count(), 1);
  EXPECT_NE(b->FindCollection("d{inks"), nullptr);
  EXPECT_EQ(b->FindCollection("dinks"), nullptr);
  EXPECT_EQ(WriteSnapshotText(*b), first);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

TEST(FuzzRegression, SnapshotOfProcedureAndModeNamesTheScriptCannotCarryReadsBackAsWritten) {
  // A procedure or mode named with an unpaired brace is written to the
  // snapshot's script without it ("Ord{er" as "Order"), and its record,
  // which holds the name byte for byte, then named no procedure: the next
  // snapshot said "Order", and the procedure's step was lost. Beside a
  // procedure that is named "Order", the two were one in the script.
  const std::vector<std::vector<std::string>> scripts = {
      {"Procedure {Ord{er", "Step {size},{Size?}", "Step {pay},{Pay?}"},
      {"Procedure {Ord{er", "Step {size},{Size?}", "Step {pay},{Pay?}", "Procedure {Order}", "Step {a},{A?}"},
      {"Mode {Qu{iz", "Fragment AND,0,0, {x}, {}, {}", "Response {r},Just Text,{},{}", "Mode {Quiz}",
       "For-Mode 0,0", "Response {q},Just Text,{},{}"},
  };
  auto names = [](BrainClass& brain) {
    std::vector<std::string> out;
    for (const KnowledgeClass* m : brain.Modes()) out.push_back(m->ModeName);
    for (const ProcClass* p : brain.Procs()) out.push_back(p->ProcName + ":" + brain.CurrentStepOf(*p));
    return out;
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script[0] + " / " + script.back());
    test::TestBrain a;
    ReadScriptLines(*a, script);
    if (!a->Procs().empty()) a->SetCurrentStep(*a->Procs()[0], "pay");
    const std::string first = WriteSnapshotText(*a);
    test::TestBrain b;
    ASSERT_EQ(ReadSnapshotText(first, *b, "test").Result, SnapshotResult::Ok);
    EXPECT_EQ(WriteSnapshotText(*b), first);
    EXPECT_EQ(names(*b), names(*a));
  }
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// text with line put first in its script part, its byte count put right.
std::string WithScriptLine(const std::string& text, const std::string& line) {
  const size_t at = text.find("\nscript ");
  const size_t body = text.find('\n', at + 1) + 1;
  const size_t bytes = std::stoul(text.substr(at + 8, body - at - 9));
  return text.substr(0, at) + "\nscript " + std::to_string(bytes + line.size() + 2) + "\n" + line + "\r\n" +
         text.substr(body);
}

TEST(FuzzRegression, SnapshotWhoseScriptReadsWithAnErrorIsRefused) {
  // Such snapshots loaded: the handle reported a script error and went on
  // with the half-read brain, whose next snapshot differed from the first.
  // Restoring is all or nothing. A snapshot's script never names another
  // file, and one that does is refused before the file is opened.
  test::TempDir dir;
  const std::string secret = dir.File("secret.vlf");
  std::ofstream(secret, std::ios::binary) << "For-Mode 0,0\r\nResponse {the secret},Just Text,{},{}\r\n";
  test::TestBrain a;
  ReadScriptLines(*a, {"For-Mode 0,0", "Response {hi},Just Text,{},{}"});
  const std::string good = WriteSnapshotText(*a);
  for (const std::string& line : {std::string("Step {a},{b}"), std::string("INCLUDE {") + secret + "}"}) {
    SCOPED_TRACE(line);
    test::TestBrain b;
    EXPECT_EQ(ReadSnapshotText(WithScriptLine(good, line), *b, "test").Result, SnapshotResult::Damaged);
    EXPECT_EQ(WriteScriptText(*b).find("the secret"), std::string::npos);
  }
  test::TestBrain c;
  EXPECT_EQ(ReadSnapshotText(WithScriptLine(good, "This line has no keyword"), *c, "test").Result,
            SnapshotResult::Ok);
}

}  // namespace
}  // namespace velmor
