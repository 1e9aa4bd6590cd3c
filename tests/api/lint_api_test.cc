// The checks for tools, as an editor's language server calls them:
// velmor_lint on a buffer that is not saved, with facts and codes, and
// velmor_symbols with every definition and use in line order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_support.h"
#include "velmor/velmor_brain.h"

namespace {

using api_test::Dir;

TEST(LintApi, LintsTheTextGivenInPlaceOfTheFileWithTheCodeOfEachFinding) {
  Dir dir;
  const std::string file = dir.Write("a.vlf", "Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n");
  const std::string buffer =
      "Velmor 9.0 Velmor-Language File\nResponse {early},Just Text,{},{}\nFor-Mode 0,0\n"
      "  Response {},Ask Lorewell,{^Input{0}},{^Fact{DB}}\n  Response {},Start Proc,{Nowhere},{}\n";
  // The facts are NAME=value strings and a null pointer ends the list. The entry without an equals
  // sign is passed over: it adds no finding to the three expected.
  const char* facts[] = {"DB=" "/no/such/folder/", "ignored", nullptr};
  std::vector<std::string> seen;
  // Starting at -1 keeps a count that velmor_lint did not write from looking like a real one.
  int errors = -1, warnings = -1;
  ASSERT_EQ(velmor_lint(
                file.c_str(), buffer.data(), buffer.size(), facts,
                [](void* user, const velmor_finding* f) {
                  // The callback copies the line, code and message into one string while the call
                  // runs, so the checks below do not depend on how long the finding's pointers
                  // stay valid.
                  static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(f->line) + " " + f->code +
                                                                          " " + f->message);
                },
                &seen, &errors, &warnings),
            VELMOR_OK);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(warnings, 2);
  // An assertion that stops the test, because the lines below index seen[0] to seen[2].
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "2 reader Mode Error In Line 2");
  // The fact given counts as set: no word of the token check on ^Fact{DB}.
  EXPECT_NE(seen[1].find("4 lookup Ask Lorewell reads its common-sense database from \"/no/such/folder/\" (the fact DB, "
                         "as given)"),
            std::string::npos)
      << seen[1];
  EXPECT_EQ(seen[2].rfind("5 name ", 0), 0u) << seen[2];
  // Without text the file is read; a missing file or no path is an error.
  seen.clear();
  // The early Response is only in the buffer, so the error count drops from 1 to 0 once the file
  // is read. The counts are filled in without a callback too.
  EXPECT_EQ(velmor_lint(file.c_str(), nullptr, 0, nullptr, nullptr, nullptr, &errors, &warnings), VELMOR_OK);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(velmor_lint((file + ".missing").c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            VELMOR_ERROR_FILE);
  // A buffer alone is not enough: without a path the call fails although the text is usable.
  EXPECT_EQ(velmor_lint(nullptr, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, nullptr, nullptr),
            VELMOR_ERROR_FILE);
}

TEST(LintApi, SymbolsGiveEveryDefinitionAndUseInLineOrder) {
  Dir dir;
  const std::string file = dir.Write("a.vlf", "");
  const std::string buffer =
      "Velmor 9.0 Velmor-Language File\n"                              // 1
      "State {Happy}\n"                                                // 2
      "Fact {NAME} = {friend}\n"                                       // 3
      "Start-Collection {drinks}\ntea\nEnd-Collection\n"               // 4-6
      "For-Mode 0,0\n"                                                 // 7
      "Name-Object {greet}\n"                                          // 8
      "  Fragment In Collection,100,0, {}, {drinks}, {}\n"             // 9
      "  Response {Hi ^Fact{NAME}, ^Member{drinks}},Task List,{},{}\n"  // 10
      "    Task {},Start Proc,{Order},{}\n"                            // 11
      "    Task {},State Change,{Happy},{}\n"                          // 12
      "Mode {Quiz}\n"                                                  // 13
      "Procedure {Order}\n"                                            // 14
      "Step {drink},{What?}\n"                                         // 15
      "For-Step\n"                                                     // 16
      "  Response {},Goto Step,{drink},{}\n"                           // 17
      "  Response {},Do Response For,{greet},{}\n"                     // 18
      "  Response {},Mode Change,{^Fact{WHERE}},{}\n";                 // 19
  std::vector<std::string> seen;
  ASSERT_EQ(velmor_symbols(
                file.c_str(), buffer.data(), buffer.size(),
                [](void* user, const velmor_symbol* s) {
                  // Indexed by s->kind, so the order of these names must match the values of the
                  // kind enumeration in the header.
                  static const char* const kKinds[] = {"mode",       "state", "procedure", "step",
                                                       "collection", "fact",  "object",    "pattern"};
                  static_cast<std::vector<std::string>*>(user)->push_back(
                      std::to_string(s->line) + " " + kKinds[s->kind] + " " + s->name + (s->definition ? " def" : " use") +
                      (*s->scope ? std::string(" in ") + s->scope : ""));
                },
                &seen),
            VELMOR_OK);
  const std::vector<std::string> expected = {
      "2 state Happy def",       "3 fact NAME def",         "4 collection drinks def", "7 pattern greet def in Default",
      "8 object greet def",      "9 collection drinks use", "10 fact NAME use",        "10 collection drinks use",
      "11 procedure Order use",  "12 state Happy def",      "13 mode Quiz def",        "14 procedure Order def",
      "15 step drink def in Order", "16 pattern  def in Order/drink", "17 step drink use in Order",
      "18 object greet use",     "19 fact WHERE use"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(velmor_symbols(nullptr, nullptr, 0, nullptr, nullptr), VELMOR_ERROR_FILE);
  EXPECT_EQ(velmor_symbols((file + ".missing").c_str(), nullptr, 0, nullptr, nullptr), VELMOR_ERROR_FILE);
}

}  // namespace
