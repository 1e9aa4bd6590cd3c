// Data collections: adding and removing members, the membership queries of
// fragments and expansion tokens, and member files. A sorted collection
// keeps its members in the platform's case-insensitive order and refuses
// duplicates; an unsorted one keeps the order of adding.
#include "model/data_collection.h"

#include <algorithm>
#include <vector>

#include "engine/engine_call.h"
#include "model/brain.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/random.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

// The member as ContainsWord tests it (trimmed, ASCII upper-cased), built in
// a buffer the caller reuses so that a query over many members does not
// allocate for each.
std::string_view PrepareWord(std::string_view member, std::string& buffer) {
  const std::string_view t = TrimView(member);
  buffer.assign(t);
  for (char& c : buffer) c = AsciiUpperChar(c);
  return buffer;
}

// An index text: trimmed, an optional sign and decimal digits within 32
// bits. False for anything else.
bool ReadIndex(std::string_view text, int& index) {
  const std::string_view t = TrimView(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  if (i >= t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  index = static_cast<int>(v);
  return true;
}

// The lines of a member file: CR, LF or CR LF end a line, the last line
// needs no end, a NUL ends the text.
std::vector<std::string> SplitMemberLines(const std::string& contents) {
  std::vector<std::string> lines;
  const size_t nul = contents.find('\0');
  const size_t n = nul == std::string::npos ? contents.size() : nul;
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && contents[j] != '\r' && contents[j] != '\n') ++j;
    lines.emplace_back(contents, i, j - i);
    if (j >= n) break;
    i = (contents[j] == '\r' && j + 1 < n && contents[j + 1] == '\n') ? j + 2 : j + 1;
  }
  return lines;
}

// Charges the fuel of the call running on the collection's brain; false
// once it is spent (a query then ends as if nothing more matched).
bool Charge(BrainClass* brain, uint64_t units) { return !brain || brain->ChargeFuel(units); }

// The index of the first member, in list order, that occurs in text as a
// whole word; -1 when none does or text is empty.
int FirstWordMatch(BrainClass* brain, const NameList& members, const std::string& text) {
  if (text.empty()) return -1;
  const std::string upper_text = AsciiUpper(text);
  std::string word;
  int position = 0;
  for (int i = 0; i < members.Count(); ++i) {
    if (!Charge(brain, kFuelPerMember + members[i].size() + upper_text.size())) return -1;
    const std::string_view w = PrepareWord(members[i], word);
    if (!w.empty() && ContainsPreparedWord(w, upper_text, position)) return i;
  }
  return -1;
}

}  // namespace

DataCollectionClass::DataCollectionClass() : ModelObject(ObjectKind::Collection) {}

void DataCollectionClass::AddMember(const std::string& text) {
  if (text.empty()) return;
  Charge(Owner, kFuelPerMember + text.size());
  std::string member = Trim(text);
  if (!Members.Contains(member)) Members.Add(std::move(member));
}

void DataCollectionClass::AddMembers(const std::vector<std::string>& texts) {
  if (!Members.Sorted()) {
    for (const auto& t : texts) AddMember(t);
    return;
  }
  std::vector<std::string> trimmed;
  trimmed.reserve(texts.size());
  for (const auto& t : texts)
    if (!t.empty()) trimmed.push_back(Trim(t));
  Members.AddAll(std::move(trimmed));
}

void DataCollectionClass::RemoveMember(const std::string& text) {
  if (text.empty()) return;
  // A removal moves the members after it, and an unsorted list's look-up
  // index with them.
  Charge(Owner, kFuelPerMember * (1 + static_cast<uint64_t>(Members.Count())) + text.size());
  const int i = Members.IndexOf(TrimView(text));
  if (i >= 0) Members.Delete(i);
}

bool DataCollectionClass::MatchesMember(BrainClass* brain, const std::string& text) const {
  return FirstWordMatch(brain, Members, text) >= 0;
}

bool DataCollectionClass::MatchesMemberSub(BrainClass* brain, const std::string& text) const {
  if (text.empty()) return false;
  for (const auto& e : Members.Entries()) {
    if (!Charge(brain, kFuelPerMember + text.size())) return false;
    if (FindNoCase(e.Text, text) > 0) return true;
  }
  return false;
}

// Mirrors the charges of FirstWordMatch and MatchesMemberSub, member by
// member, up to the member that matches.
uint64_t DataCollectionClass::MatchFuel(const std::string& text, bool sub, bool* matched) const {
  bool found = false;
  uint64_t units = 0;
  if (text.empty()) {
  } else if (sub) {
    for (const auto& e : Members.Entries()) {
      units += kFuelPerMember + text.size();
      if (FindNoCase(e.Text, text) > 0) {
        found = true;
        break;
      }
    }
  } else {
    const std::string upper_text = AsciiUpper(text);
    std::string word;
    int position = 0;
    for (int i = 0; i < Members.Count(); ++i) {
      units += kFuelPerMember + Members[i].size() + upper_text.size();
      const std::string_view w = PrepareWord(Members[i], word);
      if (!w.empty() && ContainsPreparedWord(w, upper_text, position)) {
        found = true;
        break;
      }
    }
  }
  if (matched) *matched = found;
  return units;
}

std::string DataCollectionClass::FirstMatchingMember(BrainClass* brain, const std::string& text) const {
  const int i = FirstWordMatch(brain, Members, text);
  return i < 0 ? "~" : Members[i];
}

std::string DataCollectionClass::FirstMatchingMemberSub(BrainClass* brain, const std::string& text) const {
  if (text.empty()) return "~";
  for (const auto& e : Members.Entries()) {
    if (!Charge(brain, kFuelPerMember + text.size())) return "~";
    if (FindNoCase(e.Text, text) > 0) return e.Text;
  }
  return "~";
}

std::string DataCollectionClass::MatchingMemberAt(BrainClass* brain, const std::string& text, const std::string& index_text) const {
  if (text.empty()) return std::string();
  // Only membership in the words counts, so a sorted scratch list serves.
  NameList words(true);
  SplitWords(text, words);
  int index = -1;
  if (!ReadIndex(index_text, index) || index < 0) return std::string();
  int hits = 0;
  Charge(brain, text.size() + kFuelPerMember * static_cast<uint64_t>(Members.Count()));
  for (const auto& e : Members.Entries()) {
    if (!words.Contains(e.Text)) continue;
    if (hits == index) return e.Text;
    ++hits;
  }
  return std::string();
}

std::string DataCollectionClass::MemberList(BrainClass* brain, const std::string& text) const {
  std::string out;
  if (text.empty()) return out;
  bool first = true;
  for (const auto& e : Members.Entries()) {
    Charge(brain, kFuelPerMember + e.Text.size());
    if (!first) out += ", ";
    first = false;
    out += e.Text;
  }
  return out;
}

std::string DataCollectionClass::MemberAt(const std::string& selector, RandomClass& random) const {
  if (selector.empty() || Members.Empty()) return std::string();
  int index = 0;
  const size_t bar = selector.find('|');
  if (bar != std::string::npos) {
    if (!ReadIndex(std::string_view(selector).substr(bar + 1), index)) index = 0;
  } else {
    index = random.Below(Members.Count());
  }
  if (index < 0 || index >= Members.Count()) return std::string();
  return Members[index];
}

void DataCollectionClass::LoadMembers(const std::string& file_name) {
  // Only a regular file is a member file: a pipe would block the engine on
  // opening and a device such as /dev/zero would never end.
  std::string contents;
  if (!ReadRegularFile(file_name, contents, kMaxMemberFileBytes)) return;  // the members stay as they were
  Charge(Owner, kFuelPerFile + contents.size());
  std::vector<std::string> lines = SplitMemberLines(contents);
  Charge(Owner, kFuelPerMember * lines.size());  // each line sorted, hashed or compared
  if (Members.Sorted()) {
    // Sorting first and adding in order keeps a large file from costing an
    // insertion into the middle of the list for every line. The stable sort
    // keeps the first of equal lines first, which is the one kept.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    lines.erase(std::unique(lines.begin(), lines.end(),
                            [](const std::string& a, const std::string& b) { return EqualNoCase(a, b); }),
                lines.end());
  }
  Members.Clear();
  for (std::string& line : lines) Members.Add(std::move(line));
}

// A member holding a NUL byte (script lines may carry one) is written up to
// it, as the texts handed to hosts are: a NUL in the file would end the text
// when it is read back, and every member after it would be lost.
bool DataCollectionClass::SaveMembers(BrainClass* brain, const std::string& file_name) const {
  std::string contents;
  for (const auto& e : Members.Entries()) {
    contents.append(e.Text, 0, e.Text.find('\0'));
    contents += "\r\n";
  }
  Charge(brain, kFuelPerSave + contents.size() + kFuelPerMember * static_cast<uint64_t>(Members.Count()));
  return WriteFileReplacing(file_name, contents);
}

}  // namespace velmor
