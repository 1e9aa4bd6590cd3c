// The common-sense lookup on small databases that the tests write: text
// cleaning, one-word answers, the level count (shared statements, repeated
// words, the top-level overflow), malformed records, and the permanent
// disabled state.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lookup/lorewell.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TempDir;
using test::WriteFileBytes;

void PutInt32(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// A database written to a temporary folder: words with the statement
// numbers of their index records, and the statements.
struct Database {
  TempDir dir;
  std::string prefix = "/";  // what follows the folder in each file name
  std::vector<std::string> words;
  std::vector<std::vector<int32_t>> slots;
  std::vector<int32_t> counts;  // the count field of each index record
  std::vector<std::string> statements;

  void Word(const std::string& w, std::vector<int32_t> numbers) {
    words.push_back(w);
    counts.push_back(static_cast<int32_t>(numbers.size()));
    slots.push_back(std::move(numbers));
  }
  // Statements "S0", "S1", ... up to n - 1.
  void Statements(int n) {
    for (int i = 0; i < n; ++i) statements.push_back("S" + std::to_string(i));
  }
  std::string Folder() const { return dir.path + prefix; }

  void Write(bool with_index = true) const {
    std::string w, d, x;
    for (const std::string& word : words) {
      w.push_back(static_cast<char>(word.size()));
      w += word;
      w.resize(w.size() + 30 - std::min<size_t>(word.size(), 30), '\0');
    }
    for (const std::string& s : statements) {
      d.push_back(static_cast<char>(s.size()));
      d += s;
      d.resize(d.size() + 255 - s.size(), '\0');
    }
    for (size_t i = 0; i < words.size(); ++i) {
      PutInt32(x, counts[i]);
      for (int k = 0; k < 1000; ++k) PutInt32(x, k < static_cast<int>(slots[i].size()) ? slots[i][k] : 0);
    }
    WriteFileBytes(Folder() + "Words.str", w);
    WriteFileBytes(Folder() + "LWData.str", d);
    if (with_index) WriteFileBytes(Folder() + "WordIndex.idx", x);
  }
};

// How often each answer comes back over many asks.
std::map<std::string, int> Tally(LorewellClass& lw, const std::string& question, const std::string& folder,
                                 int times) {
  std::map<std::string, int> seen;
  for (int i = 0; i < times; ++i) ++seen[lw.Ask(question, folder)];
  return seen;
}

struct LookupTest : ::testing::Test {
  Database db;
  LorewellClass lw;
  // Writes the database and opens it with a fixed seed.
  void Open() {
    db.Write();
    lw.DataFolder = db.Folder();
    lw.Load();
    ASSERT_TRUE(lw.LorewellLoaded);
    lw.Random.Seed(2024);
  }
};

TEST(LorewellCleanText, UpperCasesTrimsThenKeepsLettersAndBlanks) {
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {" Don't 42 go! ", "DONT  GO"},
      {"\t\r\nhello\n", "HELLO"},
      {"?! 123 ...", "  "},  // trimmed first, so the inner blanks stay
      {", cat", " CAT"},
      {"caf\xe9 ol\xc9", "CAF OL"},  // 8-bit letters are no A to Z
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(LorewellClass::CleanText(row.text), row.want) << row.text;
}

TEST_F(LookupTest, OneWordAnswersEachOfItsStatementsAboutHalfTheTime) {
  db.Statements(10);
  db.Word("CAT", {7, 9});
  Open();
  auto seen = Tally(lw, "cat?", db.Folder(), 2000);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen["S7"], 1000, 150);
  EXPECT_NEAR(seen["S9"], 1000, 150);
}

TEST_F(LookupTest, StatementSharedByMostWordsWins) {
  db.Statements(20);
  db.Word("DOG", {3, 5, 12});
  db.Word("BONE", {12, 8});
  db.Word("PARK", {9});
  Open();
  // 12 is met under two words; the others once.
  EXPECT_EQ(Tally(lw, "Dog, bone!", db.Folder(), 50), (std::map<std::string, int>{{"S12", 50}}));
  // A third word adding a statement of its own does not change the top.
  EXPECT_EQ(Tally(lw, "dog park bone", db.Folder(), 50), (std::map<std::string, int>{{"S12", 50}}));
}

TEST_F(LookupTest, WordsSharingNothingAnswerAnyOfTheirStatements) {
  db.Statements(10);
  db.Word("SUN", {1, 2});
  db.Word("MOON", {3});
  Open();
  auto seen = Tally(lw, "sun moon", db.Folder(), 900);
  ASSERT_EQ(seen.size(), 3u);
  for (const char* s : {"S1", "S2", "S3"}) EXPECT_NEAR(seen[s], 300, 80) << s;
}

TEST_F(LookupTest, RepeatedWordCountsEachTime) {
  db.Statements(5);
  db.Word("DOG", {1});
  db.Word("CAT", {2});
  Open();
  EXPECT_EQ(Tally(lw, "dog cat", db.Folder(), 400).size(), 2u);
  EXPECT_EQ(Tally(lw, "dog dog cat", db.Folder(), 50), (std::map<std::string, int>{{"S1", 50}}));
}

TEST_F(LookupTest, MeetingsPastTheTenthLevelRaiseTheChance) {
  db.Statements(5);
  db.Word("X", {1, 2});
  db.Word("Y", {1});
  Open();
  // Ten X reach level 10 with 1 and 2; each Y adds 1 to level 10 again,
  // so the top level holds 1, 2, 1, 1.
  std::string question;
  for (int i = 0; i < 10; ++i) question += "x ";
  question += "y y";
  auto seen = Tally(lw, question, db.Folder(), 2000);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen["S1"], 1500, 120);
  EXPECT_NEAR(seen["S2"], 500, 120);
}

TEST_F(LookupTest, QuestionsWithoutKnownWordsAnswerEmpty) {
  db.Statements(3);
  db.Word("CAT", {1});
  Open();
  for (const char* q : {"", "   ", "?! 42 ... ''", "unicorn", "unicorn dragon"})
    EXPECT_EQ(lw.Ask(q, db.Folder()), "") << q;
  // Digits and apostrophes are dropped, not word breaks.
  EXPECT_EQ(lw.Ask("12 c4a't 45", db.Folder()), "S1");
}

TEST_F(LookupTest, MalformedRecordsStayWithinTheirCapacity) {
  db.Statements(6);
  db.statements[5].assign(255, 'z');
  db.Word("MANY", {4});
  db.counts.back() = 2000000;  // more than the record's 1000 slots
  for (int k = 1; k < 1000; ++k) db.slots.back().push_back(4);
  db.Word("NEGATIVE", {1});
  db.counts.back() = -3;
  db.Word("FAR", {77, -1});  // statement numbers outside LWData.str
  db.Word("LONG", {5});
  Open();
  // A Words.str length byte beyond 30 uses the record's 30 characters.
  std::string words = test::ReadFileBytes(db.Folder() + "Words.str");
  const std::string thirty(30, 'Q');
  words.replace(3 * 31, 31, std::string(1, static_cast<char>(200)) + thirty);
  WriteFileBytes(db.Folder() + "Words.str", words);
  LorewellClass fresh;
  fresh.DataFolder = db.Folder();

  EXPECT_EQ(lw.Ask("many", db.Folder()), "S4");
  EXPECT_EQ(lw.Ask("negative", db.Folder()), "");
  EXPECT_EQ(lw.Ask("far", db.Folder()), "");
  EXPECT_EQ(lw.Ask("long", db.Folder()), std::string(255, 'z'));
  EXPECT_EQ(fresh.Ask(thirty, db.Folder()), std::string(255, 'z'));
  EXPECT_EQ(fresh.Ask("long", db.Folder()), "");
}

TEST_F(LookupTest, RecordsCutShortReadAsMissing) {
  db.Statements(3);
  db.Word("ONE", {0});
  db.Word("TWO", {2});
  db.Write();
  // The last statement and the last index record lose their tails.
  std::string data = test::ReadFileBytes(db.Folder() + "LWData.str");
  WriteFileBytes(db.Folder() + "LWData.str", data.substr(0, data.size() - 10));
  std::string index = test::ReadFileBytes(db.Folder() + "WordIndex.idx");
  WriteFileBytes(db.Folder() + "WordIndex.idx", index.substr(0, index.size() - 1));
  std::string words = test::ReadFileBytes(db.Folder() + "Words.str");
  WriteFileBytes(db.Folder() + "Words.str", words + "\x03" "ABC");  // a partial word record
  EXPECT_EQ(lw.Ask("one", db.Folder()), "S0");
  EXPECT_EQ(lw.Ask("two", db.Folder()), "");
  EXPECT_EQ(lw.Ask("abc", db.Folder()), "");
  EXPECT_EQ(lw.WordList.Count(), 2);
}

TEST_F(LookupTest, FolderIsPrefixedUnchanged) {
  db.prefix = "/db-";
  db.Statements(2);
  db.Word("CAT", {1});
  db.Write();
  EXPECT_EQ(lw.Ask("cat", db.Folder()), "S1");
  EXPECT_EQ(lw.DataFolder, db.dir.path + "/db-");
  // Once loaded, another folder changes nothing.
  EXPECT_EQ(lw.Ask("cat", "/nowhere/"), "S1");
}

TEST_F(LookupTest, FolderWithoutSeparatorRunsIntoTheFileName) {
  db.Statements(2);
  db.Word("CAT", {1});
  db.Write();
  EXPECT_EQ(lw.Ask("cat", db.dir.path), "");  // looks for "<dir>Words.str"
  EXPECT_TRUE(lw.LorewellDisabled);
}

TEST_F(LookupTest, FailedOpeningDisablesForGood) {
  db.Statements(2);
  db.Word("CAT", {1});
  db.Write();
  EXPECT_EQ(lw.Ask("cat", "/no/such/folder/"), "");
  EXPECT_TRUE(lw.LorewellDisabled);
  EXPECT_FALSE(lw.LorewellLoaded);
  EXPECT_EQ(lw.Ask("cat", db.Folder()), "");
  lw.DataFolder = db.Folder();
  lw.Load();
  EXPECT_FALSE(lw.LorewellLoaded);
  EXPECT_EQ(lw.AnswerOneWord("cat", lw.Random), "");
  EXPECT_EQ(lw.LookupWord("cat").Count, 0);
}

TEST_F(LookupTest, AnyMissingFileDisables) {
  db.Statements(2);
  db.Word("CAT", {1});
  db.Write(/*with_index=*/false);
  EXPECT_EQ(lw.Ask("cat", db.Folder()), "");
  EXPECT_TRUE(lw.LorewellDisabled);
  EXPECT_TRUE(lw.WordList.Empty());
  db.Write();
  EXPECT_EQ(lw.Ask("cat", db.Folder()), "");
}

// A database that cannot be opened is reported once per folder: the one
// that failed with the file and the reason, a later one with the one that
// failed; an open database, and a folder already named, report nothing.
TEST_F(LookupTest, AFolderThatCannotBeOpenedIsReportedOncePerFolder) {
  db.Statements(2);
  db.Word("CAT", {1});
  db.Write(/*with_index=*/false);
  struct Ask {
    std::string folder;
    std::string problem;  // "" when nothing is said
  };
  const std::string missing = db.Folder() + "WordIndex.idx: No such file or directory";
  const std::vector<Ask> asks = {
      {db.Folder(), "Could not open the common-sense database in \"" + db.Folder() + "\" (" + missing +
                        "): Ask Lorewell answers nothing from now on"},
      {db.Folder(), ""},
      {"other/", "Could not open the common-sense database in \"other/\": the lookup was turned off when the one in \"" +
                     db.Folder() + "\" could not be opened (" + missing + "); it opens only the folder of its first question"},
      {"", "Could not open the common-sense database in the current directory: the lookup was turned off when the one "
           "in \"" + db.Folder() + "\" could not be opened (" + missing + "); it opens only the folder of its first question"},
      {"other/", ""},
  };
  for (const Ask& a : asks) {
    std::string problem = "stale";
    EXPECT_EQ(lw.Ask("cat", a.folder, &problem), "");
    EXPECT_EQ(problem, a.problem) << a.folder;
  }
  for (size_t i = 0; i < kMaxReportedFolders + 5; ++i) {
    std::string problem;
    lw.Ask("cat", "f" + std::to_string(i) + "/", &problem);
    EXPECT_EQ(problem.empty(), i + 3 >= kMaxReportedFolders) << i;  // three were named above
  }

  LorewellClass good;
  db.Write();
  std::string problem = "stale";
  EXPECT_EQ(good.Ask("cat", db.Folder(), &problem), "S1");
  EXPECT_EQ(problem, "");
  EXPECT_EQ(good.Ask("cat", "/elsewhere/", &problem), "S1");  // opened once: a later folder changes nothing
  EXPECT_EQ(problem, "");
}

// The library's own lookup, through the "Ask Lorewell" task and response.
// It is the only test that touches the library-level instance.
TEST(LorewellLibrary, AskLorewellTaskOutputsAndResponseReplies) {
  static Database db;  // the library keeps the files open after the test
  db.Statements(3);
  db.Word("WEATHER", {2});
  db.Word("SKY", {0, 1, 2});
  db.statements[2] = "Rain is wet.";
  db.Write();
  test::TestBrain b;
  auto p = std::make_unique<PatternClass>();
  PatternClass* pattern = p.get();
  b.FirstMode().AddPattern(std::move(p));
  auto r = test::MakeResponse(kTaskAskLorewell, "ignored", "the weather?", db.Folder());
  ResponseClass* response = r.get();
  pattern->AddResponse(std::move(r));
  EXPECT_EQ(b.Ask("x"), "Rain is wet.");
  response->ResponseType = kRespTaskList;
  response->OutText = "after";
  response->AddTask(test::MakeTask(kTaskAskLorewell, "", "weather", db.Folder()));
  response->AddTask(test::MakeTask(kTaskAskLorewell, "", "nothing known", db.Folder()));
  EXPECT_EQ(b.Ask("x"), "Rain is wet.    after");
  RandomClass random;
  EXPECT_EQ(LorewellAsk("weather", "/elsewhere/", random), "Rain is wet.");

  // The choice among the statements of "sky" draws from the asking brain's
  // generator: seeded alike, brains answer alike, whatever else asked.
  auto answers = [&](uint64_t seed) {
    test::TestBrain asker;
    asker->Random.Seed(seed);
    ReadScriptLines(*asker, {"For-Mode 0,0", "  Response {},Ask Lorewell,{sky},{" + db.Folder() + "}"});
    std::string all;
    for (int i = 0; i < 20; ++i) all += asker.Ask("x") + "|";
    return all;
  };
  const std::string first = answers(7);
  EXPECT_EQ(LorewellAsk("sky", db.Folder(), random).empty(), false);
  EXPECT_EQ(answers(7), first);
  EXPECT_NE(answers(8), first);
}

}  // namespace
}  // namespace velmor
