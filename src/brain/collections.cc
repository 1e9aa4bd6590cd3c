// The brain's operations on collections named by their collection names:
// single members, membership tests, and whole-collection loads, saves and
// fills. Names are looked up in Collections without regard to case; the
// operations that find or create their collection register new ones
// through AddCollection, and the brain owns them in Owned.Collections. An
// operation that changes a collection changes the conversation's own
// version of it (a shared model's is copied first: BrainClass::Own).
#include <memory>
#include <vector>

#include "engine/engine_call.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

// The member texts of a collection as they stand now. Operations that read
// one collection while adding to another iterate over this copy, so that
// the source may be the target itself: its list then grows (or, sorted,
// reorders) under the loop without being read while it changes.
std::vector<std::string> SnapshotMembers(const DataCollectionClass& collection) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(collection.Members.Count()));
  for (const auto& e : collection.Members.Entries()) texts.push_back(e.Text);
  return texts;
}

}  // namespace

// An empty name names no collection (AddCollection refuses it), so nothing
// is created and the caller does nothing.
DataCollectionClass* BrainClass::FindOrCreateCollection(const std::string& name) {
  if (DataCollectionClass* found = FindCollection(name)) return Own(found);
  if (name.empty()) return nullptr;
  auto created = std::make_unique<DataCollectionClass>();
  DataCollectionClass* raw = created.get();
  AddCollection(name, std::move(created));
  return raw;
}

void BrainClass::AddMember(const std::string& collection, const std::string& member) {
  if (DataCollectionClass* c = FindOrCreateCollection(collection)) c->AddMember(member);
}

void BrainClass::RemoveMember(const std::string& collection, const std::string& member) {
  if (DataCollectionClass* c = Own(FindCollection(collection))) c->RemoveMember(member);
}

bool BrainClass::IsInCollection(const std::string& collection, const std::string& text) {
  const DataCollectionClass* c = FindCollection(collection);
  return c && c->MatchesMember(this, text);
}

bool BrainClass::IsInCollectionSub(const std::string& collection, const std::string& text) {
  const DataCollectionClass* c = FindCollection(collection);
  return c && c->MatchesMemberSub(this, text);
}

// A file that cannot be read leaves the members as they were; nothing is
// reported.
void BrainClass::LoadCollection(const std::string& collection, const std::string& file_name) {
  if (DataCollectionClass* c = FindOrCreateCollection(collection)) c->LoadMembers(file_name);
}

// A failed write is not reported, and it leaves any existing file intact.
void BrainClass::SaveCollection(const std::string& collection, const std::string& file_name) {
  if (DataCollectionClass* c = FindCollection(collection)) c->SaveMembers(this, file_name);
}

// The caches are left alone: they stay valid for the current input.
void BrainClass::ClearCollection(const std::string& collection) {
  if (DataCollectionClass* c = Own(FindCollection(collection))) c->ClearMembers();
}

void BrainClass::SetCollectionUnsorted(const std::string& collection) {
  if (DataCollectionClass* c = Own(FindCollection(collection))) c->Members.SetSorted(false);
}

void BrainClass::ParseCollection(const std::string& source, const std::string& target, const std::string& text) {
  DataCollectionClass* from = FindCollection(source);
  if (!from) return;
  DataCollectionClass* to = FindOrCreateCollection(target);
  if (!to) return;
  const std::string upper_text = AsciiUpper(text);
  int position = 0;
  for (const std::string& member : SnapshotMembers(*from)) {
    if (!ChargeFuel(kFuelPerMember + member.size() + upper_text.size())) break;
    const std::string word = Trim(AsciiUpper(member));
    if (!word.empty() && ContainsPreparedWord(word, upper_text, position)) to->AddMember(member);
  }
}

void BrainClass::MergeCollection(const std::string& source, const std::string& target) {
  DataCollectionClass* from = FindCollection(source);
  if (!from) return;
  DataCollectionClass* to = FindOrCreateCollection(target);
  if (!to) return;
  // The plain add: untrimmed; a sorted target drops what it holds already.
  std::vector<std::string> members = SnapshotMembers(*from);
  uint64_t bytes = 0;
  for (const std::string& m : members) bytes += m.size();
  // A sorted target sorts the source's members first.
  uint64_t log = 1;
  while ((uint64_t{1} << log) < members.size()) ++log;
  const uint64_t sorting = to->Members.Sorted() ? kFuelPerMember / 16 * members.size() * log : 0;
  ChargeFuel(bytes + sorting + kFuelPerMember * (members.size() + static_cast<uint64_t>(to->Members.Count())));
  to->Members.AddAll(std::move(members));
}

void BrainClass::WordsToCollection(const std::string& text, const std::string& collection) {
  // Each word is added (and looked up) on its own: a member visit a word.
  uint64_t words = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = AsciiUpperChar(text[i]);
    const bool letter = c >= 'A' && c <= 'Z';
    const char p = i > 0 ? AsciiUpperChar(text[i - 1]) : ' ';
    if (letter && !(p >= 'A' && p <= 'Z')) ++words;
  }
  ChargeFuel(text.size() + kFuelPerMember * words);
  if (DataCollectionClass* c = FindOrCreateCollection(collection)) SplitWords(text, c->Members);
}

}  // namespace velmor
