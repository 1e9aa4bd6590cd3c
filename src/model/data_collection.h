// DataCollectionClass: a named set of member texts used as a word class by
// fragments, expansion tokens, tasks and the host. Owned by its brain. The
// answers that the "^Member{" and "^MemberSub{" tokens keep for the input
// being answered belong to the conversation (BrainClass::MemberCacheOf).
// Implemented in brain/data_collection.cc: its queries charge the fuel of
// the brain that asks, and expansion and matching both read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model_object.h"
#include "text/name_list.h"

namespace velmor {

class BrainClass;
class RandomClass;

// The largest member file LoadMembers reads.
inline constexpr size_t kMaxMemberFileBytes = size_t{256} << 20;

class DataCollectionClass : public ModelObject {
 public:
  DataCollectionClass();

  std::string CollectionName;
  NameList Members{true};  // sorted when created
  BrainClass* Owner = nullptr;

  // Changes charge the fuel of the call running on Owner, the brain that
  // owns the collection (a collection is only changed by its owner: a
  // conversation over a shared model changes a copy of its own). Queries
  // charge brain, the conversation asking (may be null: nothing is
  // charged), since a shared model's collection has no owning brain.
  void AddMember(const std::string& text);
  // AddMember of each text in order, in one pass over the members.
  void AddMembers(const std::vector<std::string>& texts);
  void RemoveMember(const std::string& text);
  bool MatchesMember(BrainClass* brain, const std::string& text) const;
  bool MatchesMemberSub(BrainClass* brain, const std::string& text) const;
  // The fuel that MatchesMember (sub: MatchesMemberSub) charges for text
  // when the fuel lasts, charging none, and in matched what it answers
  // then; the pattern index charges it for the tests it does not run, and
  // bounds their patterns with the answer.
  uint64_t MatchFuel(const std::string& text, bool sub, bool* matched = nullptr) const;
  std::string FirstMatchingMember(BrainClass* brain, const std::string& text) const;
  std::string FirstMatchingMemberSub(BrainClass* brain, const std::string& text) const;
  std::string MatchingMemberAt(BrainClass* brain, const std::string& text, const std::string& index_text) const;
  std::string MemberList(BrainClass* brain, const std::string& text) const;
  // The member that a "^MemberX{...}" selector picks: "name|index" the
  // member at that 0-based index (an unreadable index reads as 0), "name"
  // a random member; empty for an empty selector or an index out of range.
  std::string MemberAt(const std::string& selector, RandomClass& random) const;

  // Member files: one member per line. A file larger than
  // kMaxMemberFileBytes (or no regular file) is not read.
  void LoadMembers(const std::string& file_name);
  // False when the file could not be written (the old file stays intact).
  bool SaveMembers(BrainClass* brain, const std::string& file_name) const;
  void ClearMembers() { Members.Clear(); }
};

}  // namespace velmor
