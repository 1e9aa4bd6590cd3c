// Member files: the line ends read and written, NUL, sorted versus
// unsorted loading, silent failures, and a write that fails part way
// through leaving the old file intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/data_collection.h"
#include "test_support.h"

namespace velmor {
namespace {

using Texts = std::vector<std::string>;

class MemberFiles : public ::testing::Test {
 protected:
  test::TestBrain tb;
  BrainClass& b = *tb;
  test::TempDir dir;

  Texts Of(const std::string& name) {
    Texts out;
    if (DataCollectionClass* c = b.FindCollection(name))
      for (const auto& e : c->Members.Entries()) out.push_back(e.Text);
    return out;
  }
  // Loads bytes into a new collection, sorted or not, and returns its members.
  Texts Load(const std::string& bytes, bool sorted) {
    const std::string file = dir.File("in.txt");
    test::WriteFileBytes(file, bytes);
    const std::string name = "c" + std::to_string(++loaded_);
    b.FindOrCreateCollection(name);
    if (!sorted) b.SetCollectionUnsorted(name);
    b.LoadCollection(name, file);
    return Of(name);
  }
  int loaded_ = 0;
};

TEST_F(MemberFiles, LineEndsNulAndSortedness) {
  struct Row {
    const char* name;
    std::string bytes;
    Texts sorted;
    Texts unsorted;
  } rows[] = {
      {"CR LF, with an empty line", "b\r\nA\r\na\r\n\r\n", {"", "A", "b"}, {"b", "A", "a", ""}},
      {"LF only", "x\ny\nz", {"x", "y", "z"}, {"x", "y", "z"}},
      {"CR only", "x\ry\r", {"x", "y"}, {"x", "y"}},
      {"mixed", "a\r\n\rb\n\nc", {"", "a", "b", "c"}, {"a", "", "b", "", "c"}},
      {"no line end", "x", {"x"}, {"x"}},
      {"empty file", "", {}, {}},
      {"one line end", "\r\n", {""}, {""}},
      {"NUL ends the text", std::string("a\r\nb\0c\r\nd", 10), {"a", "b"}, {"a", "b"}},
      {"blanks kept", " a \r\n\tb", {"\tb", " a "}, {" a ", "\tb"}},
      {"first of equal lines kept", "Dog\r\ndog\r\nDOG", {"Dog"}, {"Dog", "dog", "DOG"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.sorted, Load(r.bytes, true)) << r.name;
    EXPECT_EQ(r.unsorted, Load(r.bytes, false)) << r.name;
  }
}

TEST_F(MemberFiles, LoadingReplacesMembers) {
  b.AddMember("c", "old");
  test::WriteFileBytes(dir.File("f"), "new\r\n");
  b.LoadCollection("c", dir.File("f"));
  EXPECT_EQ((Texts{"new"}), Of("c"));
  test::WriteFileBytes(dir.File("empty"), "");
  b.LoadCollection("c", dir.File("empty"));
  EXPECT_EQ(Texts{}, Of("c"));
}

TEST_F(MemberFiles, SavingWritesCrLfAfterEveryMemberByteForByte) {
  test::WriteFileBytes(dir.File("in"), "b\r\nA\r\na\r\n\r\n");
  b.LoadCollection("s", dir.File("in"));
  b.SaveCollection("s", dir.File("out"));
  EXPECT_EQ("\r\nA\r\nb\r\n", test::ReadFileBytes(dir.File("out")));

  // An unsorted collection in file order, duplicates, blanks and high bytes
  // included, round trips exactly.
  const std::string bytes = " pad \r\nx\r\nx\r\n\xE9t\xE9\r\n\r\n";
  b.FindOrCreateCollection("u");
  b.SetCollectionUnsorted("u");
  test::WriteFileBytes(dir.File("u-in"), bytes);
  b.LoadCollection("u", dir.File("u-in"));
  b.SaveCollection("u", dir.File("u-out"));
  EXPECT_EQ(bytes, test::ReadFileBytes(dir.File("u-out")));

  // Empty: a file of length 0, overwriting what was there.
  b.FindOrCreateCollection("e");
  test::WriteFileBytes(dir.File("e"), "old contents");
  b.SaveCollection("e", dir.File("e"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("e")));
  EXPECT_EQ(0u, std::filesystem::file_size(dir.File("e")));
}

TEST_F(MemberFiles, FailuresAreSilent) {
  b.LoadCollection("new", dir.File("does-not-exist"));
  ASSERT_NE(nullptr, b.FindCollection("new"));
  EXPECT_EQ(Texts{}, Of("new"));
  b.AddMember("kept", "x");
  b.LoadCollection("kept", dir.File("does-not-exist"));
  b.LoadCollection("kept", dir.path);  // a folder
  // A pipe nobody writes to and an endless device: no member file, and
  // the engine neither blocks nor reads without end.
  ASSERT_EQ(0, mkfifo(dir.File("pipe").c_str(), 0600));
  b.LoadCollection("kept", dir.File("pipe"));
  b.LoadCollection("kept", "/dev/zero");
  EXPECT_EQ((Texts{"x"}), Of("kept"));
  b.SaveCollection("missing", dir.File("never"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("never")));
  b.SaveCollection("kept", dir.File("no-such-folder/out"));
  EXPECT_TRUE(tb.messages.empty());
}

TEST_F(MemberFiles, AWriteFailingPartWayLeavesTheOldFileIntact) {
  const std::string target = dir.File("members.txt");
  test::WriteFileBytes(target, "old\r\n");
  DataCollectionClass* c = b.FindOrCreateCollection("big");
  for (int i = 0; i < 1000; ++i) c->AddMember("member number " + std::to_string(i));
  // In a child, the file size limit makes the write fail after 100 bytes.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(c->SaveMembers(nullptr, target) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the write was expected to fail";
  EXPECT_EQ("old\r\n", test::ReadFileBytes(target));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(1, files) << "no temporary file is left behind";
  // Without the limit the same save succeeds.
  EXPECT_TRUE(c->SaveMembers(nullptr, target));
  EXPECT_EQ(1000u, [&] {
    DataCollectionClass copy;
    copy.LoadMembers(target);
    return static_cast<size_t>(copy.Members.Count());
  }());
}

}  // namespace
}  // namespace velmor
