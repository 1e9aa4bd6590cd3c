// The Lorewell common-sense lookup: answers a question with a statement
// from a word-indexed database of three files (Words.str, LWData.str,
// WordIndex.idx) in a data folder. Its state belongs to the library, not to
// a brain: it is opened on first use and kept until the library is unloaded.
//
// LorewellClass holds one such state; tests make their own. The library's
// one instance sits behind LorewellAsk, which serialises callers with a
// mutex. A LorewellClass itself is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lookup/record_file.h"
#include "platform/random.h"
#include "text/name_list.h"

namespace velmor {

// Record sizes of the three files, and what a record can hold.
inline constexpr size_t kWordRecordSize = 31;
inline constexpr size_t kWordCapacity = 30;
inline constexpr size_t kStatementRecordSize = 256;
inline constexpr size_t kStatementCapacity = 255;
inline constexpr int kIndexSlots = 1000;
inline constexpr size_t kIndexRecordSize = 4 + 4 * kIndexSlots;
// Words.str is read whole into memory: a larger one (two million words) is
// taken for no database, as a missing one is.
inline constexpr size_t kMaxWordsFileBytes = size_t{64} << 20;
// Levels of agreement counted between question words and statements; a
// statement met more often than this keeps being added to the top level.
inline constexpr int kLevels = 10;

// One WordIndex.idx record: how many statements contain a word, and their
// numbers in the first Count slots.
struct WindexObj {
  int32_t Count = 0;
  std::array<int32_t, kIndexSlots> Slots{};
  // Count limited to 0 .. kIndexSlots: a record claiming more than its
  // slots uses all of them, a negative count none.
  int UsedSlots() const { return Count < 0 ? 0 : (Count > kIndexSlots ? kIndexSlots : Count); }
};

class LorewellClass {
 public:
  LorewellClass();
  LorewellClass(const LorewellClass&) = delete;
  LorewellClass& operator=(const LorewellClass&) = delete;

  std::string DataFolder;         // prefix of the three file names, used as is
  bool LorewellLoaded = false;    // the three files are open
  bool LorewellDisabled = false;  // opening failed once: stays so for good
  NameList WordList;              // entry i is word number i of Words.str
  RandomClass Random;             // seeded from the clock when the files open

  // Sets DataFolder and answers question: a statement sharing the most
  // words with it, or the empty text. The choice among equals draws from
  // random (the asking brain's generator, so that a brain seeded alike
  // answers alike), or from Random. When the database could not be opened
  // and this folder was not yet reported, problem (when given) receives a
  // message naming it; otherwise it is left empty.
  std::string Ask(const std::string& question, const std::string& data_folder, std::string* problem = nullptr);
  std::string Ask(const std::string& question, const std::string& data_folder, RandomClass& random,
                  std::string* problem = nullptr);
  // Opens the database from DataFolder unless it is loaded or disabled.
  void Load();
  // Why the database could not be opened ("lorewell/Words.str: No such
  // file or directory"), empty while it is not disabled.
  const std::string& LoadProblem() const { return load_problem_; }
  // CleanText(" Don't 42 go! ") -> "DONT  GO": upper-cased, trimmed, then
  // only blanks and A to Z kept (so blanks may remain at either end).
  static std::string CleanText(std::string_view text);
  // The index record of word; count 0 when the word is unknown.
  WindexObj LookupWord(const std::string& word);
  // Statement number's text; empty when there is no such record.
  std::string ReadRecord(int64_t number);
  // A statement of word's record picked at random, or the empty text.
  std::string AnswerOneWord(const std::string& word, RandomClass& random);

 private:
  bool Usable();
  std::string AnswerQuestion(const std::string& question, RandomClass& random);
  std::string ReportFolder(const std::string& folder);

  RecordFile data_file_{kStatementRecordSize};  // LWData.str
  RecordFile index_file_{kIndexRecordSize};     // WordIndex.idx
  // Folded word -> its first position in WordList, so that a look-up finds
  // what a linear case-insensitive search of WordList finds.
  std::unordered_map<std::string, int> word_positions_;
  std::string load_problem_;
  std::string failed_folder_;  // the folder whose database could not be opened
  // Folders already named in a problem: each is reported once, and at most
  // kMaxReportedFolders of them (folders that come from facts could
  // otherwise fill a log).
  std::unordered_set<std::string> reported_;
};

inline constexpr size_t kMaxReportedFolders = 100;

// The library's lookup: sets the data folder (which only the first,
// loading call uses) and answers question, its choice drawn from random;
// problem as for Ask, once per folder for the library. Safe from any
// thread.
std::string LorewellAsk(const std::string& question, const std::string& data_folder, RandomClass& random,
                        std::string* problem = nullptr);

}  // namespace velmor
