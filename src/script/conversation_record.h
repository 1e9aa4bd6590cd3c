// Conversation records: the snapshot of a conversation over a shared model
// (model/brain_model.h). Where a whole-brain snapshot (script/snapshot.h)
// carries the brain's whole model, a record carries the identity of the
// model it was made over and only what is the conversation's own: its
// state, and what it changed of the model (patterns it taught itself,
// objects it changed or took out, collections it edited). So a record's
// size follows what the conversation did, not what the brain holds.
//
// Restored over the same model, a record gives back exactly the
// conversation that wrote it. Over another version of the model (the same
// script name, other bytes: the author edited the script), the
// conversation moves over as a reload moves it (script/conversation_move.h),
// and what could not be kept is said. A record of an unrelated brain, of a
// later format, or damaged is refused. The format is described in
// conversation_record.cc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

class BrainClass;

// The format version of conversation records (whole-brain snapshots are
// version 1).
inline constexpr int kConversationRecordVersion = 2;

enum class RecordResult {
  Ok,          // restored exactly
  Moved,       // made over another version of the model; moved over (see Lost)
  Format,      // no snapshot at all
  Version,     // a snapshot of a later format
  Corrupt,     // damaged: cut short, its checksum wrong, records that do not read
  OtherBrain,  // made over an unrelated model
};

// The version a snapshot text declares on its first line: 0 when it is no
// snapshot at all.
int SnapshotVersion(std::string_view text);

// The record text of conversation, which runs over a shared model.
std::string WriteConversationRecord(const BrainClass& conversation);

// Reads a record into fresh, a conversation just begun over a model (no
// clause run, nothing said). Anything but Ok and Moved leaves fresh to be
// thrown away: it may have been changed. Lost holds, for Moved, what could
// not be kept, one text each. WasAwake tells whether the timer ran.
struct RecordRead {
  RecordResult Result = RecordResult::Format;
  bool WasAwake = false;
  std::vector<std::string> Lost;
};
RecordRead ReadConversationRecord(const std::string& text, BrainClass& fresh);

}  // namespace velmor
