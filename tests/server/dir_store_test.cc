// The folder store of `velmor serve` killed at chosen moments: a copy of the
// folder taken at that moment is what kill -9 leaves there, and a store
// opened on the copy must hold every record a Put acknowledged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dir_store.h"

namespace velmor::serve {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/velmor-store-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

SessionRecord Turn(const std::string& id, uint64_t version) {
  return {id, "xxh3:0123456789abcdef", version, 1000 + static_cast<int64_t>(version), "count " + std::to_string(version)};
}

// What a restart finds of the session in a copy of the folder: its
// version, or 0 when it is not there.
uint64_t VersionAfterRestart(const std::string& folder, const std::string& id) {
  DirStore store(folder, {});
  EXPECT_TRUE(store.Open().ok());
  SessionRecord r;
  const StoreResult got = store.Get(id, r);
  EXPECT_TRUE(got.ok() || got.Status == StoreStatus::NotFound) << got.Detail;
  if (got.ok()) {
    EXPECT_EQ(r.State, "count " + std::to_string(r.Version));
  }
  store.Close();
  return got.ok() ? r.Version : 0;
}

// A checkpoint can run between the journal's flush of a Put and the Put's
// return, where the request thread waits for the committer. The records
// then flushed must count for that checkpoint: if it retires their
// segment without writing them into their files, a kill before the next
// checkpoint loses a new session (404 after the restart) or every turn of
// a session since its file was last written.
TEST(ServerStore, ACheckpointBetweenTheFlushAndTheReturnOfAPutLosesNothing) {
  const struct {
    const char* name;
    uint64_t earlier;  // turns of the session already in the journal
  } cases[] = {{"a new session", 0}, {"a turn after five others", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder live, crashed;
    const std::string id(32, 'a');
    DirStore store(live.path(), {});
    ASSERT_TRUE(store.Open().ok());
    for (uint64_t v = 1; v <= c.earlier; ++v) ASSERT_TRUE(store.Put(Turn(id, v)).ok());
    const uint64_t acknowledged = c.earlier + 1;
    bool crashed_once = false;
    store.OnCommitted([&](const SessionRecord& r) {
      if (r.Version != acknowledged || crashed_once) return;
      crashed_once = true;
      EXPECT_TRUE(store.Checkpoint().ok());
      // Nothing is pending after a checkpoint and no other Put runs: the
      // background checkpoints change no file while this copy is made.
      fs::copy(live.path(), crashed.path(), fs::copy_options::recursive);
    });
    ASSERT_TRUE(store.Put(Turn(id, acknowledged)).ok());
    ASSERT_TRUE(crashed_once);
    EXPECT_EQ(VersionAfterRestart(crashed.path(), id), acknowledged);
    // And the store that went on has it too, after a clean stop.
    EXPECT_TRUE(store.Close().ok());
    EXPECT_EQ(VersionAfterRestart(live.path(), id), acknowledged);
  }
}

// Many sessions writing at once share the journal's flushes, and
// checkpoints of many sessions (their files flushed from several threads)
// run while they write: every acknowledged turn is there after a stop.
TEST(ServerStore, ConcurrentSessionsShareFlushesAndLoseNoTurn) {
  constexpr int kSessions = 48, kTurns = 40;
  Folder live;
  DirStore store(live.path(), {});
  ASSERT_TRUE(store.Open().ok());
  auto id_of = [](int k) {
    std::string id = std::to_string(k);
    return std::string(32 - id.size(), 'b') + id;
  };
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int k = 0; k < kSessions; ++k)
    threads.emplace_back([&, k] {
      for (uint64_t v = 1; v <= kTurns; ++v)
        if (!store.Put(Turn(id_of(k), v)).ok()) ++failures;
      // Half of the sessions go again after a checkpoint has their files.
      if (k % 2 == 0) {
        EXPECT_TRUE(store.Checkpoint().ok());
        if (!store.Put(Turn(id_of(k), kTurns + 1)).ok()) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures, 0);
  const StoreUsage usage = store.Usage();
  EXPECT_EQ(usage.Sessions, static_cast<size_t>(kSessions));
  EXPECT_LT(usage.Commits, usage.Records);  // some flushes carried several records
  EXPECT_TRUE(store.Close().ok());
  for (int k = 0; k < kSessions; ++k)
    EXPECT_EQ(VersionAfterRestart(live.path(), id_of(k)), static_cast<uint64_t>(k % 2 == 0 ? kTurns + 1 : kTurns));
}

// A removal is a tombstone in the journal, then the unlink of the
// session's file. A checkpoint that runs between the two and retires the
// tombstone's segment must not leave the file behind without its
// tombstone: the deleted session would come back after a crash.
TEST(ServerStore, ACheckpointBetweenARemovalsTombstoneAndItsUnlinkKeepsItRemoved) {
  Folder live, crashed;
  const std::string id(32, 'b');
  DirStore store(live.path(), {});
  ASSERT_TRUE(store.Open().ok());
  for (uint64_t v = 1; v <= 3; ++v) ASSERT_TRUE(store.Put(Turn(id, v)).ok());
  ASSERT_TRUE(store.Checkpoint().ok());  // the session is in its file
  bool crashed_once = false;
  store.OnCommitted([&](const SessionRecord&) {
    crashed_once = true;
    EXPECT_TRUE(store.Checkpoint().ok());
    fs::copy(live.path(), crashed.path(), fs::copy_options::recursive);
  });
  ASSERT_TRUE(store.Remove(id, 3).ok());
  ASSERT_TRUE(crashed_once);
  EXPECT_EQ(VersionAfterRestart(crashed.path(), id), 0u);
  EXPECT_TRUE(store.Close().ok());
  EXPECT_EQ(VersionAfterRestart(live.path(), id), 0u);
}

// A batch that fails half-written is cut back off the journal. When that
// cut fails too, the journal's end holds half a record; what is appended
// after it would be read as damage and dropped by the replay. Every turn
// acknowledged later must still come back after a crash, and while no
// clean segment can be made, turns are refused, not acknowledged.
TEST(ServerStore, AFailedCutOfAFailedWriteLosesNoLaterTurn) {
  const struct {
    const char* name;
    bool create_fails;  // no new segment can be made for a while either
  } cases[] = {{"a new segment can be made", false}, {"for a while no segment can be made", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder live, crashed;
    const std::string id(32, 'c');
    DirStore store(live.path(), {});
    ASSERT_TRUE(store.Open().ok());
    ASSERT_TRUE(store.Put(Turn(id, 1)).ok());
    std::vector<std::string> failing = {"write", "truncate"};
    if (c.create_fails) failing.push_back("create");
    store.InjectFaults([&](const char* step) { return std::find(failing.begin(), failing.end(), step) != failing.end(); });
    EXPECT_EQ(store.Put(Turn(id, 2)).Status, StoreStatus::Unavailable);
    failing = {c.create_fails ? "create" : "none"};
    EXPECT_EQ(store.Put(Turn(id, 2)).ok(), !c.create_fails);
    failing.clear();
    uint64_t last = c.create_fails ? 1 : 2;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.Put(Turn(id, ++last)).ok());
    fs::copy(live.path(), crashed.path(), fs::copy_options::recursive);  // a kill -9 now
    EXPECT_EQ(VersionAfterRestart(crashed.path(), id), last);
    EXPECT_TRUE(store.Close().ok());
    EXPECT_EQ(VersionAfterRestart(live.path(), id), last);
  }
}

}  // namespace
}  // namespace velmor::serve
