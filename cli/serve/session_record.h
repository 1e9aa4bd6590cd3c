// A session record written out as bytes, and read back with every check:
// the framing that session_store.h describes, with its XXH3-64 checksum.
#pragma once

#include <string>
#include <string_view>

#include "session_store.h"

namespace velmor::serve {

inline constexpr std::string_view kRecordMagic = "Velmor-Session-Record 1\n";

// The record's bytes.
std::string EncodeRecord(const SessionRecord& record);

// Reads a record from the start of bytes. On success returns Ok and sets
// used to the record's length (a journal holds records one after another).
// A record that is cut short is Unreadable with Detail "cut short" (the
// torn tail of a journal); any other fault is Unreadable with its reason.
StoreResult DecodeRecord(std::string_view bytes, SessionRecord& record, size_t& used);

// The checksum used in records, as 16 hex digits.
std::string RecordChecksum(std::string_view bytes);

}  // namespace velmor::serve
