// ModifyNamedObject: every field keyword of every class, the value
// conversions, the two error texts, the "current" indexes kept valid, and
// the "Self Modify" response.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/data_collection.h"
#include "modify/named_object.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::MakeFragment;
using test::MakeResponse;
using test::MakeTask;
using test::TestBrain;

// The text that follows is the object's name as the caller wrote it, a space, and the keyword in
// upper case: "mybrain" with "hitcount" ends in "mybrain HITCOUNT". The two spaces after "Error."
// count, since the tests compare whole strings.
constexpr const char* kFieldError = "Velmor Internal Error.  Unknown Named Object Class Field: ";
// Only the name follows this text, with no keyword after it.
constexpr const char* kClassError = "Velmor Internal Error.  Unknown Named Object Class: ";

// A brain holding one named object of every class: fragment "F" (Volition),
// plain fragment "G", response "R" with task "T", threshold "TH", state
// response "SR" of pattern "P"; mode "M2"; procedure "PR" with step "ST"
// and step pattern "SP"; collection object "C".
struct NamedObjectTest : ::testing::Test {
  TestBrain b;
  // These pointers own nothing. SetUp takes each one just before the object is moved into the
  // brain, so they hold as long as the brain keeps the object.
  PatternClass* p = nullptr;
  WordFragmentClass* f = nullptr;
  WordFragmentClass* g = nullptr;
  ResponseClass* r = nullptr;
  TaskClass* t = nullptr;
  ThresholdClass* th = nullptr;
  StateClass* sr = nullptr;
  KnowledgeClass* m2 = nullptr;
  ProcClass* pr = nullptr;
  StepClass* st = nullptr;
  StepPatternClass* sp = nullptr;
  DataCollectionClass* c = nullptr;

  // Takes the object over and hands it back, so a name is in place before the object is added to
  // its parent.
  template <class T>
  static std::unique_ptr<T> Named(std::unique_ptr<T> o, const char* name) {
    o->Name = name;
    return o;
  }

  // Works from parent to child, since fragments, responses and thresholds are added through p,
  // tasks through r and step patterns through st. In each block get() must come before std::move,
  // which leaves the unique_ptr empty.
  void SetUp() override {
    auto pattern = Named(std::make_unique<PatternClass>(), "P");
    p = pattern.get();
    b.FirstMode().AddPattern(std::move(pattern));
    auto frag = Named(MakeFragment(kFragVolition, "2"), "F");
    f = frag.get();
    p->AddFragment(std::move(frag));
    auto plain = Named(MakeFragment(kFragAnd, "hello"), "G");
    g = plain.get();
    p->AddFragment(std::move(plain));
    auto resp = Named(MakeResponse(kRespTaskList, "reply"), "R");
    r = resp.get();
    p->AddResponse(std::move(resp));
    auto task = Named(MakeTask(kRespJustText, "task"), "T");
    t = task.get();
    r->AddTask(std::move(task));
    auto thresh = Named(std::make_unique<ThresholdClass>(), "TH");
    th = thresh.get();
    p->AddThreshold(std::move(thresh));
    auto state = Named(std::make_unique<StateClass>(), "SR");
    sr = state.get();
    p->AddStateResponse(std::move(state));
    auto mode = Named(std::make_unique<KnowledgeClass>(), "M2");
    m2 = mode.get();
    // "Second" is the mode's own name and "M2" the object name that ModifyNamedObject looks up.
    // This mode has index 1, after the first mode at 0, so CURRENTMODE accepts 0 and 1.
    b->AddMode("Second", std::move(mode));
    auto proc = Named(std::make_unique<ProcClass>(), "PR");
    pr = proc.get();
    // The sole procedure, so 0 is the one valid CURRENTPROC. "Order" and the step's "Ask" below
    // are lookup keys that stay as they are when THENAME changes the object.
    b->AddProcedure("Order", std::move(proc));
    auto step = Named(std::make_unique<StepClass>(), "ST");
    st = step.get();
    pr->AddStep("Ask", std::move(step));
    auto step_pattern = Named(std::make_unique<StepPatternClass>(), "SP");
    sp = step_pattern.get();
    st->AddStepPattern(std::move(step_pattern));
    auto collection = Named(std::make_unique<DataCollectionClass>(), "C");
    c = collection.get();
    b->AddCollection("Colours", std::move(collection));
  }

  // The output of one change.
  std::string Modify(const std::string& name, const std::string& key, const std::string& value) {
    // Throws away output left from earlier calls, so the returned text belongs to this change
    // alone and an empty result means nothing was spoken.
    b.Drain();
    ModifyNamedObject(*b, name, key, value);
    return b.Drain();
  }
};

TEST_F(NamedObjectTest, EveryKeySetsItsField) {
  struct Row {
    const char* name;
    const char* key;
    const char* value;
    // Called after the change, and reads the live objects through the fixture.
    std::function<bool()> holds;
  };
  // The rows run in order on one brain, so later rows see earlier changes: CURRENTSTEP still takes
  // "Ask" after the step's THENAME became "Renamed". HITCOUNT and LASTVOLITION are read from the
  // brain with the pattern as key, while HASVOLITION and VOLITIONWHEN are read from the pattern
  // itself. The SHOWBLANKOUTPUT condition is constant, so that row checks only that the keyword is
  // accepted without output.
  const Row rows[] = {
      {"G", "WORDFRAG", " big dog ", [&] { return g->WordFrag == " big dog "; }},
      {"G", "RELATION", "Out-Match", [&] { return g->Relation == kFragOutMatch; }},
      {"G", "BONUS", "12", [&] { return g->Bonus == 12; }},
      {"G", "PENALTY", "-4", [&] { return g->Penalty == -4; }},
      {"G", "THENAME", "fact", [&] { return g->TheName == "fact"; }},
      {"G", "THEVALUE", "^Fact{x}", [&] { return g->TheValue == "^Fact{x}"; }},
      {"T", "RESPONSETYPE", "Log This", [&] { return t->ResponseType == kTaskLogThis; }},
      {"T", "OUTTEXT", "out", [&] { return t->OutText == "out"; }},
      {"T", "THENAME", "a", [&] { return t->TheName == "a"; }},
      {"T", "THEVALUE", "b", [&] { return t->TheValue == "b"; }},
      {"R", "RESPONSETYPE", "Just Text", [&] { return r->ResponseType == kRespJustText; }},
      {"R", "OUTTEXT", "new reply", [&] { return r->OutText == "new reply"; }},
      {"R", "THENAME", "n", [&] { return r->TheName == "n"; }},
      {"R", "THEVALUE", "v", [&] { return r->TheValue == "v"; }},
      {"TH", "THRESHFROM", "3", [&] { return th->HitFrom == 3; }},
      {"TH", "THRESHTO", "9", [&] { return th->HitTo == 9; }},
      {"SR", "STATE", "Angry", [&] { return sr->StateName == "Angry"; }},
      {"P", "HITCOUNT", "17", [&] { return b->HitCount(*p) == 17; }},
      {"P", "HASVOLITION", "no", [&] { return !p->HasVolition; }},
      {"P", "LASTVOLITION", "45001.5", [&] { return b->LastVolition(*p) == 45001.5; }},
      {"P", "VOLITIONWHEN", " 0.25 ", [&] { return p->VolitionWhen() == 0.25; }},
      {"M2", "HASVOLITION", "TRUE", [&] { return m2->HasVolition; }},
      {"ST", "THENAME", "Renamed", [&] { return st->StepName == "Renamed" && pr->FindStep("Ask") == st; }},
      {"ST", "THEPROMPT", "What now?", [&] { return st->Prompt == "What now?"; }},
      {"PR", "CURRENTSTEP", "Ask", [&] { return b->CurrentStepOf(*pr) == "Ask"; }},
      {"PR", "STARTSTEP", "Later", [&] { return pr->StartStep == "Later"; }},
      {"PR", "THENAME", "Other", [&] { return pr->ProcName == "Other" && b->Procs().Names().IndexOf("Order") == 0; }},
      {"MyBrain", "CURRENTMODE", "1", [&] { return b->CurrentMode == 1; }},
      {"MyBrain", "CURRENTSTATE", "0", [&] { return b->CurrentState == 0; }},
      {"MyBrain", "CURRENTPROC", "0", [&] { return b->CurrentProc == 0; }},
      {"MyBrain", "HASVOLITION", "y", [&] { return b->HasVolition; }},
      {"MyBrain", "LASTINPUT", "ignored", [&] { return b->LastInput == b.now; }},
      {"MyBrain", "SHOWBLANKOUTPUT", "yes", [] { return true; }},
      {"MyBrain", "LASTOUTPUT", "said before", [&] { return b->FromOutputStack("0") == "said before"; }},
      {"MyBrain", "MYNAME", "Robo", [&] { return b->MyName == "Robo" && b->FindNamed("MyBrain") == b.brain.get(); }},
  };
  // A LastInput stamped before this step would differ from b.now, so the row shows that the change
  // itself stamped it.
  b.now += 1.25;  // LASTINPUT reads the clock
  for (const Row& row : rows) {
    EXPECT_EQ(Modify(row.name, row.key, row.value), "") << row.name << " " << row.key;
    EXPECT_TRUE(row.holds()) << row.name << " " << row.key;
  }
  // Nothing renames: the registry still finds every object by its old name.
  EXPECT_EQ(b->FindNamed("ST"), st);
  // MYNAME has set the brain's MyName to "Robo" by now, yet that gives no new name to look up.
  EXPECT_EQ(b->FindNamed("Robo"), nullptr);
}

// Object names are matched without regard to case as well: "p" finds "P" and "mybrain" finds the
// brain.
TEST_F(NamedObjectTest, KeywordCaseDoesNotMatter) {
  EXPECT_EQ(Modify("mybrain", "currentmode", "1"), "");
  EXPECT_EQ(b->CurrentMode, 1);
  EXPECT_EQ(Modify("p", "HitCount", "5"), "");
  EXPECT_EQ(b->HitCount(*p), 5);
}

TEST_F(NamedObjectTest, ValueConversions) {
  struct Row {
    const char* key;
    const char* value;
    int32_t want;
    std::function<int32_t()> read;
  };
  // A whole number may have a space before it but not after it: " 7" gives 7 and "7 " gives 0.
  // Text, an empty value and 2147483648, one past the largest int32_t, also give 0. Relation names
  // are trimmed at both ends and matched in any case, and an unknown one gives 0.
  const Row rows[] = {
      {"BONUS", " 7", 7, [&] { return g->Bonus; }},
      {"BONUS", "7 ", 0, [&] { return g->Bonus; }},
      {"BONUS", "", 0, [&] { return g->Bonus; }},
      {"BONUS", "seven", 0, [&] { return g->Bonus; }},
      {"BONUS", "-2147483648", INT32_MIN, [&] { return g->Bonus; }},
      {"BONUS", "2147483648", 0, [&] { return g->Bonus; }},
      {"RELATION", " and ", kFragAnd, [&] { return g->Relation; }},
      {"RELATION", "extract", kFragExtract, [&] { return g->Relation; }},
      {"RELATION", "nonsense", 0, [&] { return g->Relation; }},
  };
  for (const Row& row : rows) {
    // Starting from 99 shows that a result of 0 was written by the change and not left from the
    // row before.
    g->Bonus = 99;
    ModifyNamedObject(*b, "G", row.key, row.value);
    EXPECT_EQ(row.read(), row.want) << row.key << " '" << row.value << "'";
  }
  // A response takes task type names too, as "Delete Object" shows, and an unknown name stores 0
  // instead of keeping the old type.
  const std::pair<const char*, int> types[] = {
      {"State Change", kRespStateChange}, {"Delete Object", kTaskDeleteObject}, {"whatever", 0}};
  for (const auto& [name, want] : types) {
    ModifyNamedObject(*b, "R", "RESPONSETYPE", name);
    EXPECT_EQ(r->ResponseType, want) << name;
  }
  // True is "yes", "y" or "true" in any case. The value is not trimmed, so "Yes " turns the flag
  // off, and so does "1".
  const std::pair<const char*, bool> flags[] = {{"yes", true}, {"Y", true}, {"TrUe", true},
                                                {"1", false},  {"Yes ", false}, {"", false}};
  for (const auto& [value, want] : flags) {
    ModifyNamedObject(*b, "P", "HASVOLITION", value);
    EXPECT_EQ(p->HasVolition, want) << "'" << value << "'";
  }
  // Numbers that do not read take their defaults.
  b.now = 45123.75;
  // An unreadable time becomes the current clock, here 45123.75, whereas an unreadable delay
  // becomes kNoVolitionDelay.
  ModifyNamedObject(*b, "P", "LASTVOLITION", "soon");
  EXPECT_EQ(b->LastVolition(*p), 45123.75);
  ModifyNamedObject(*b, "P", "VOLITIONWHEN", "never");
  EXPECT_EQ(p->VolitionWhen(), kNoVolitionDelay);
  // Nor does a number too large for the field.
  b->SetLastVolition(*p, 1);
  // 1E400 is past the range of a double, about 1.8E308, and counts as unreadable. The field was
  // set to 1 first, so finding the clock there proves that the default was written.
  ModifyNamedObject(*b, "P", "LASTVOLITION", "1E400");
  EXPECT_EQ(b->LastVolition(*p), 45123.75);
  p->SetVolitionWhen(1);
  ModifyNamedObject(*b, "P", "VOLITIONWHEN", "-1E400");
  EXPECT_EQ(p->VolitionWhen(), kNoVolitionDelay);
}

// The word of a volition fragment is also its pattern's delay, so one WORDFRAG change must update
// both the fragment and the pattern.
TEST_F(NamedObjectTest, VolitionWordSetsThePatternsDelay) {
  ModifyNamedObject(*b, "F", "WORDFRAG", "0.5");
  EXPECT_EQ(f->WordFrag, "0.5");
  EXPECT_EQ(p->VolitionWhen(), 0.5);
  // An unreadable word removes the delay; the 0.5 set before does not survive.
  ModifyNamedObject(*b, "F", "WORDFRAG", "soon");
  EXPECT_EQ(p->VolitionWhen(), kNoVolitionDelay);
  // Other fragments leave the delay alone.
  p->SetVolitionWhen(3);
  // "0.1" would read as a delay, so the unchanged 3 shows that the fragment's relation decides,
  // not its text.
  ModifyNamedObject(*b, "G", "WORDFRAG", "0.1");
  EXPECT_EQ(p->VolitionWhen(), 3);
}

// Changing RELATION writes that one field. G is not entered in DoBeforePatterns, and P keeps
// HasVolition although its volition fragment F has become an AND fragment.
TEST_F(NamedObjectTest, RelationChangeDoesNotRedoMarkings) {
  ModifyNamedObject(*b, "G", "RELATION", "Do-Before");
  EXPECT_EQ(g->Relation, kFragDoBefore);
  EXPECT_TRUE(b->DoBeforePatterns.empty());
  ModifyNamedObject(*b, "F", "RELATION", "AND");
  EXPECT_TRUE(p->HasVolition);
}

TEST_F(NamedObjectTest, UnknownFieldsAreSpokenWithTheNameAsPassed) {
  struct Row {
    const char* name;
    const char* key;
    const char* want;
  } rows[] = {
      {"MyBrain", "HITCOUNT", "MyBrain HITCOUNT"},
      {"mybrain", "hitcount", "mybrain HITCOUNT"},
      {"SR", "STATE ", "SR STATE "},  // not trimmed
      {"SR", " state", "SR  STATE"},
      {"C", "members", "C MEMBERS"},
      {"SP", "X", "SP X"},
      {"M2", "HITCOUNT", "M2 HITCOUNT"},
      {"T", "", "T "},
      {"PR", "THEPROMPT", "PR THEPROMPT"},
      {"ST", "STARTSTEP", "ST STARTSTEP"},
  };
  // The value "3" plays no part in the error. The keyword is put in upper case but keeps its
  // spaces, so " state" gives "SR  STATE" with two spaces. A keyword known to one class, such as
  // HITCOUNT for a pattern, is still an error for another.
  for (const Row& row : rows)
    EXPECT_EQ(Modify(row.name, row.key, "3"), std::string(kFieldError) + row.want) << row.name << row.key;
  // Fieldless classes pass an empty keyword silently.
  EXPECT_EQ(Modify("C", "", "x"), "");
  // A class with fields does report the empty keyword, as the "T" row above shows.
  EXPECT_EQ(Modify("SP", "", "x"), "");
  // The error is spoken like any reply: it reaches the stack.
  Modify("MyBrain", "HITCOUNT", "3");
  // Index "0" is the newest entry. Draining the output inside Modify does not take the text off
  // this stack.
  EXPECT_EQ(b->FromOutputStack("0"), std::string(kFieldError) + "MyBrain HITCOUNT");
}

// A name that is not registered is ignored without a word; the class error needs a registered name
// whose object has no known class, made here with a null entry.
TEST_F(NamedObjectTest, UnregisteredNamesAndUnknownClasses) {
  EXPECT_EQ(Modify("nobody", "HITCOUNT", "3"), "");
  b->NameRegistry.Add("Ghost", nullptr);
  EXPECT_EQ(Modify("ghost", "HITCOUNT", "3"), std::string(kClassError) + "ghost");
}

// Both patterns carry the name "P" in one mode, and the one SetUp added first is found. Hit counts
// are kept per pattern, so the second stays at 0.
TEST_F(NamedObjectTest, OnlyTheFirstOfTwoObjectsWithOneNameChanges) {
  auto other = Named(std::make_unique<PatternClass>(), "P");
  PatternClass* second = other.get();
  b.FirstMode().AddPattern(std::move(other));
  ModifyNamedObject(*b, "P", "HITCOUNT", "8");
  EXPECT_EQ(b->HitCount(*p), 8);
  EXPECT_EQ(b->HitCount(*second), 0);
}

// An index is kept from 0 up to one less than the registry's size, and anything else becomes -1.
// With two modes, "1" stays 1 and "2" becomes -1. "x" first converts to 0, which is a valid mode,
// so it selects mode 0 and not none.
TEST_F(NamedObjectTest, CurrentIndexesOutsideTheirRegistryMeanNone) {
  struct Row {
    const char* key;
    const char* value;
    int32_t want;
    // A pointer to member lets one loop read back whichever index the row changes.
    int32_t BrainClass::*field;
  } rows[] = {
      {"CURRENTMODE", "1", 1, &BrainClass::CurrentMode},   {"CURRENTMODE", "2", -1, &BrainClass::CurrentMode},
      {"CURRENTMODE", "-7", -1, &BrainClass::CurrentMode}, {"CURRENTMODE", "x", 0, &BrainClass::CurrentMode},
      {"CURRENTSTATE", "1", -1, &BrainClass::CurrentState}, {"CURRENTSTATE", "-1", -1, &BrainClass::CurrentState},
      {"CURRENTPROC", "0", 0, &BrainClass::CurrentProc},   {"CURRENTPROC", "1", -1, &BrainClass::CurrentProc},
      {"CURRENTPROC", "2147483647", -1, &BrainClass::CurrentProc},
  };
  for (const Row& row : rows) {
    ModifyNamedObject(*b, "MyBrain", row.key, row.value);
    EXPECT_EQ((*b).*row.field, row.want) << row.key << " " << row.value;
  }
  ModifyNamedObject(*b, "MyBrain", "CURRENTPROC", "-1");
  // 99 is stored as -1, which leaves no current mode. The question then gets the fallback reply,
  // although P in the first mode has a fragment for "hello".
  ModifyNamedObject(*b, "MyBrain", "CURRENTMODE", "99");
  EXPECT_EQ(b.Ask("hello"), "Sorry, I do not know anything at all yet!");
}

TEST_F(NamedObjectTest, EmptyLastOutputPushesNothing) {
  // The stack must start empty, or the check below could not tell an old entry from a new one.
  b->OutputStack.Clear();
  ModifyNamedObject(*b, "MyBrain", "LASTOUTPUT", "");
  EXPECT_TRUE(b->OutputStack.Empty());
}

// The response supplies the three arguments: OutText is the object's name, TheName the keyword and
// TheValue the new value. A change that succeeds adds nothing to the reply, and the count is
// exactly 41 once the question has been answered.
TEST_F(NamedObjectTest, SelfModifyResponseChangesItsOwnPattern) {
  r->ResponseType = kTaskSelfModify;
  r->OutText = "P";
  r->TheName = "hitcount";
  r->TheValue = "41";
  g->WordFrag = "hello";
  EXPECT_EQ(b.Ask("hello"), "");
  EXPECT_EQ(b->HitCount(*p), 41);
  r->TheName = "NOSUCH";
  // Spoken as part of a reply, the error is followed by two spaces, which a direct call of
  // ModifyNamedObject does not add.
  EXPECT_EQ(b.Ask("hello"), std::string(kFieldError) + "P NOSUCH  ");
}

}  // namespace
}  // namespace velmor
