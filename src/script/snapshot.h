// Snapshots: a brain with everything it learned plus where its conversation
// stands, in one text file, so that a conversation can stop in one process
// and go on in another exactly where it was (a server that evicts idle
// conversations, a restart).
//
// A script file keeps the model; a snapshot keeps, besides that model, what
// a script leaves out: the current mode, state and procedure, every
// procedure's current and start step, the procedure call stack, hit counts,
// the volition flags, delays and clocks, whether the timer was running, the
// input and output stacks, output still queued, the Last... names, the
// random generator, and facts and collection members byte for byte (a
// script drops the bytes its syntax cannot carry). The format is described
// in snapshot.cc.
#pragma once

#include <string>

namespace velmor {

class BrainClass;

// The first line of every snapshot, followed by the format's version.
inline constexpr const char* kSnapshotMagic = "Velmor-Snapshot";
inline constexpr int kSnapshotVersion = 1;

enum class SnapshotResult {
  Ok,
  File,     // the file could not be read or written
  Format,   // the text is no snapshot (or one of a later version)
  Damaged,  // its script part reads with an error (or says something while read)
};

// The snapshot text of brain.
std::string WriteSnapshotText(BrainClass& brain);
// Writes the snapshot beside path, flushes it to disk, renames it into place
// and flushes the folder, so that a crash leaves either the old file or the
// new one, never a torn one. File when that fails (the old file is intact).
SnapshotResult WriteSnapshotFile(BrainClass& brain, const std::string& path);

// Reads a snapshot text into brain, which must be fresh (as created, not
// yet read into): its model is read from the snapshot's script and its
// conversation state set from the records. Format when the text is no
// snapshot; the whole text is checked before brain is touched, so brain is
// unchanged then. Damaged when the script part reads with a diagnostic or
// a message (passed on to the brain's handlers): restoring is all or
// nothing, and brain, which was read into, is then to be thrown away. The
// timer is not started; WasAwake tells whether it ran.
struct SnapshotRead {
  SnapshotResult Result = SnapshotResult::Format;
  bool WasAwake = false;
};
SnapshotRead ReadSnapshotText(const std::string& text, BrainClass& brain, const std::string& name);
SnapshotRead ReadSnapshotFile(const std::string& path, BrainClass& brain);

}  // namespace velmor
