// File helpers of the platform layer: replacing a file in one step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "test_support.h"

namespace velmor {
namespace {

// Writing through a symbolic link has to change the file it points to. A plain rename onto the
// link's own path would swap the link for a regular file and leave the target old.
TEST(WriteFileReplacing, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
  test::TempDir dir;
  const std::string real = dir.File("real.vlf");
  const std::string link = dir.File("link.vlf");
  test::WriteFileBytes(real, "old");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteFileReplacing(link, "new"));
  struct stat st{};
  // lstat looks at the link itself, while stat would follow it and report the regular file behind
  // it.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFileBytes(real), "new");
}

TEST(WriteFileReplacing, KeepsPermissionsAndHonoursTheUmaskForNewFiles) {
  test::TempDir dir;
  const std::string existing = dir.File("existing.vlf");
  test::WriteFileBytes(existing, "old");
  ASSERT_EQ(::chmod(existing.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileReplacing(existing, "new"));
  struct stat st{};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The umask belongs to the whole process, so it is put back before any assertion can leave the
  // test. A new file asks for 0666, and 0666 without the bits of 027 is 0640.
  const mode_t old_mask = ::umask(027);
  const std::string fresh = dir.File("fresh.vlf");
  const bool written = WriteFileReplacing(fresh, "x");
  ::umask(old_mask);
  ASSERT_TRUE(written);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteFileReplacing, LeavesNoTemporaryFileBehind) {
  test::TempDir dir;
  ASSERT_TRUE(WriteFileReplacing(dir.File("a.vlf"), "x"));
  EXPECT_FALSE(WriteFileReplacing(dir.File("missing/a.vlf"), "x"));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    (void)e;
    ++entries;
  }
  // One entry, a.vlf, covers both calls: neither the successful write nor the failed one left
  // anything else.
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace velmor
