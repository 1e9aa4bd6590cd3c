// The Lorewell lookup: loading the database, cleaning and splitting the
// question, and the level count that picks the statement shared by the
// most question words. Words.str is read into memory once; index and
// statement records are read by position when a question needs them.
#include "lookup/lorewell.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/case_fold.h"
#include "platform/files.h"

namespace velmor {
namespace {

int32_t ReadInt32LE(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(FoldByte(c));
  return out;
}

// "A  B C " -> A, B, C: words between blanks, empty ones dropped, repeats
// kept in order.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    if (blank > start) words.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}

// The level lists of one question. Level i (1-based) holds, in order of
// meeting, the statements met under at least i of the question's words;
// from its eleventh meeting on a statement is added to the top level once
// more each time. Membership is kept as a count of meetings per statement
// (an open-addressing table sized for every meeting of the question), which
// answers "is it in level i" without searching the lists.
class LevelLists {
 public:
  explicit LevelLists(size_t meetings) {
    size_t capacity = 16;
    while (capacity < 2 * meetings) capacity *= 2;
    mask_ = capacity - 1;
    keys_.assign(capacity, kEmpty);
    counts_.assign(capacity, 0);
  }

  // At most the number of meetings given at construction.
  void CountRecord(int32_t number) {
    size_t slot = (static_cast<uint32_t>(number) * 0x9E3779B9u) & mask_;
    while (keys_[slot] != kEmpty && keys_[slot] != number) slot = (slot + 1) & mask_;
    keys_[slot] = number;
    const int level = counts_[slot] < kLevels ? ++counts_[slot] : kLevels;
    levels_[static_cast<size_t>(level - 1)].push_back(number);
    top_ = std::max(top_, level);
  }

  // The highest level reached, 0 when nothing was counted.
  int Top() const { return top_; }
  const std::vector<int32_t>& Level(int i) const { return levels_[static_cast<size_t>(i - 1)]; }

 private:
  static constexpr int64_t kEmpty = INT64_MIN;  // no statement number
  std::vector<int64_t> keys_;
  std::vector<uint8_t> counts_;  // meetings, counted up to kLevels
  size_t mask_ = 0;
  std::array<std::vector<int32_t>, kLevels> levels_;
  int top_ = 0;
};

}  // namespace

LorewellClass::LorewellClass() = default;

void LorewellClass::Load() {
  if (LorewellLoaded || LorewellDisabled) return;
  LorewellDisabled = false;
  WordList = NameList();
  word_positions_.clear();
  load_problem_.clear();
  std::string words;
  FileReadError error = FileReadError::kNone;
  std::string failed = DataFolder + "Words.str";
  bool ok = ReadRegularFile(failed, words, kMaxWordsFileBytes, &error);
  if (ok) {
    // A record cut short at the end of the file does not read, and is
    // skipped; a length byte past the record's capacity uses all of it.
    const size_t records = words.size() / kWordRecordSize;
    for (size_t i = 0; i < records; ++i) {
      const char* record = words.data() + i * kWordRecordSize;
      const size_t length = std::min<size_t>(static_cast<unsigned char>(record[0]), kWordCapacity);
      std::string word(record + 1, length);
      word_positions_.emplace(Folded(word), WordList.Count());
      WordList.Add(std::move(word));
    }
    failed = DataFolder + "LWData.str";
    ok = data_file_.Open(failed, &error);
    if (ok) {
      failed = DataFolder + "WordIndex.idx";
      ok = index_file_.Open(failed, &error);
    }
  }
  if (!ok) {
    load_problem_ = failed + ": " + DescribeFileReadError(error, kMaxWordsFileBytes);
    failed_folder_ = DataFolder;
    data_file_.Close();
    index_file_.Close();
    WordList = NameList();
    word_positions_.clear();
    LorewellDisabled = true;
    LorewellLoaded = false;
    return;
  }
  Random.SeedFromClock();
  LorewellLoaded = true;
}

bool LorewellClass::Usable() {
  if (!LorewellLoaded && !LorewellDisabled) Load();
  return LorewellLoaded;
}

std::string LorewellClass::CleanText(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == ' ' || (c >= 'A' && c <= 'Z')) out.push_back(c);
  }
  return out;
}

WindexObj LorewellClass::LookupWord(const std::string& word) {
  WindexObj record;
  if (!Usable()) return record;
  const auto found = word_positions_.find(Folded(CleanText(word)));
  if (found == word_positions_.end()) return record;
  unsigned char raw[kIndexRecordSize];
  if (!index_file_.Read(found->second, raw)) return record;
  record.Count = ReadInt32LE(raw);
  for (int i = 0; i < kIndexSlots; ++i) record.Slots[static_cast<size_t>(i)] = ReadInt32LE(raw + 4 + 4 * i);
  return record;
}

std::string LorewellClass::ReadRecord(int64_t number) {
  if (!Usable()) return std::string();
  unsigned char raw[kStatementRecordSize];
  if (!data_file_.Read(number, raw)) return std::string();
  const size_t length = std::min<size_t>(raw[0], kStatementCapacity);
  return std::string(reinterpret_cast<const char*>(raw + 1), length);
}

std::string LorewellClass::AnswerOneWord(const std::string& word, RandomClass& random) {
  const WindexObj record = LookupWord(word);
  const int n = record.UsedSlots();
  if (n <= 0) return std::string();
  return ReadRecord(record.Slots[static_cast<size_t>(random.Below(n))]);
}

std::string LorewellClass::AnswerQuestion(const std::string& question, RandomClass& random) {
  if (!Usable()) return std::string();
  const std::string cleaned = CleanText(question);
  if (cleaned.empty()) return std::string();
  const std::vector<std::string> words = SplitAtBlanks(cleaned);
  if (words.empty()) return std::string();
  if (words.size() == 1) return AnswerOneWord(words[0], random);
  std::vector<WindexObj> records;
  records.reserve(words.size());
  size_t total = 0;
  for (const std::string& w : words) {
    records.push_back(LookupWord(w));
    total += static_cast<size_t>(records.back().UsedSlots());
  }
  LevelLists levels(total);
  for (const WindexObj& r : records)
    for (int i = 0; i < r.UsedSlots(); ++i) levels.CountRecord(r.Slots[static_cast<size_t>(i)]);
  if (levels.Top() == 0) return std::string();
  const std::vector<int32_t>& best = levels.Level(levels.Top());
  return ReadRecord(best[static_cast<size_t>(random.Below(static_cast<int>(best.size())))]);
}

std::string LorewellClass::Ask(const std::string& question, const std::string& data_folder, std::string* problem) {
  return Ask(question, data_folder, Random, problem);
}

std::string LorewellClass::Ask(const std::string& question, const std::string& data_folder, RandomClass& random,
                               std::string* problem) {
  DataFolder = data_folder;
  std::string answer = AnswerQuestion(question, random);
  if (problem) *problem = LorewellDisabled ? ReportFolder(data_folder) : std::string();
  return answer;
}

// Once disabled, the lookup opens nothing again, so a folder asked for
// later is named together with the one that failed.
std::string LorewellClass::ReportFolder(const std::string& folder) {
  if (reported_.count(folder) || reported_.size() >= kMaxReportedFolders) return std::string();
  reported_.insert(folder);
  auto shown = [](const std::string& f) { return f.empty() ? std::string("the current directory") : "\"" + f + "\""; };
  std::string text = "Could not open the common-sense database in " + shown(folder);
  if (folder == failed_folder_) return text + " (" + load_problem_ + "): Ask Lorewell answers nothing from now on";
  return text + ": the lookup was turned off when the one in " + shown(failed_folder_) + " could not be opened (" +
         load_problem_ + "); it opens only the folder of its first question";
}

std::string LorewellAsk(const std::string& question, const std::string& data_folder, RandomClass& random,
                        std::string* problem) {
  // Created on first use and kept until the library is unloaded, across
  // brains; the lock keeps a volition tick and an export from sharing it.
  static std::mutex lock;
  static LorewellClass lookup;
  std::lock_guard<std::mutex> hold(lock);
  return lookup.Ask(question, data_folder, random, problem);
}

}  // namespace velmor
