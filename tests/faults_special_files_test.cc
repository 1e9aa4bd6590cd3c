// Special files where the engine expects a regular one: a pipe without a
// writer (opening it would wait for ever), a link to /dev/zero (it never
// ends), a folder. The one file helper refuses them at once; every reader
// of the engine goes through it: scripts, member files, the common-sense
// database's three files. Each case must end promptly with the documented
// result (a hang would stop the test run).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lookup/lorewell.h"
#include "model/data_collection.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TempDir;
using test::TestBrain;

// A folder with a pipe, a link to /dev/zero, a subfolder and a small file.
struct SpecialFiles {
  TempDir dir;
  std::string fifo = dir.File("pipe");
  std::string zero = dir.File("zero");
  std::string folder = dir.File("folder");
  std::string plain = dir.File("plain.txt");
  SpecialFiles() {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    test::WriteFileBytes(plain, "one\r\ntwo\r\n");
  }
};

TEST(FaultsSpecialFiles, TheFileHelperRefusesWhatIsNoRegularFile) {
  SpecialFiles f;
  struct Row {
    std::string name;
    FileReadError want;
  };
  const std::vector<Row> rows = {
      {f.fifo, FileReadError::kNotRegular},   {f.zero, FileReadError::kNotRegular},
      {f.folder, FileReadError::kNotRegular}, {f.dir.File("missing"), FileReadError::kMissing},
      {"", FileReadError::kMissing},          {f.plain + "/below", FileReadError::kMissing},
  };
  for (const Row& row : rows) {
    std::string contents = "stale";
    FileReadError error = FileReadError::kNone;
    EXPECT_FALSE(ReadRegularFile(row.name, contents, 1000, &error)) << row.name;
    EXPECT_EQ(error, row.want) << row.name;
    EXPECT_EQ(contents, "");
    EXPECT_EQ(OpenRegularFile(row.name), -1) << row.name;
  }
  std::string contents;
  FileReadError error = FileReadError::kNone;
  EXPECT_FALSE(ReadRegularFile(f.plain, contents, 9, &error));
  EXPECT_EQ(error, FileReadError::kTooLarge);
  EXPECT_TRUE(ReadRegularFile(f.plain, contents, 10, &error));
  EXPECT_EQ(contents, "one\r\ntwo\r\n");
  // What opens is a blocking descriptor again, for ordinary reads.
  const int fd = OpenRegularFile(f.plain);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

TEST(FaultsSpecialFiles, ScriptsAndMemberFilesThatAreNoRegularFileAreNotRead) {
  SpecialFiles f;
  for (const std::string& name : {f.fifo, f.zero, f.folder}) {
    TestBrain tb;
    EXPECT_FALSE(ReadScriptFile(*tb, name));
    ASSERT_EQ(tb.messages.size(), 1u) << name;
    EXPECT_EQ(tb.messages[0], "Could not open file: " + name);

    // An INCLUDE of one does nothing, silently.
    tb.messages.clear();
    ReadScriptLines(*tb, {"Include {" + name + "}", "Fact {after} = {yes}"});
    EXPECT_TRUE(tb.messages.empty()) << tb.messages.front();
    EXPECT_EQ(tb->GetFact("after"), "yes");

    // A member file: the members stay as they were.
    tb->AddMember("c", "kept");
    tb->LoadCollection("c", name);
    ASSERT_EQ(tb->FindCollection("c")->Members.Count(), 1);
    EXPECT_EQ(tb->FindCollection("c")->Members[0], "kept");
  }
}

// Writes do not wait on a pipe either: "Log This" or a reply file aimed at
// a pipe that nobody reads fails at once (and, as documented, silently).
TEST(FaultsSpecialFiles, WritesToAPipeWithoutReaderFailAtOnce) {
  SpecialFiles f;
  EXPECT_FALSE(AppendToFile(f.fifo, "line\r\n"));
  EXPECT_FALSE(WriteFileTruncating(f.fifo, "reply"));
  TestBrain tb;
  ReadScriptLines(*tb, {"For-Mode 0,0", "  Response {logged},Task List,{},{}", "    Task {},Log This,{" + f.fifo + "},{x}"});
  EXPECT_EQ(tb.Ask("anything"), "logged");
}

// The database's three files: a pipe or a link to /dev/zero in place of any
// of them disables the lookup at once (it would otherwise block for ever
// holding the library's lookup lock, or fill the memory).
TEST(FaultsSpecialFiles, TheDatabaseRefusesSpecialFilesForEachOfItsThree) {
  for (const char* special : {"Words.str", "LWData.str", "WordIndex.idx"}) {
    for (bool fifo : {true, false}) {
      TempDir dir;
      for (const char* name : {"Words.str", "LWData.str", "WordIndex.idx"}) {
        const std::string path = dir.File(name);
        if (std::string(name) != special) {
          test::WriteFileBytes(path, "");
        } else if (fifo) {
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
          ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        }
      }
      LorewellClass lookup;
      lookup.DataFolder = dir.path + "/";
      EXPECT_EQ(lookup.Ask("what is a cat", dir.path + "/"), "") << special;
      EXPECT_TRUE(lookup.LorewellDisabled) << special << (fifo ? " as a pipe" : " as /dev/zero");
    }
  }
}

}  // namespace
}  // namespace velmor
