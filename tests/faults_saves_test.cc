// Saves that cannot be written, through the C exports of libvelmor.so:
// SaveVLF and SaveCollection into a folder that is not writable, onto a
// read-only or full file system, past the file size limit, to a name inside
// a file and over a folder. The old file must stay as it was and nothing may
// be left beside it; a failed SaveVLF shows "Could not write file: " with
// the name through the message handler (a failed SaveCollection is silent,
// as member-file failures are).
//
// A full and a read-only file system are small tmpfs mounts, made only where
// the system allows it (as root), in a private mount namespace of one
// thread: nothing is ever visible outside it, and it ends with the thread.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "faults_support.h"
#include "test_support.h"

namespace velmor {
namespace {

using faults::Messages;

const std::string kOldBytes = "the old file, which must survive\r\n";

// Runs body on a thread of its own, in a private mount namespace with a
// tmpfs of the given options mounted on dir. False, with body not run, when
// the system does not allow it.
bool InPrivateTmpfs(const std::string& dir, const std::string& options, const std::function<void()>& body) {
  bool mounted = false;
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (::mount("velmor-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return;
    mounted = true;
    body();
    ::umount2(dir.c_str(), MNT_DETACH);
  });
  worker.join();
  return mounted;
}

// Fills the file system that holds dir until a write fails.
void FillUp(const std::string& dir) {
  const std::string filler = dir + "/filler";
  FILE* f = std::fopen(filler.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string chunk(1024, 'f');
  while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
}

// Everything in dir whose name shows a temporary file of a save.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".velmor-tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

enum class Way { FolderNotWritable, ReadOnlyFileSystem, DiskFull, FileSizeLimit, NameInsideAFile, TargetIsAFolder };

struct SaveCase {
  const char* name;
  Way way;
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class FaultsSaves : public ::testing::TestWithParam<SaveCase> {
 protected:
  test::TempDir dir;
  std::string folder = dir.File("brains");

  void SetUp() override {
    ASSERT_NE(faults::L().handle, nullptr) << dlerror();
    std::filesystem::create_directory(folder);
    Messages::Capture();
    FAULTS_EXPORT(InitBrainWithoutCallback);
    FAULTS_EXPORT(AddFact);
    FAULTS_EXPORT(AddMember);
    InitBrainWithoutCallback();
    // Large enough to cross a small file size limit, as script and as
    // member file.
    const std::string big(8000, 'b');
    AddFact("big", big.c_str());
    AddMember("Pets", "dog");
    AddMember("Pets", big.c_str());
  }
  void TearDown() override {
    ::chmod(folder.c_str(), 0755);
    FAULTS_EXPORT(FinalBrain);
    FinalBrain();
  }

  // Runs save (given the target name) where it must fail in the way of the
  // case, then checks the old file, the folder and the message. False when
  // the system cannot produce this failure here.
  bool Check(const std::function<void(const std::string&)>& save, bool shows_message) {
    const std::string file = folder + "/saved.txt";
    // The old file, then the save, then the checks: all in one place so
    // that they run inside the tmpfs where there is one.
    auto attempt = [&](const std::string& target, const std::string& old_file) {
      save(target);
      if (!old_file.empty()) {
        EXPECT_EQ(test::ReadFileBytes(old_file), kOldBytes);
      }
      EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
      const std::vector<std::string> shown = Messages::Taken();
      if (shows_message) {
        EXPECT_EQ(shown, std::vector<std::string>{"Could not write file: " + target});
      } else {
        EXPECT_EQ(shown, std::vector<std::string>{});
      }
    };
    switch (GetParam().way) {
      case Way::FolderNotWritable: {
        test::WriteFileBytes(file, kOldBytes);
        ::chmod(dir.path.c_str(), 0755);
        ::chmod(folder.c_str(), 0555);
        bool enforced = false;
        faults::WithFilePermissionsEnforced([&] {
          const std::string probe = folder + "/probe";
          if (FILE* f = std::fopen(probe.c_str(), "wb")) {  // writable after all
            std::fclose(f);
            std::remove(probe.c_str());
            return;
          }
          enforced = true;
          attempt(file, file);
        });
        return enforced;
      }
      case Way::ReadOnlyFileSystem:
        return InPrivateTmpfs(folder, "size=256k", [&] {
          test::WriteFileBytes(file, kOldBytes);
          ASSERT_EQ(::mount("velmor-test", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
          attempt(file, file);
        });
      case Way::DiskFull:
        return InPrivateTmpfs(folder, "size=64k", [&] {
          test::WriteFileBytes(file, kOldBytes);
          FillUp(folder);
          attempt(file, file);
        });
      case Way::FileSizeLimit: {
        test::WriteFileBytes(file, kOldBytes);
        rlimit old_limit{};
        ::getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit limit = old_limit;
        limit.rlim_cur = 4096;
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        attempt(file, file);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        return true;
      }
      case Way::NameInsideAFile:
        test::WriteFileBytes(file, kOldBytes);
        attempt(file + "/inner.txt", file);
        return true;
      case Way::TargetIsAFolder:
        std::filesystem::create_directory(file);
        attempt(file, "");
        EXPECT_TRUE(std::filesystem::is_directory(file));
        return true;
    }
    return false;
  }
};

TEST_P(FaultsSaves, SaveVLFKeepsTheOldFileAndSaysSo) {
  FAULTS_EXPORT(SaveVLF);
  if (!Check([&](const std::string& target) { SaveVLF(target.c_str()); }, true))
    GTEST_SKIP() << "this system cannot produce the failure here";
}

TEST_P(FaultsSaves, SaveCollectionKeepsTheOldFile) {
  FAULTS_EXPORT(SaveCollection);
  if (!Check([&](const std::string& target) { SaveCollection("Pets", target.c_str()); }, false))
    GTEST_SKIP() << "this system cannot produce the failure here";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsSaves,
                         ::testing::Values(SaveCase{"FolderNotWritable", Way::FolderNotWritable},
                                           SaveCase{"ReadOnlyFileSystem", Way::ReadOnlyFileSystem},
                                           SaveCase{"DiskFull", Way::DiskFull},
                                           SaveCase{"FileSizeLimit", Way::FileSizeLimit},
                                           SaveCase{"NameInsideAFile", Way::NameInsideAFile},
                                           SaveCase{"TargetIsAFolder", Way::TargetIsAFolder}),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// The save that works after the failures still writes the whole brain.
TEST(FaultsSavesRecovery, SaveAfterAFailedSaveWritesTheWholeFile) {
  ASSERT_NE(faults::L().handle, nullptr) << dlerror();
  FAULTS_EXPORT(InitBrainWithoutCallback);
  FAULTS_EXPORT(AddFact);
  FAULTS_EXPORT(SaveVLF);
  FAULTS_EXPORT(LoadVLF);
  FAULTS_EXPORT(GetFactN);
  FAULTS_EXPORT(FinalBrain);
  test::TempDir dir;
  Messages::Capture();
  InitBrainWithoutCallback();
  AddFact("colour", "blue");
  SaveVLF(dir.File("missing/brain.vlf").c_str());
  EXPECT_EQ(Messages::Taken().size(), 1u);
  SaveVLF(dir.File("brain.vlf").c_str());
  EXPECT_TRUE(Messages::Taken().empty());
  LoadVLF(dir.File("brain.vlf").c_str());
  char buf[32];
  GetFactN("colour", buf, sizeof buf);
  EXPECT_STREQ(buf, "blue");
  FinalBrain();
}

}  // namespace
}  // namespace velmor
