// The line syntax: classification by keyword, the brace and comma field
// readers, the two integer rules and the type-name look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/fragment_types.h"
#include "model/response_types.h"
#include "script/script_syntax.h"

namespace velmor {
namespace {

// One row of the table below. The flag matters because the same text can be a script line outside
// a collection and a plain member inside one.
struct ClassifyCase {
  const char* line;
  bool in_collection;
  int want;
};

TEST(ClassifyLine, EveryKeywordAndTheRulesAroundIt) {
  const std::vector<ClassifyCase> cases = {
      {"Fact {a} = {b}", false, kLineFact},
      {"Start-Collection {c}", false, kLineStartCollection},
      {"End-Collection", false, kLineEndCollection},
      {"Mode {Quiz}", false, kLineMode},
      {"State {Happy}", false, kLineState},
      {"Procedure {P}", false, kLineProcedure},
      {"Step {s},{prompt}", false, kLineStep},
      {"For-Mode 5,3", false, kLineForMode},
      {"For-Step", false, kLineForStep},
      {"Threshold 1,3", false, kLineThreshold},
      {"For-State {Happy}", false, kLineForState},
      {"Fragment AND,0,0, {hi}, {}, {}", false, kLineFragment},
      {"Response {Hi},Just Text,{},{}", false, kLineResponse},
      {"Task {x},Log This,{},{}", false, kLineTask},
      {"Name-Object {n}", false, kLineNameObject},
      {"Auto-Name", false, kLineAutoName},
      {"Include {other.vlf}", false, kLineInclude},
      // Indentation and letter case never matter.
      {"   fact {colour} = {blue}", false, kLineFact},
      {"\t\tRESPONSE {x}", false, kLineResponse},
      {"name-OBJECT {n}", false, kLineNameObject},
      // No word boundary after the keyword.
      {"Facts {a} = {b}", false, kLineFact},
      {"Stepping", false, kLineStep},
      {"Modest proposal", false, kLineMode},
      // Lines of kind 0.
      {"", false, kLineNone},
      {"   ", false, kLineNone},
      {"// a comment", false, kLineNone},
      {"Velmor 9.0 Velmor-Language File", false, kLineNone},
      {"-------Modes---------", false, kLineNone},
      {"Fac {a}", false, kLineNone},
      // Inside a collection only END-COLLECTION counts.
      {"Fact {a} = {b}", true, kLineNone},
      {"Start-Collection {x}", true, kLineNone},
      {"end-collection, more", true, kLineEndCollection},
      {"  END-COLLECTIONS", true, kLineEndCollection},
      {"red", true, kLineNone},
  };
  // The line is printed in quotes so that rows of blanks can be told apart when they fail.
  for (const auto& c : cases) EXPECT_EQ(ClassifyLine(c.line, c.in_collection), c.want) << '"' << c.line << '"';
}

// Entry 0 is the empty keyword of lines that are no script line, and the other seventeen are real
// keywords. A kind outside the table, such as 99, also gives an empty string.
TEST(ClassifyLine, KeywordTableHasTheEighteenEntries) {
  EXPECT_EQ(ScriptKeyword(kLineNone), "");
  EXPECT_EQ(ScriptKeyword(kLineForState), "FOR-STATE");
  EXPECT_EQ(ScriptKeyword(kLineInclude), "INCLUDE");
  EXPECT_EQ(ScriptKeyword(99), "");
  // No keyword is a prefix of another, so at most one can match.
  for (int a = 1; a < kLineKindCount; ++a) {
    // Both orders of each pair are tried, since being a prefix works in one direction only. Kind 0
    // is left out because an empty string is a prefix of everything. Keywords match without a word
    // boundary, so a new one such as "STEPS" would clash with STEP and fail here.
    for (int b = 1; b < kLineKindCount; ++b) {
      if (a == b) continue;
      EXPECT_NE(ScriptKeyword(b).rfind(ScriptKeyword(a), 0), 0u) << a << " " << b;
    }
  }
}

// Only the matched letters and the blanks around them go, so "Stepping on" loses "Step" and leaves
// "ping on". A line without a keyword stays as it is, with its leading blanks.
TEST(StripKeyword, RemovesKeywordAndBlanksAroundIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  For-Mode   5,3", "5,3"},
      {"threshold 5 ,3", "5 ,3"},
      {"Response{Hi}", "{Hi}"},
      {"Stepping on", "ping on"},
      {"  no keyword here", "  no keyword here"},
      {"", ""},
      {"For-Step", ""},
  };
  for (const auto& [in, want] : cases) {
    std::string line = in;
    StripKeyword(line);
    EXPECT_EQ(line, want) << '"' << in << '"';
    // The view version must give the same result as the version that edits the line in place.
    EXPECT_EQ(StripKeywordView(in), want) << '"' << in << '"';
  }
}

// Shared by the brace and the comma tests. Both readers cut the field off the front of the line,
// and rest is what remains for the next read.
struct FieldCase {
  const char* name;
  const char* line;
  const char* field;
  const char* rest;
};

// Depth decides where a field ends. In "{a{b{c}}d}x" it rises to 3, falls back to 1 before the d,
// and reaches 0 at the last brace, which leaves "x". Blanks after a field are removed only
// together with a comma that follows them; otherwise they stay.
TEST(ReadBraceField, FieldsAndWhatTheyLeave) {
  const std::vector<FieldCase> cases = {
      {"simple", "{a}", "a", ""},
      {"text before skipped", "Mode {Quiz}", "Quiz", ""},
      {"nested braces kept", "{Hello ^Fact{name}}", "Hello ^Fact{name}", ""},
      {"deep nesting", "{a{b{c}}d}x", "a{b{c}}d", "x"},
      {"blanks kept", "{ Hi }, just text", " Hi ", " just text"},
      {"comma after blanks removed", "{a}   , rest", "a", " rest"},
      {"no comma keeps blanks", "{a}  = {b}", "a", "  = {b}"},
      {"comma inside the field", "{Hello, world},Just Text", "Hello, world", "Just Text"},
      {"closes at first depth-1 brace", "{a}b}", "a", "b}"},
      {"unclosed runs to the end", "Mode {Quiz", "Quiz", ""},
      {"unclosed nested", "{a{b}", "a{b}", ""},
      {"no brace at all", "Mode Quiz", "", ""},
      {"empty line", "", "", ""},
      {"empty field", "{},{x}", "", "{x}"},
      {"stray closing brace before the field", "} {a}", "a", ""},
      {"control characters inside kept", "{a\tb\nc}", "a\tb\nc", ""},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(ReadBraceField(line), c.field) << c.name;
    EXPECT_EQ(line, c.rest) << c.name;
  }
}

// Whatever stands before the next opening brace is skipped, so the equals sign, a comma or nothing
// at all make no difference. A read from a used-up line gives an empty field and not an error.
TEST(ReadBraceField, FactLineGivesTheSameFieldsWithOrWithoutEquals) {
  for (std::string line : {"Fact {a} = {b}", "Fact {a}{b}", "Fact {a}, {b}"}) {
    // Each read shortens the line, so a copy is kept for the failure message.
    const std::string original = line;
    EXPECT_EQ(ReadBraceField(line), "a") << original;
    EXPECT_EQ(ReadBraceField(line), "b") << original;
    EXPECT_EQ(ReadBraceField(line), "") << original;
  }
}

// Only leading blanks are trimmed here: "  5 ,3" gives "5 " with its blank, which ReadIntField
// later accepts. Braces don't protect a comma, so text that may contain one has to be read with
// ReadBraceField.
TEST(ReadCommaField, FieldsAndWhatTheyLeave) {
  const std::vector<FieldCase> cases = {
      {"two numbers", "5,3", "5", "3"},
      {"leading blanks trimmed, trailing kept", "  5 ,3", "5 ", "3"},
      {"no comma takes the rest", " Just Text ", "Just Text ", ""},
      {"empty field", ",x", "", "x"},
      {"empty line", "", "", ""},
      {"braces are ordinary", "2 {x}, {y}", "2 {x}", " {y}"},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(ReadCommaField(line), c.field) << c.name;
    EXPECT_EQ(line, c.rest) << c.name;
  }
}

TEST(ReadCommaField, FragmentLineWithoutCommaAfterPenalty) {
  // 'Fragment AND,1,2 {x}': the third comma field is '2 {x}', no number,
  // and the brace fields that follow find nothing.
  std::string line = "Fragment AND,1,2 {x}";
  // The keyword must go first, or the first comma field would be "Fragment AND", which is no type
  // name. After it the reads yield "AND", "1" and "2 {x}", and the line is empty.
  StripKeyword(line);
  EXPECT_EQ(FragmentTypeFromName(ReadCommaField(line)), kFragAnd);
  EXPECT_EQ(ReadIntField(ReadCommaField(line)), 1);
  EXPECT_EQ(ReadIntField(ReadCommaField(line)), 0);
  EXPECT_EQ(ReadBraceField(line), "");
  EXPECT_EQ(ReadBraceField(line), "");
}

// Holds the expected result of both readers for the same text, which makes the rows where they
// differ easy to spot.
struct IntCase {
  const char* text;
  int32_t field;  // ReadIntField
  int32_t plain;  // ReadPlainInteger
};

// ReadPlainInteger accepts leading spaces but no tab and nothing after the number, so "5 " gives 0
// there and 5 as a field. Hexadecimal may start with $, x or 0x and fills 32 bits, so xFFFFFFFF is
// -1. Leading zeros don't count towards the width. Overflow, stray characters and a sign before
// hexadecimal all give 0, never a clamped value.
TEST(IntegerRules, TrimmedFieldAndPlainIntegerDifferOnBlanks) {
  const std::vector<IntCase> cases = {
      {"5", 5, 5},
      {" 5", 5, 5},
      {"5 ", 5, 0},
      {" 5 ", 5, 0},
      {"\t5", 5, 0},
      {"-3", -3, -3},
      {"+4", 4, 4},
      {"", 0, 0},
      {"   ", 0, 0},
      {"-", 0, 0},
      {"abc", 0, 0},
      {"5x", 0, 0},
      {"1 2", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483648", 0, 0},
      {"-2147483649", 0, 0},
      {"99999999999999999999", 0, 0},
      {"$FF", 255, 255},
      {"0x10", 16, 16},
      {"X1f", 31, 31},
      {"xFFFFFFFF", -1, -1},
      {"$00000000A", 10, 10},
      {"$1FFFFFFFF", 0, 0},
      {"-$1", 0, 0},
      {"$", 0, 0},
      {"0xG", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadIntField(c.text), c.field) << "ReadIntField \"" << c.text << '"';
    EXPECT_EQ(ReadPlainInteger(c.text), c.plain) << "ReadPlainInteger \"" << c.text << '"';
  }
}

TEST(TypeNames, LookUpTrimmedWithoutCaseAndUnknownIsNone) {
  EXPECT_EQ(ResponseTypeFromName(" just text "), kRespJustText);
  EXPECT_EQ(ResponseTypeFromName("Add To Collection"), kTaskAddToCollection);
  EXPECT_EQ(ResponseTypeFromName("CALLDLL"), kTaskCallDLL);
  EXPECT_EQ(ResponseTypeFromName("Whatever"), kRespNone);
  EXPECT_EQ(FragmentTypeFromName("in collection-sub"), kFragInCollectionSub);
  EXPECT_EQ(FragmentTypeFromName("Whatever"), kFragNone);
  // Looking up each entry's own name must lead back to its index. This also proves the names
  // distinct, because a repeated name could return only one of its two indexes.
  for (int i = 0; i < kFragmentTypeCount; ++i) EXPECT_EQ(FragmentTypeFromName(FragmentTypeName(i)), i);
  for (int i = 0; i < kResponseTypeCount; ++i) EXPECT_EQ(ResponseTypeFromName(ResponseTypeName(i)), i);
}

}  // namespace
}  // namespace velmor
