// The folder store: journal, group commit, checkpoints and replay (the
// design is described in dir_store.h).
#include "dir_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

#include "session_id.h"
#include "session_record.h"
#include "store_rules.h"

namespace velmor::serve {
namespace {

constexpr const char* kSessionSuffix = ".vlsession";
constexpr const char* kLegacySuffix = ".vlsnap";
constexpr const char* kSegmentPrefix = "journal-";
constexpr const char* kSegmentSuffix = ".vlj";
// Beside a session file while it is written: ".ID.vlsession.tmp".
constexpr const char* kTempSuffix = ".tmp";
// A removal in the journal: a record of this brain with no state.
constexpr const char* kTombstoneBrain = "-";
// A segment larger than this is sealed at once rather than at the next
// checkpoint, so that a replay after a kill stays short.
constexpr uint64_t kSegmentLimit = uint64_t{64} << 20;
constexpr auto kCheckpointEvery = std::chrono::milliseconds(1000);
// Threads that flush a checkpoint's files at once (one for a few files).
constexpr size_t kFlushThreads = 8;

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The segment number of a journal file name, or 0.
uint64_t SegmentNumber(const std::string& name) {
  if (name.rfind(kSegmentPrefix, 0) != 0 || !EndsWith(name, kSegmentSuffix)) return 0;
  const std::string digits =
      name.substr(std::strlen(kSegmentPrefix), name.size() - std::strlen(kSegmentPrefix) - std::strlen(kSegmentSuffix));
  if (digits.empty() || digits.size() > 18) return 0;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

bool IsTombstone(const SessionRecord& r) { return r.Brain == kTombstoneBrain && r.State.empty(); }

}  // namespace

DirStore::DirStore(std::string dir, StoreLimits limits) : dir_(std::move(dir)), limits_(limits) {}

DirStore::~DirStore() {
  if (open_) Close();
}

std::string DirStore::FileOf(const std::string& id) const { return dir_ + "/" + id + kSessionSuffix; }

std::string DirStore::SegmentPath(uint64_t seq) const {
  char name[64];
  std::snprintf(name, sizeof name, "%s%08llu%s", kSegmentPrefix, static_cast<unsigned long long>(seq),
                kSegmentSuffix);
  return dir_ + "/" + name;
}

StoreResult DirStore::ReadFile(const std::string& path, SessionRecord& record, uint64_t& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {StoreStatus::NotFound, ""};
    if (errno == ELOOP) return {StoreStatus::Unreadable, "a link, not a file"};
    if (errno == EIO || errno == ENOMEM || errno == EMFILE || errno == ENFILE)
      return {StoreStatus::Unavailable, Errno("open")};
    return {StoreStatus::Unreadable, Errno("open")};
  }
  struct stat st{};
  StoreResult result;
  std::string data;
  if (::fstat(fd, &st) != 0) {
    result = {StoreStatus::Unavailable, Errno("stat")};
  } else if (!S_ISREG(st.st_mode)) {
    result = {StoreStatus::Unreadable, "not a regular file (a folder, pipe or device)"};
  } else if (static_cast<uint64_t>(st.st_size) > kMaxRecordBytes) {
    result = {StoreStatus::Unreadable, "larger than a record can be"};
  } else {
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != data.size()) result = {StoreStatus::Unavailable, Errno("read")};
  }
  ::close(fd);
  if (!result.ok()) return result;
  size_t used = 0;
  result = DecodeRecord(data, record, used);
  if (result.ok() && used != data.size()) result = {StoreStatus::Unreadable, "bytes after the record"};
  bytes = data.size();
  return result;
}

StoreResult DirStore::Open() {
  dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return {StoreStatus::Unavailable, Errno(("cannot open " + dir_).c_str())};
  std::vector<std::string> sessions;
  std::vector<uint64_t> segments;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return {StoreStatus::Unavailable, Errno(("cannot list " + dir_).c_str())};
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Leftovers of a killed writer: ours, the engine's own save files,
    // and those of servers before the journal.
    if ((name[0] == '.' && EndsWith(name, std::string(kSessionSuffix) + kTempSuffix)) ||
        name.rfind(".velmor-save-", 0) == 0 || name.find(".vlsnap.velmor-tmp-") != std::string::npos) {
      ::unlinkat(dir_fd_, name.c_str(), 0);
    } else if (EndsWith(name, kSessionSuffix) &&
               LooksLikeSessionId(name.substr(0, name.size() - std::strlen(kSessionSuffix)))) {
      sessions.push_back(name.substr(0, name.size() - std::strlen(kSessionSuffix)));
    } else if (const uint64_t seq = SegmentNumber(name)) {
      segments.push_back(seq);
    }
  }
  ::closedir(d);
  for (const std::string& id : sessions) {
    SessionRecord r;
    uint64_t bytes = 0;
    if (!ReadFile(FileOf(id), r, bytes).ok() || r.Id != id) continue;  // refused when asked for
    Entry& e = entries_[id];
    e.Version = r.Version;
    e.WrittenMs = r.WrittenMs;
    e.Bytes = bytes;
    bytes_ += bytes;
  }
  std::sort(segments.begin(), segments.end());
  for (uint64_t seq : segments) {
    StoreResult r = Replay(SegmentPath(seq));
    if (!r.ok()) return r;
  }
  sealed_ = segments;
  segment_seq_ = segments.empty() ? 1 : segments.back() + 1;
  std::string problem;
  if (!OpenSegment(segment_seq_, problem)) return {StoreStatus::Unavailable, problem};
  open_ = true;
  committer_ = std::thread([this] { CommitLoop(); });
  // What the replay brought back goes into the files now, and the old
  // segments with it.
  if (!segments.empty()) {
    StoreResult c = Checkpoint();
    if (!c.ok()) std::cerr << "velmor serve: the journal in " << dir_ << " is kept for now: " << c.Detail << "\n";
  }
  checkpointer_ = std::thread([this] { CheckpointLoop(); });
  return {};
}

StoreResult DirStore::Replay(const std::string& path) {
  SessionRecord unused;
  std::string data;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {StoreStatus::Unavailable, Errno(("cannot read " + path).c_str())};
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return {StoreStatus::Unavailable, Errno(("cannot read " + path).c_str())};
      }
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  }
  size_t pos = 0, applied = 0;
  while (pos < data.size()) {
    SessionRecord r;
    size_t used = 0;
    StoreResult d = DecodeRecord(std::string_view(data).substr(pos), r, used);
    if (!d.ok()) {
      // A record cut short at the very end was being written when the
      // server stopped: it was never acknowledged. Anything else is damage.
      if (d.Detail != "cut short")
        std::cerr << "velmor serve: " << path << ": the journal is damaged after " << applied
                  << " records (" << d.Detail << "); the " << data.size() - pos << " bytes after are left out\n";
      break;
    }
    std::string bytes = data.substr(pos, used);
    pos += used;
    ++applied;
    auto it = entries_.find(r.Id);
    if (IsTombstone(r)) {
      if (it != entries_.end()) {
        bytes_ -= it->second.Bytes;
        entries_.erase(it);
      }
      ::unlink(FileOf(r.Id).c_str());
      continue;
    }
    if (it != entries_.end() && it->second.Version >= r.Version) continue;  // the file is as new
    Entry& e = entries_[r.Id];
    bytes_ -= e.Bytes;
    e.Version = r.Version;
    e.WrittenMs = r.WrittenMs;
    e.Bytes = bytes.size();
    e.Pending = std::move(bytes);
    e.PendingSegment = 0;  // covered by every checkpoint from now on
    bytes_ += e.Bytes;
  }
  return {};
}

bool DirStore::OpenSegment(uint64_t seq, std::string& problem) {
  const std::string path = SegmentPath(seq);
  const bool refused = Fails("create");
  if (refused) errno = ENOSPC;
  const int fd = refused ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem = Errno(("cannot create " + path).c_str());
    return false;
  }
  // The segment's name must be on disk before any record in it counts.
  if (::fsync(dir_fd_) != 0) {
    problem = Errno(("cannot flush " + dir_).c_str());
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  if (segment_fd_ >= 0) ::close(segment_fd_);
  segment_fd_ = fd;
  segment_size_ = 0;
  return true;
}

StoreResult DirStore::Journal(Commit& c) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (closing_ || !open_) return {StoreStatus::Unavailable, "the store is closed"};
    queue_.push_back(&c);
    wake = committer_idle_;
    committer_idle_ = false;
  }
  // Only an idle committer needs the wake-up: a busy one takes the whole
  // queue when its flush ends.
  if (wake) work_ready_.notify_one();
  std::unique_lock<std::mutex> lock(c.Mutex);
  c.Finished.wait(lock, [&] { return c.Done; });
  if (!c.Ok) {
    std::lock_guard<std::mutex> counters(mutex_);
    ++failures_;
    return {StoreStatus::Unavailable, c.Detail};
  }
  return {};
}

void DirStore::Finish(Commit& c, bool ok, const std::string& detail) {
  // Under the waiter's own lock, so that it cannot return and free its
  // Commit before the notification is done.
  std::lock_guard<std::mutex> done(c.Mutex);
  c.Ok = ok;
  if (!ok) c.Detail = detail;
  c.Done = true;
  c.Finished.notify_one();
}

bool DirStore::NextSegment(std::string& problem) {
  if (!OpenSegment(segment_seq_ + 1, problem)) return false;
  sealed_.push_back(segment_seq_);
  ++segment_seq_;
  segment_broken_ = false;
  return true;
}

void DirStore::CommitLoop() {
  std::vector<Commit*> batch;
  std::vector<iovec> iov;
  std::unique_lock<std::mutex> lock(queue_mutex_);
  for (;;) {
    if (queue_.empty() && !closing_ && !rotate_) {
      committer_idle_ = true;
      work_ready_.wait(lock, [&] { return !queue_.empty() || closing_ || rotate_; });
      committer_idle_ = false;
    }
    if (rotate_) {
      std::string problem;
      // A segment that cannot be made leaves the current one in use: the
      // next checkpoint simply covers less.
      if (segment_size_ > 0 || segment_broken_) (void)NextSegment(problem);
      rotate_ = false;
      rotated_.notify_all();
    }
    if (queue_.empty()) {
      if (closing_) break;
      continue;
    }
    batch.swap(queue_);
    queue_.clear();
    // A segment whose end holds a failed batch's bytes takes nothing more:
    // the replay would read what follows them as damage. Its records stay
    // good; new ones go into a new segment, and while none can be made
    // they are refused.
    std::string broken;
    if (segment_broken_ && !NextSegment(broken)) {
      for (Commit* c : batch)
        Finish(*c, false, "the journal ends in a failed write and no new segment can be made: " + broken);
      batch.clear();
      continue;
    }
    const int fd = segment_fd_;
    const uint64_t seq = segment_seq_;
    const uint64_t start = segment_size_;
    lock.unlock();

    uint64_t total = 0;
    bool ok = true;
    std::string detail;
    if (Fails("write")) {  // half a record, then a full disk
      (void)WriteAll(fd, batch[0]->Bytes.data(), batch[0]->Bytes.size() / 2);
      errno = ENOSPC;
      ok = false;
      detail = Errno("cannot write the journal");
    }
    // At most IOV_MAX buffers a call; a batch is written in as many calls.
    for (size_t i = 0; i < batch.size() && ok;) {
      iov.clear();
      for (; i < batch.size() && iov.size() < 512; ++i)
        iov.push_back({batch[i]->Bytes.data(), batch[i]->Bytes.size()});
      size_t at = 0;
      while (at < iov.size()) {
        const ssize_t n = ::writev(fd, iov.data() + at, static_cast<int>(std::min<size_t>(iov.size() - at, 512)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          if (n == 0) errno = ENOSPC;
          ok = false;
          detail = Errno("cannot write the journal");
          break;
        }
        total += static_cast<uint64_t>(n);
        size_t left = static_cast<size_t>(n);
        while (at < iov.size() && left >= iov[at].iov_len) left -= iov[at++].iov_len;
        if (left > 0) {
          iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + left;
          iov[at].iov_len -= left;
        }
      }
    }
    if (ok && ::fdatasync(fd) != 0) {
      ok = false;
      detail = Errno("cannot flush the journal");
    }
    bool cut = true;
    if (!ok) {
      // Nothing of the batch may count: cut the segment back to where it was.
      cut = !Fails("truncate") && ::ftruncate(fd, static_cast<off_t>(start)) == 0 && ::fdatasync(fd) == 0;
      total = 0;
    }
    {
      // Entered here, not by the Puts and Removes once they wake: the next
      // checkpoint may seal this segment as soon as the queue lock is
      // free, and it must find these records to write them (and the
      // removals, to unlink their files) before deleting the segment.
      std::lock_guard<std::mutex> entries(mutex_);
      ++commits_;
      if (ok) {
        records_ += batch.size();
        for (Commit* c : batch) {
          if (c->Record) Enter(*c, seq);
          if (c->Removed) Forget(*c->Removed, seq);
        }
      }
    }

    lock.lock();
    segment_size_ = start + total;
    if (!cut) segment_broken_ = true;
    const bool sealing_due = segment_size_ > kSegmentLimit;
    // Each waiter is woken alone (one notification for all woke every
    // waiting Put on every flush), once the segment's size counts its
    // records, and without the queue lock, which the woken ones' next
    // Puts want.
    lock.unlock();
    for (Commit* c : batch) Finish(*c, ok, detail);
    batch.clear();
    if (sealing_due) checkpoint_wake_.notify_all();
    lock.lock();
  }
}

StoreResult DirStore::Put(const SessionRecord& record) {
  Commit c;
  c.Bytes = EncodeRecord(record);
  c.Record = &record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(record.Id);
    if (StoreResult v = CheckVersion(it == entries_.end() ? 0 : it->second.Version, record.Version); !v.ok())
      return v;
    if (it == entries_.end())
      if (StoreResult room = CheckRoom(limits_, entries_.size(), bytes_, c.Bytes.size()); !room.ok()) return room;
  }
  if (StoreResult j = Journal(c); !j.ok()) return j;
  if (committed_hook_) committed_hook_(record);
  return {};
}

void DirStore::Forget(const std::string& id, uint64_t segment) {
  auto it = entries_.find(id);
  if (it != entries_.end()) {
    bytes_ -= it->second.Bytes;
    entries_.erase(it);
  }
  removed_.emplace_back(id, segment);
}

void DirStore::Enter(Commit& c, uint64_t segment) {
  Entry& e = entries_[c.Record->Id];
  bytes_ = bytes_ - e.Bytes + c.Bytes.size();
  e.Version = c.Record->Version;
  e.WrittenMs = c.Record->WrittenMs;
  e.Bytes = c.Bytes.size();
  e.Pending = std::move(c.Bytes);  // the Put has no more use for them
  e.PendingSegment = segment;
}

StoreResult DirStore::Get(const std::string& id, SessionRecord& record) {
  if (!LooksLikeSessionId(id)) return {StoreStatus::NotFound, ""};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && !it->second.Pending.empty()) {
      size_t used = 0;
      return DecodeRecord(it->second.Pending, record, used);
    }
  }
  uint64_t bytes = 0;
  SessionRecord r;
  StoreResult result = ReadFile(FileOf(id), r, bytes);
  if (result.Status == StoreStatus::NotFound) {
    struct stat st{};
    if (::lstat((dir_ + "/" + id + kLegacySuffix).c_str(), &st) == 0)
      return {StoreStatus::Unreadable,
              "a snapshot of an earlier server, with no id or brain identity to check (" + id.substr(0, 8) +
                  "...." + std::string(kLegacySuffix + 1) + ")"};
    return result;
  }
  if (!result.ok()) return result;
  if (r.Id != id) return {StoreStatus::Unreadable, "the file holds the record of another session"};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = entries_.try_emplace(id);
    if (added) {  // put there by hand since the start
      it->second.Version = r.Version;
      it->second.WrittenMs = r.WrittenMs;
      it->second.Bytes = bytes;
      bytes_ += bytes;
    }
  }
  record = std::move(r);
  return {};
}

StoreResult DirStore::Remove(const std::string& id, uint64_t version) {
  SessionRecord tomb{id, std::string(kTombstoneBrain), 0, WallMs(), std::string()};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return {StoreStatus::NotFound, ""};
    if (version && it->second.Version != version) return StaleRemove(it->second.Version, version);
    tomb.Version = it->second.Version + 1;
  }
  Commit c;
  c.Bytes = EncodeRecord(tomb);
  c.Removed = &id;
  if (StoreResult j = Journal(c); !j.ok()) return j;
  if (committed_hook_) committed_hook_(tomb);
  // Gone from the store at once; the checkpoint that retires the
  // tombstone unlinks the file again and flushes the folder first.
  std::lock_guard<std::mutex> files(files_mutex_);
  ::unlink(FileOf(id).c_str());
  return {};
}

size_t DirStore::Expire(int64_t now_ms, int64_t ttl_ms, const InUse& in_use) {
  std::vector<std::pair<std::string, uint64_t>> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, e] : entries_)
      if (e.WrittenMs < now_ms - ttl_ms) old.emplace_back(id, e.Version);
  }
  size_t removed = 0;
  for (const auto& [id, version] : old)
    if (!in_use(id) && Remove(id, version).ok()) ++removed;
  return removed;
}

StoreUsage DirStore::Usage() {
  std::lock_guard<std::mutex> lock(mutex_);
  StoreUsage u;
  u.Sessions = entries_.size();
  u.Bytes = bytes_;
  u.Commits = commits_;
  u.Records = records_;
  u.Failures = failures_;
  return u;
}

void DirStore::FlushFiles(std::vector<FileWrite>& writes, std::string& problem) {
  // Every file is written and its writeback started first, then the
  // flushes run from several threads at once: the disk completes many
  // concurrent flushes in about the time of one, and one at a time a
  // checkpoint of a few thousand sessions would take longer than the
  // second between checkpoints (and hold the disk from the journal).
  std::vector<int> fds(writes.size(), -1);
  std::vector<int> errors(writes.size(), 0);
  for (size_t i = 0; i < writes.size(); ++i) {
    const FileWrite& w = writes[i];
    fds[i] = ::openat(dir_fd_, w.Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fds[i] < 0 || !WriteAll(fds[i], w.Bytes.data(), w.Bytes.size())) {
      errors[i] = errno ? errno : EIO;
      continue;
    }
    (void)::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  std::atomic<size_t> next{0};
  auto flush = [&] {
    for (size_t i; (i = next++) < writes.size();)
      if (!errors[i] && ::fdatasync(fds[i]) != 0) errors[i] = errno ? errno : EIO;
  };
  const size_t helpers = std::min<size_t>(kFlushThreads - 1, writes.size() / 32);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < helpers; ++t) threads.emplace_back(flush);
  flush();
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < writes.size(); ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    if (!errors[i]) continue;
    if (problem.empty())
      problem = "cannot write a session file in " + dir_ + ": " + std::strerror(errors[i]);
    ::unlinkat(dir_fd_, writes[i].Temp.c_str(), 0);
    writes[i].Temp.clear();
  }
}

StoreResult DirStore::Checkpoint() {
  if (!open_) return {StoreStatus::Unavailable, "the store is closed"};
  std::lock_guard<std::mutex> files(files_mutex_);
  // Seal the current segment: what was committed so far is then in sealed
  // segments only, and covered once the files below are written.
  std::vector<uint64_t> covered;
  {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    if (segment_size_ > 0) {
      rotate_ = true;
      work_ready_.notify_one();
      rotated_.wait(lock, [&] { return !rotate_; });
    }
    covered = sealed_;
  }
  const uint64_t last_sealed = covered.empty() ? 0 : covered.back();
  std::vector<FileWrite> writes;
  std::vector<std::string> unlinks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, e] : entries_)
      if (!e.Pending.empty() && e.PendingSegment <= last_sealed)
        writes.push_back({id, e.Pending, "." + id + kSessionSuffix + kTempSuffix, e.Version});
    // Removals whose tombstones are in the covered segments: their files
    // go before those segments do (and before the renames below, in case
    // a session of that id was made again since).
    auto kept = std::stable_partition(removed_.begin(), removed_.end(),
                                      [&](const auto& r) { return r.second > last_sealed; });
    for (auto it = kept; it != removed_.end(); ++it) unlinks.push_back(it->first);
    removed_.erase(kept, removed_.end());
  }
  for (const std::string& id : unlinks) ::unlinkat(dir_fd_, (id + kSessionSuffix).c_str(), 0);
  std::string problem;
  FlushFiles(writes, problem);
  for (FileWrite& w : writes) {
    if (w.Temp.empty()) continue;
    bool current;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(w.Id);
      current = it != entries_.end() && it->second.Version == w.Version;
    }
    // A session removed (or written again) meanwhile keeps its own state.
    if (!current || ::renameat(dir_fd_, w.Temp.c_str(), dir_fd_, (w.Id + kSessionSuffix).c_str()) != 0) {
      if (current && problem.empty()) problem = Errno("cannot rename a session file");
      ::unlinkat(dir_fd_, w.Temp.c_str(), 0);
      w.Temp.clear();
    }
  }
  // The renames and unlinks are on disk before any segment goes.
  if (::fsync(dir_fd_) != 0 && problem.empty()) problem = Errno(("cannot flush " + dir_).c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const FileWrite& w : writes) {
      if (w.Temp.empty()) continue;
      auto it = entries_.find(w.Id);
      if (it != entries_.end() && it->second.Version == w.Version) it->second.Pending.clear();
    }
  }
  if (!problem.empty()) return {StoreStatus::Unavailable, problem};
  // Every record of the covered segments is in its file now.
  for (uint64_t seq : covered) ::unlink(SegmentPath(seq).c_str());
  if (!covered.empty()) {
    (void)::fsync(dir_fd_);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    sealed_.erase(sealed_.begin(), sealed_.begin() + static_cast<long>(covered.size()));
  }
  return {};
}

void DirStore::CheckpointLoop() {
  std::unique_lock<std::mutex> lock(checkpoint_wait_mutex_);
  while (!checkpoint_stop_) {
    checkpoint_wake_.wait_for(lock, kCheckpointEvery);
    if (checkpoint_stop_) break;
    lock.unlock();
    StoreResult r = Checkpoint();
    const int64_t now = WallMs();
    if (!r.ok() && now - checkpoint_failed_log_ms_ > 60000) {
      checkpoint_failed_log_ms_ = now;
      std::cerr << "velmor serve: " << r.Detail << " (the journal keeps every session meanwhile)\n";
    }
    lock.lock();
  }
}

StoreResult DirStore::Close() {
  if (!open_) return {};
  {
    std::lock_guard<std::mutex> lock(checkpoint_wait_mutex_);
    checkpoint_stop_ = true;
  }
  checkpoint_wake_.notify_all();
  if (checkpointer_.joinable()) checkpointer_.join();
  StoreResult r = Checkpoint();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    closing_ = true;
  }
  work_ready_.notify_one();
  if (committer_.joinable()) committer_.join();
  // A checkpoint that failed leaves the journal, which the next start
  // replays: nothing is lost, but the folder is not yet in its files.
  if (segment_fd_ >= 0) {
    ::close(segment_fd_);
    if (r.ok() && segment_size_ == 0) ::unlink(SegmentPath(segment_seq_).c_str());
    segment_fd_ = -1;
  }
  if (dir_fd_ >= 0) {
    (void)::fsync(dir_fd_);
    ::close(dir_fd_);
    dir_fd_ = -1;
  }
  open_ = false;
  return r;
}

}  // namespace velmor::serve
