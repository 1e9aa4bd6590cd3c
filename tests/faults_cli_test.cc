// The velmor program on bad input, run as its users run it: special files
// in place of brains, transcripts, statements and databases (each command
// must refuse them at once, exit 2 and say why; a hang would be killed by
// the time limit of the run and fail), files that are no brain for check,
// saves that fail at exit, a /load that fails, a reply of a megabyte
// against a regular expression, and --fuel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli_support.h"

namespace velmor::test {
namespace {

// A clean brain for check: a fallback first, so that no input goes to the
// hello pattern by default.
const std::string kHello = Script({"Velmor 9.0 Velmor-Language File", "For-Mode 0,0",
                                   "  Response {Sorry?},Just Text,{},{}", "For-Mode 0,0",
                                   "  Fragment AND,0,0, {hello}, {}, {}", "  Response {Hi there!},Just Text,{},{}"});

// A pipe with no writer, a link to /dev/zero and a folder, beside a good
// brain, transcript and statement file.
struct Specials {
  TempDir dir;
  Specials() {
    EXPECT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    EXPECT_EQ(::symlink("/dev/zero", dir.File("zero").c_str()), 0);
    EXPECT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    WriteFileBytes(dir.File("b.vlf"), kHello);
    WriteFileBytes(dir.File("t.txt"), "> hello\nHi there!\n");
    WriteFileBytes(dir.File("s.txt"), "a cat is an animal\n");
  }
};

TEST(FaultsCli, EveryCommandRefusesSpecialFilesAtOnce) {
  Specials s;
  for (const std::string special : {"pipe", "zero", "folder"}) {
    std::vector<std::vector<std::string>> commands = {
        {"check", special},
        {"ask", special, "hello"},
        {"test", special, "t.txt"},
        {"test", "b.vlf", special},
        {"lorewell", "build", special, "db"},
        {"lorewell", "build", "--stop-words", special, "s.txt", "db"},
        {"chat", special},
        {"serve", "--port", "0", special},
    };
    for (const auto& args : commands) {
      const CliRun r = RunCli(s.dir, args, "hello\n");
      std::string shown;
      for (const auto& a : args) shown += a + " ";
      EXPECT_EQ(r.code, 2) << shown << r.out << r.err;
      EXPECT_NE(r.err.find("cannot read " + special + ": "), std::string::npos) << shown << r.err;
    }
  }
  // A database folder whose files are special.
  ASSERT_EQ(RunCli(s.dir, {"lorewell", "build", "s.txt", "db"}).code, 0);
  for (const char* file : {"Words.str", "LWData.str", "WordIndex.idx"}) {
    const std::string path = s.dir.File(std::string("db/") + file);
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const CliRun r = RunCli(s.dir, {"lorewell", "ask", "db", "what", "is", "a", "cat"});
    EXPECT_EQ(r.code, 2) << file << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    ::unlink(path.c_str());
    ASSERT_EQ(RunCli(s.dir, {"lorewell", "build", "s.txt", "db"}).code, 0);
  }
}

TEST(FaultsCli, CheckTellsANonBrainAndAnEmptyFile) {
  TempDir dir;
  std::mt19937 rng(3);
  std::string random(100 * 1024, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  WriteFileBytes(dir.File("random.bin"), random);
  WriteFileBytes(dir.File("empty.vlf"), "");
  WriteFileBytes(dir.File("blank.vlf"), " \r\n\r\n");
  WriteFileBytes(dir.File("b.vlf"), kHello);
  WriteFileBytes(dir.File("saved-empty.vlf"), Script({"", "Velmor 9.0 Velmor-Language File", "-------States--------"}));

  for (const std::string& file : {std::string("random.bin"), std::string("/bin/ls")}) {
    const CliRun r = RunCli(dir, {"check", file});
    EXPECT_EQ(r.code, 0) << file;
    EXPECT_NE(r.out.find(file + ":1: warning: this does not look like a brain"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("0 errors, 1 warning"), std::string::npos) << r.err;
    EXPECT_EQ(RunCli(dir, {"check", "--strict", file}).code, 1);
  }
  for (const std::string file : {"empty.vlf", "blank.vlf"}) {
    const CliRun r = RunCli(dir, {"check", file});
    EXPECT_EQ(r.code, 1) << file;
    EXPECT_NE(r.out.find(file + ": the file is empty"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 error, 0 warnings"), std::string::npos) << r.err;
  }
  for (const std::string file : {"b.vlf", "saved-empty.vlf"}) {
    const CliRun r = RunCli(dir, {"check", file});
    EXPECT_EQ(r.code, 0) << file << r.out;
    EXPECT_NE(r.err.find("0 errors, 0 warnings"), std::string::npos) << file << r.err;
  }
}

TEST(FaultsCli, AskOnAnUnreadableBrainExitsTwo) {
  Specials s;
  for (const std::string file : {"zero", "folder", "missing.vlf"}) {
    const CliRun r = RunCli(s.dir, {"ask", file, "hello"});
    EXPECT_EQ(r.code, 2) << file;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("velmor ask: cannot read " + file), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunCli(s.dir, {"ask", "b.vlf", "hello"}).out, "Hi there!\n");
}

TEST(FaultsCli, ChatKeepsItsBrainWhenALoadFailsAndExitsOneWhenTheSaveAtExitFails) {
  Specials s;
  const CliRun load = RunCli(s.dir, {"chat", "b.vlf"}, "/load zero\nhello\n/load pipe\nhello\n");
  EXPECT_EQ(load.code, 0) << load.err;
  EXPECT_EQ(load.out,
            "cannot read zero: not a regular file (a folder, pipe or device); the brain is unchanged.\n"
            "Hi there!\n"
            "cannot read pipe: not a regular file (a folder, pipe or device); the brain is unchanged.\n"
            "Hi there!\n");

  const CliRun save = RunCli(s.dir, {"chat", "--save-on-exit", "folder", "b.vlf"}, "hello\n");
  EXPECT_EQ(save.code, 1);
  EXPECT_NE(save.out.find("Could not save the brain to folder: folder is a folder.\n"), std::string::npos) << save.out;
  EXPECT_NE(save.err.find("velmor chat: the brain was not saved to folder"), std::string::npos) << save.err;

  // A failed save is one message, saying why where the file system can
  // tell (not the engine's reasonless one as well).
  const CliRun why = RunCli(s.dir, {"chat", "b.vlf"}, "/save folder\n/save missing/x.vlf\n/save b.vlf/x.vlf\n");
  EXPECT_EQ(why.out,
            "Could not save the brain to folder: folder is a folder.\n"
            "Could not save the brain to missing/x.vlf: the folder missing does not exist.\n"
            "Could not save the brain to b.vlf/x.vlf: b.vlf is not a folder.\n");
}

// A reply of a megabyte of "ab" matched against "(a|b)*": the regular
// expression engine of the standard library recursed per character and
// crashed; the test must pass, and a mismatch must fail cleanly.
TEST(FaultsCli, TestMatchesAMegabyteReplyAgainstARegularExpression) {
  TempDir dir;
  std::vector<std::string> lines = {"Velmor 9.0 Velmor-Language File", "Fact {X} = {ab}", "For-Mode 0,0",
                                    "  Fragment AND,0,0, {big}, {}, {}", "  Response {},Task List,{},{}"};
  for (int i = 0; i < 19; ++i) lines.push_back("    Task {},Assignment,{X},{^Fact{X}^Fact{X}}");
  lines.push_back("    Task {^Fact{X}},Just Text,{},{}");  // 2^20 bytes
  WriteFileBytes(dir.File("big.vlf"), Script(lines));
  WriteFileBytes(dir.File("match.txt"), "> big\n~ (a|b)*\n");
  WriteFileBytes(dir.File("mismatch.txt"), "> big\n~ (a|b)*c\n");
  WriteFileBytes(dir.File("bad.txt"), "> big\n~ (a|b\n");
  const CliRun match = RunCli(dir, {"test", "big.vlf", "match.txt"});
  EXPECT_EQ(match.code, 0) << match.out.substr(0, 300) << match.err;
  EXPECT_NE(match.out.find("1 passed, 0 failed"), std::string::npos);
  const CliRun mismatch = RunCli(dir, {"test", "big.vlf", "mismatch.txt"});
  EXPECT_EQ(mismatch.code, 1);
  EXPECT_GT(mismatch.out.size(), size_t{1} << 21);  // the reply, shown twice
  EXPECT_NE(mismatch.out.find("0 passed, 1 failed"), std::string::npos);
  const CliRun bad = RunCli(dir, {"test", "big.vlf", "bad.txt"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("bad regular expression"), std::string::npos) << bad.out.substr(0, 300);
}

TEST(FaultsCli, FuelBoundsEachReply) {
  TempDir dir;
  WriteFileBytes(dir.File("loop.vlf"), Script({"Velmor 9.0 Velmor-Language File", "For-Mode 0,0",
                                                "  Fragment AND,0,0, {count}, {}, {}",
                                                "  Response {},Task List,{},{}",
                                                "    Task {},Set Label,{top},{}",
                                                "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
                                                "    Task {},Goto,{top},{}",
                                                "For-Mode 0,0",
                                                "  Fragment AND,0,0, {show}, {}, {}",
                                                "  Response {N=^Fact{N}},Just Text,{},{}"}));
  const CliRun small = RunCli(dir, {"ask", "--fuel", "100000", "--fact", "N=0", "loop.vlf", "count", "show"});
  EXPECT_EQ(small.code, 0) << small.err;
  ASSERT_EQ(small.out.find("\nN="), 0u) << small.out;  // count says nothing, show says N
  const int n = std::atoi(small.out.c_str() + small.out.find("N=") + 2);
  EXPECT_GT(n, 10);
  EXPECT_LT(n, 10000);
  EXPECT_EQ(RunCli(dir, {"ask", "--fuel", "lots", "loop.vlf", "x"}).code, 2);
}

}  // namespace
}  // namespace velmor::test
