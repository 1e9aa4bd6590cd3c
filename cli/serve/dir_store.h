// The store of `--sessions DIR`: a journal with group commit, and one file
// a session.
//
// A Put appends the record to the current journal segment
// (DIR/journal-NNNNNNNN.vlj) and returns once that segment is flushed to
// disk: one committer thread writes and flushes everything queued while
// the previous flush ran, so that many sessions share one flush. Every
// second (and at Close) a checkpoint writes the latest record of every
// session changed since into DIR/ID.vlsession (beside the target, flushed,
// renamed into place, folder flushed) and deletes the journal segments it
// covered. Open replays what segments a stop left (a killed server), so a
// Put that returned is never lost; a torn record at a segment's end was
// never acknowledged and is dropped. A failed batch is cut back off its
// segment; when even that fails, the segment takes nothing more (a new one
// is begun), so that no acknowledged record follows the failed bytes.
//
// A removal is a journal record too (a tombstone), so that a replay never
// brings back a deleted session; the checkpoint that retires a tombstone's
// segment unlinks the session's file and flushes the folder first. Files
// are opened without following links and must be regular files: anything
// else is Unreadable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "session_store.h"

namespace velmor::serve {

class DirStore : public SessionStore {
 public:
  DirStore(std::string dir, StoreLimits limits);
  ~DirStore() override;
  DirStore(const DirStore&) = delete;
  DirStore& operator=(const DirStore&) = delete;

  StoreResult Open() override;
  StoreResult Close() override;
  StoreResult Put(const SessionRecord& record) override;
  StoreResult Get(const std::string& id, SessionRecord& record) override;
  StoreResult Remove(const std::string& id, uint64_t version) override;
  size_t Expire(int64_t now_ms, int64_t ttl_ms, const InUse& in_use) override;
  bool Durable() const override { return true; }
  StoreUsage Usage() override;
  const StoreLimits& Limits() const override { return limits_; }
  std::string Describe() const override { return "kept in " + dir_; }

  // Writes every pending record into its file and retires the journal
  // segments that held them; runs every second and at Close (Unavailable
  // once closed).
  StoreResult Checkpoint();
  // A test seam: runs on the thread of a Put once its record is flushed to
  // the journal, just before Put returns. A test checkpoints and copies the
  // folder there: the copy is what a kill -9 at that moment leaves.
  void OnCommitted(std::function<void(const SessionRecord&)> hook) { committed_hook_ = std::move(hook); }
  // A test seam: a step of the journal for which fault returns true fails
  // as on a full disk ("write": after half a record is written;
  // "truncate": cutting a failed batch back off; "create": a new
  // segment). Set it while no Put or Remove runs.
  void InjectFaults(std::function<bool(const char* step)> fault) { fault_ = std::move(fault); }

  // Largest file the store reads back (a bigger one is Unreadable).
  static constexpr uint64_t kMaxRecordBytes = uint64_t{256} << 20;

 private:
  // What the store knows of one session.
  struct Entry {
    uint64_t Version = 0;
    int64_t WrittenMs = 0;
    uint64_t Bytes = 0;          // the record's size
    std::string Pending;         // the latest record, when newer than the file
    uint64_t PendingSegment = 0; // the journal segment that holds Pending
  };
  // One Put or Remove waiting for the committer: it holds the bytes,
  // which a Put's record hands on to its entry once they are on disk.
  struct Commit {
    std::string Bytes;
    // A Put's record: entered in entries_ by the committer itself, before
    // a checkpoint can seal the segment that holds it.
    const SessionRecord* Record = nullptr;
    // A Remove's id: forgotten by the committer, for the same reason.
    const std::string* Removed = nullptr;
    std::mutex Mutex;  // Done, Ok, Detail
    std::condition_variable Finished;
    bool Done = false;
    bool Ok = false;
    std::string Detail;
  };
  // A session file a checkpoint writes: beside its target as Temp, which
  // FlushFiles clears when the file could not be written and flushed.
  struct FileWrite {
    std::string Id, Bytes, Temp;
    uint64_t Version;
  };

  std::string FileOf(const std::string& id) const;
  std::string SegmentPath(uint64_t seq) const;
  // Writes and flushes the files of writes; problem says what failed.
  void FlushFiles(std::vector<FileWrite>& writes, std::string& problem);
  // Appends c's bytes to the journal and waits until they are on disk;
  // with a record (a Put), the record is then the session's latest; with
  // removed (a Remove's tombstone), the session is gone.
  StoreResult Journal(Commit& c);
  // The committer's answer to c's waiter.
  static void Finish(Commit& c, bool ok, const std::string& detail);
  void CommitLoop();
  // With mutex_ held: a flushed record of segment is the session's latest.
  void Enter(Commit& c, uint64_t segment);
  // With mutex_ held: a flushed tombstone of segment removed the session.
  void Forget(const std::string& id, uint64_t segment);
  bool OpenSegment(uint64_t seq, std::string& problem);
  // With queue_mutex_ held: seals the current segment and opens the next.
  bool NextSegment(std::string& problem);
  void CheckpointLoop();
  StoreResult Replay(const std::string& path);
  // Reads a file's record (any id) for replay and for Get.
  StoreResult ReadFile(const std::string& path, SessionRecord& record, uint64_t& bytes);

  const std::string dir_;
  const StoreLimits limits_;
  int dir_fd_ = -1;

  std::mutex mutex_;  // entries_, bytes_, the counters
  std::unordered_map<std::string, Entry> entries_;
  uint64_t bytes_ = 0;
  uint64_t commits_ = 0, records_ = 0, failures_ = 0;
  // Removed sessions whose files the checkpoint that retires the segment
  // of their tombstone (the second) unlinks before it does.
  std::vector<std::pair<std::string, uint64_t>> removed_;

  // The committer's queue and the current segment.
  std::mutex queue_mutex_;
  std::condition_variable work_ready_;  // the committer, when idle, waits here
  std::condition_variable rotated_;     // a checkpoint waits here for its new segment
  bool committer_idle_ = false;
  std::vector<Commit*> queue_;
  bool closing_ = false;
  int segment_fd_ = -1;
  uint64_t segment_seq_ = 0;
  uint64_t segment_size_ = 0;
  bool rotate_ = false;  // the checkpointer asks for a new segment
  // The segment's end holds bytes of a failed batch that could not be cut
  // off: nothing more goes into it.
  bool segment_broken_ = false;
  std::thread committer_;

  std::mutex files_mutex_;  // renames and unlinks of session files
  std::mutex checkpoint_wait_mutex_;
  std::condition_variable checkpoint_wake_;
  bool checkpoint_stop_ = false;
  int64_t checkpoint_failed_log_ms_ = 0;  // when a failed checkpoint was last logged
  std::vector<uint64_t> sealed_;         // segments written before the current one
  std::thread checkpointer_;
  bool open_ = false;
  std::function<void(const SessionRecord&)> committed_hook_;
  std::function<bool(const char*)> fault_;
  bool Fails(const char* step) const { return fault_ && fault_(step); }
};

}  // namespace velmor::serve
