// NOT YET BUILT: data collections keep their members but answer no query.
#include "match/data_collection.h"

#include "brain/brain.h"

namespace velmor {

// Gives every collection operation, on DataCollectionClass and on BrainClass alike, a body that
// ignores its arguments and changes no state. Queries return fixed answers: membership tests
// false, list and member look-ups an empty string, first-match look-ups "~". For scoring this
// means that the In Collection and In Collection-Sub fragments in Evaluate find no member and so
// give their failing score.
DataCollectionClass::DataCollectionClass() : ModelObject(ObjectKind::Collection) {}
void DataCollectionClass::AddMember(const std::string&) {}
void DataCollectionClass::RemoveMember(const std::string&) {}
bool DataCollectionClass::MatchesMember(const std::string&) const { return false; }
bool DataCollectionClass::MatchesMemberSub(const std::string&) const { return false; }
// The "~" stands apart from the empty string that MemberList and MemberAt return, so a caller has
// to compare with "~", not test for emptiness.
std::string DataCollectionClass::FirstMatchingMember(const std::string&) const { return "~"; }
std::string DataCollectionClass::FirstMatchingMemberSub(const std::string&) const { return "~"; }
std::string DataCollectionClass::MatchingMemberAt(const std::string&, const std::string&) const { return {}; }
std::string DataCollectionClass::MemberList(const std::string&) const { return {}; }
std::string DataCollectionClass::MemberAt(const std::string&, RandomClass&) const { return {}; }
void DataCollectionClass::LoadMembers(const std::string&) {}
bool DataCollectionClass::SaveMembers(const std::string&) const { return false; }

void BrainClass::AddMember(const std::string&, const std::string&) {}
void BrainClass::RemoveMember(const std::string&, const std::string&) {}
bool BrainClass::IsInCollection(const std::string&, const std::string&) const { return false; }
bool BrainClass::IsInCollectionSub(const std::string&, const std::string&) const { return false; }
// The result is null for any name, so a caller must check it before use.
DataCollectionClass* BrainClass::FindOrCreateCollection(const std::string&) { return nullptr; }
void BrainClass::LoadCollection(const std::string&, const std::string&) {}
void BrainClass::SaveCollection(const std::string&, const std::string&) {}
void BrainClass::ClearCollection(const std::string&) {}
void BrainClass::SetCollectionUnsorted(const std::string&) {}
void BrainClass::ParseCollection(const std::string&, const std::string&, const std::string&) {}
void BrainClass::MergeCollection(const std::string&, const std::string&) {}
void BrainClass::WordsToCollection(const std::string&, const std::string&) {}

}  // namespace velmor
