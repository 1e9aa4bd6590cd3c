// A script file that goes bad in the middle of a session, through the C
// exports of libvelmor.so: it is deleted, replaced by a folder, made
// unreadable, or turns into a file whose reads fail. Loading it again,
// including it, and saving over it must each give a message or the
// documented result, and leave a brain that answers.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults_support.h"
#include "test_support.h"

namespace velmor {
namespace {

using faults::Messages;
using Texts = std::vector<std::string>;

const std::string kNoKnowledge = "Sorry, I can't answer you because I don't know anything at all yet...";

std::string Script(const Texts& lines) {
  std::string s = "Velmor 9.0 Velmor-Language File\r\n";
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

enum class Way { Deleted, ReplacedByAFolder, MadeUnreadable, ReadsFail };

struct BadFile {
  const char* name;
  Way way;
  // What loading (or including) the bad file shows; %s stands for its name.
  const char* message;
};
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class FaultsScriptFiles : public ::testing::TestWithParam<BadFile> {
 protected:
  test::TempDir dir;
  std::string brain_file = dir.File("brain.vlf");
  std::string part_file = dir.File("part.vlf");

  void SetUp() override {
    ASSERT_NE(faults::L().handle, nullptr) << dlerror();
    ::chmod(dir.path.c_str(), 0755);  // "nobody" must get in (see below)
    test::WriteFileBytes(part_file, Script({"For-Mode 0,0", "  Fragment AND,0,0, {part}, {}, {}",
                                            "  Response {from the part},Just Text,{},{}"}));
    test::WriteFileBytes(brain_file, Script({"For-Mode 0,0", "  Fragment AND,0,0, {hello}, {}, {}",
                                             "  Response {hi},Just Text,{},{}", "Include {" + part_file + "}",
                                             "For-Mode 0,0", "  Fragment AND,0,0, {after}, {}, {}",
                                             "  Response {after the include},Just Text,{},{}"}));
    Messages::Capture();
    FAULTS_EXPORT(InitBrainWithoutCallback);
    FAULTS_EXPORT(LoadVLF);
    InitBrainWithoutCallback();
    LoadVLF(brain_file.c_str());
    ASSERT_EQ(Ask("hello"), "hi");
    ASSERT_EQ(Ask("part"), "from the part");
    ASSERT_TRUE(Messages::Taken().empty());
  }
  void TearDown() override {
    FAULTS_EXPORT(FinalBrain);
    FinalBrain();
  }

  std::string Ask(const char* input) {
    FAULTS_EXPORT(GetResponseForN);
    char buf[512];
    GetResponseForN(input, buf, sizeof buf);
    return buf;
  }

  // Spoils file in the way of the case; false when this system cannot
  // (the file stays readable for root, or there is no /proc).
  bool Spoil(const std::string& file) {
    std::error_code ec;
    switch (GetParam().way) {
      case Way::Deleted:
        return std::filesystem::remove(file, ec);
      case Way::ReplacedByAFolder:
        return std::filesystem::remove(file, ec) && std::filesystem::create_directory(file, ec);
      case Way::MadeUnreadable:
        return ::chmod(file.c_str(), 0) == 0;
      case Way::ReadsFail:
        // Opens like a file, but reading its first bytes fails (EIO).
        if (!std::filesystem::exists("/proc/self/mem")) return false;
        return std::filesystem::remove(file, ec) && ::symlink("/proc/self/mem", file.c_str()) == 0;
    }
    return false;
  }

  // Runs body; for an unreadable file, as a user for whom it really is
  // unreadable. False when even so the file can be read.
  bool AsUser(const std::string& file, const std::function<void()>& body) {
    if (GetParam().way != Way::MadeUnreadable) {
      body();
      return true;
    }
    bool enforced = false;
    faults::WithFilePermissionsEnforced([&] {
      if (FILE* f = std::fopen(file.c_str(), "rb")) {
        std::fclose(f);
        return;
      }
      enforced = true;
      body();
    });
    return enforced;
  }

  Texts Expected(const std::string& file) const {
    const std::string m = GetParam().message;
    if (m.empty()) return {};
    const size_t at = m.find("%s");
    return {m.substr(0, at) + file + m.substr(at + 2)};
  }
};

TEST_P(FaultsScriptFiles, LoadingItAgainShowsWhyAndLeavesAnEmptyBrain) {
  ASSERT_TRUE(Spoil(brain_file)) << "cannot spoil the file here";
  FAULTS_EXPORT(LoadVLF);
  const bool ran = AsUser(brain_file, [&] {
    LoadVLF(brain_file.c_str());
    const std::string m = GetParam().message;
    // A missing file and a folder are both "Could not open file: ".
    const Texts want = m.empty() ? Texts{"Could not open file: " + brain_file} : Expected(brain_file);
    EXPECT_EQ(Messages::Taken(), want);
    EXPECT_EQ(Ask("hello"), kNoKnowledge);
  });
  if (!ran) GTEST_SKIP() << "the file stays readable here";
}

TEST_P(FaultsScriptFiles, IncludingItSkipsItAndReadsTheRest) {
  ASSERT_TRUE(Spoil(part_file)) << "cannot spoil the file here";
  FAULTS_EXPORT(LoadVLF);
  const bool ran = AsUser(part_file, [&] {
    LoadVLF(brain_file.c_str());
    // An INCLUDE of a file that does not exist is silent; one that exists
    // but cannot be read says so.
    EXPECT_EQ(Messages::Taken(), Expected(part_file));
    EXPECT_EQ(Ask("hello"), "hi");
    EXPECT_EQ(Ask("after"), "after the include");
    EXPECT_NE(Ask("part"), "from the part");
  });
  if (!ran) GTEST_SKIP() << "the file stays readable here";
}

TEST_P(FaultsScriptFiles, SavingOverItWritesTheWholeBrainOrSaysWhy) {
  ASSERT_TRUE(Spoil(brain_file)) << "cannot spoil the file here";
  FAULTS_EXPORT(SaveVLF);
  FAULTS_EXPORT(LoadVLF);
  SaveVLF(brain_file.c_str());
  // A folder in the way, or a link to a file that cannot be replaced (the
  // save goes to what a link points to): the save says so, and whatever
  // stood there stays.
  if (GetParam().way == Way::ReplacedByAFolder || GetParam().way == Way::ReadsFail) {
    EXPECT_EQ(Messages::Taken(), Texts{"Could not write file: " + brain_file});
    if (GetParam().way == Way::ReplacedByAFolder) {
      EXPECT_TRUE(std::filesystem::is_directory(brain_file));
    } else {
      EXPECT_TRUE(std::filesystem::is_symlink(brain_file));
    }
    EXPECT_EQ(Ask("part"), "from the part");  // the brain in memory is untouched
    return;
  }
  // A deleted file is written anew; an unreadable one is replaced (keeping
  // the permissions it had), and the save is whole.
  EXPECT_TRUE(Messages::Taken().empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(brain_file)));
  ::chmod(brain_file.c_str(), 0644);
  LoadVLF(brain_file.c_str());
  EXPECT_TRUE(Messages::Taken().empty());
  EXPECT_EQ(Ask("hello"), "hi");
  EXPECT_EQ(Ask("part"), "from the part");
  EXPECT_EQ(Ask("after"), "after the include");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsScriptFiles,
                         ::testing::Values(BadFile{"Deleted", Way::Deleted, ""},
                                           BadFile{"ReplacedByAFolder", Way::ReplacedByAFolder, ""},
                                           BadFile{"MadeUnreadable", Way::MadeUnreadable, "Could not open file: %s"},
                                           BadFile{"ReadsFail", Way::ReadsFail, "Error reading %s at line 1"}),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmor
