// Saves and their temporary files: a target whose name is near the 255-byte
// limit of a name still saves (the temporary name is short, not the target
// plus a suffix); a save leaves nothing beside the target, by either way of
// writing (an unnamed file linked into place, or a named one); and the named
// temporary files that a crashed save left behind are removed by the next
// save once they are stale, while a young one (a save running elsewhere)
// is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "script/script_writer.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TempDir;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Age(const std::string& path, int seconds) {
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(FaultsSaveNames, LongNamesSaveAndNothingIsLeftBeside) {
  for (bool named : {false, true}) {
    TempDir dir;
    for (size_t length : {240u, 250u, 255u}) {
      const std::string name = std::string(length - 4, 'n') + ".vlf";
      const std::string path = dir.File(name);
      test::WriteFileBytes(path, "old");
      const bool ok = named ? WriteFileReplacingNamed(path, "new bytes") : WriteFileReplacing(path, "new bytes");
      EXPECT_TRUE(ok) << length << (named ? " named" : " unnamed");
      EXPECT_EQ(test::ReadFileBytes(path), "new bytes");
    }
    EXPECT_EQ(Names(dir.path).size(), 3u);  // the three targets, nothing else
  }
}

TEST(FaultsSaveNames, SaveVlfOfALongNameWritesTheBrain) {
  TempDir dir;
  test::TestBrain tb;
  tb->AddFact("kept", "yes");
  const std::string path = dir.File(std::string(246, 'b') + ".vlf");
  EXPECT_TRUE(WriteScriptFile(*tb, path));
  EXPECT_NE(test::ReadFileBytes(path).find("Fact {kept} = {yes}"), std::string::npos);
  EXPECT_EQ(Names(dir.path).size(), 1u);
}

TEST(FaultsSaveNames, StaleTemporaryFilesOfACrashedSaveAreRemoved) {
  for (bool named : {false, true}) {
    TempDir dir;
    // What a save killed while writing leaves: a named temporary file of
    // the brain's size. One is old, the other as young as a running save.
    const std::string stale = dir.File(std::string(kTempFilePrefix) + "crashed1");
    const std::string young = dir.File(std::string(kTempFilePrefix) + "running1");
    const std::string other = dir.File("velmor-save-lookalike");
    test::WriteFileBytes(stale, std::string(5000, 'x'));
    test::WriteFileBytes(young, std::string(5000, 'y'));
    test::WriteFileBytes(other, "not ours");
    Age(stale, kStaleTempFileSeconds + 60);
    Age(other, kStaleTempFileSeconds + 60);
    const std::string target = dir.File("brain.vlf");
    ASSERT_TRUE(named ? WriteFileReplacingNamed(target, "brain") : WriteFileReplacing(target, "brain"));
    EXPECT_EQ(Names(dir.path),
              (std::vector<std::string>{std::string(kTempFilePrefix) + "running1", "brain.vlf", "velmor-save-lookalike"}));
  }
}

// A save killed with SIGKILL while it writes: the unnamed temporary file
// goes with the process; nothing outlives it but, in the instant between
// linking and renaming, one named file that later saves take for stale.
TEST(FaultsSaveNames, AKilledSaveLeavesNothingBehind) {
  TempDir dir;
  const std::string target = dir.File("brain.vlf");
  const std::string big(4 << 20, 'b');
  for (int kill_round = 0; kill_round < 5; ++kill_round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) WriteFileReplacing(target, big);
    }
    while (!std::filesystem::exists(target)) ::usleep(1000);
    ::usleep(2000 * kill_round);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  size_t temporaries = 0;
  for (const std::string& name : Names(dir.path))
    if (name != "brain.vlf") {
      EXPECT_EQ(name.rfind(kTempFilePrefix, 0), 0u) << name;
      ++temporaries;
    }
  EXPECT_LE(temporaries, 1u);
  EXPECT_EQ(test::ReadFileBytes(target), big);  // the target is always whole
}

TEST(FaultsSaveNames, AFailedSaveLeavesNothingBeside) {
  TempDir dir;
  const std::string folder_in_the_way = dir.File("target");
  std::filesystem::create_directory(folder_in_the_way);
  for (bool named : {false, true}) {
    EXPECT_FALSE(named ? WriteFileReplacingNamed(folder_in_the_way, "x") : WriteFileReplacing(folder_in_the_way, "x"));
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"target"});
  }
}

}  // namespace
}  // namespace velmor
