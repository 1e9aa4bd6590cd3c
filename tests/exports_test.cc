// The C exports, loaded from libvelmor.so as a host loads them: callback
// rules, null pointers, bounded siblings and bad input. Each test runs in a
// process of its own (ctest), so the library's state starts fresh.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "test_support.h"
#include "velmor/velmor.h"

namespace {

// The library, loaded once per process, with every export resolved.
struct Lib {
  void* handle = nullptr;
  template <class F>
  F Get(const char* name) {
    void* p = dlsym(handle, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }
  Lib() { handle = dlopen(VELMOR_SHARED_LIB, RTLD_NOW | RTLD_LOCAL); }
};

Lib& L() {
  static Lib lib;
  return lib;
}

#define EXPORT(name) auto name = L().Get<decltype(&::name)>(#name)

std::vector<std::string> g_received;
void VELMOR_CALL Collect(const char* text) { g_received.emplace_back(text); }

const std::string kNoKnowledge = "Sorry, I can't answer you because I don't know anything at all yet...";

TEST(Exports, LibraryLoads) { ASSERT_NE(L().handle, nullptr) << dlerror(); }

TEST(Exports, CallbackBrainDeliversThroughTheCallback) {
  EXPORT(InitBrain);
  EXPORT(GetResponseFor);
  g_received.clear();
  InitBrain(Collect);
  char buf[512] = "junk";
  GetResponseFor("hello", buf);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0], kNoKnowledge);
}

TEST(Exports, NullCallbackDropsOutput) {
  EXPORT(InitBrain);
  EXPORT(GetResponseFor);
  InitBrain(nullptr);
  char buf[512] = "junk";
  GetResponseFor("hello", buf);
  EXPECT_STREQ(buf, "");
}

TEST(Exports, QueueingBrainJoinsRepliesWithTwoBlanks) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(RequestResponseFor);
  EXPORT(GetResponseFor);
  InitBrainWithoutCallback();
  RequestResponseFor("A");
  char buf[1024];
  GetResponseFor("B", buf);
  EXPECT_EQ(std::string(buf), kNoKnowledge + "  " + kNoKnowledge);
}

TEST(Exports, LoadVLFAsFirstCallForwardsToNoCallback) {
  EXPORT(LoadVLF);
  EXPORT(GetResponseFor);
  EXPORT(VelmorSetMessageHandler);
  EXPORT(InitBrain);
  EXPORT(FinalBrain);
  // As at load when run in a process of its own: no brain, no callback.
  InitBrain(nullptr);
  FinalBrain();
  VelmorSetMessageHandler([](const char*) {});
  LoadVLF("no-such-file.vlf");
  char buf[512] = "junk";
  GetResponseFor("hi", buf);
  EXPECT_STREQ(buf, "");
}

TEST(Exports, LoadVLFKeepsTheQueueOfTheOldBrain) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(LoadVLF);
  EXPORT(GetResponseFor);
  EXPORT(VelmorSetMessageHandler);
  std::vector<std::string>* messages = new std::vector<std::string>();
  static std::vector<std::string>* sink = messages;
  VelmorSetMessageHandler([](const char* t) { sink->emplace_back(t); });
  InitBrainWithoutCallback();
  LoadVLF("no-such-file.vlf");
  ASSERT_EQ(sink->size(), 1u);
  EXPECT_EQ((*sink)[0], "Could not open file: no-such-file.vlf");
  char buf[512];
  GetResponseFor("hi", buf);
  EXPECT_EQ(std::string(buf), kNoKnowledge);
  delete messages;
}

TEST(Exports, NullPointersReadAsEmptyTexts) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(GetResponseFor);
  EXPORT(FromInputStack);
  EXPORT(AddFact);
  EXPORT(GetFact);
  EXPORT(AddState);
  EXPORT(SwitchStateTo);
  EXPORT(GetCurrentState);
  EXPORT(AddToOutputStack);
  EXPORT(FromOutputStack);
  EXPORT(IsInDataCollection);
  EXPORT(DoResponseFor);
  EXPORT(DeleteObject);
  EXPORT(ModifyNamedObject);
  EXPORT(ActivateProc);
  EXPORT(GotoProcStep);
  EXPORT(AddMember);
  EXPORT(RemoveMember);
  EXPORT(LoadCollection);
  EXPORT(SaveCollection);
  EXPORT(ClearCollection);
  EXPORT(SetCollectionUnsorted);
  EXPORT(GetResponseForFile);
  InitBrainWithoutCallback();
  char buf[512];
  GetResponseFor(nullptr, buf);
  EXPECT_EQ(std::string(buf), kNoKnowledge);
  FromInputStack(nullptr, buf);
  EXPECT_STREQ(buf, "");
  AddFact(nullptr, "v");
  GetFact(nullptr, buf);
  EXPECT_STREQ(buf, "v");
  SwitchStateTo(nullptr);
  GetCurrentState(buf);
  EXPECT_STREQ(buf, "");
  AddState(nullptr);
  AddToOutputStack(nullptr);
  FromOutputStack(nullptr, buf);  // index "" reads the newest entry
  EXPECT_EQ(std::string(buf), kNoKnowledge);
  EXPECT_EQ(IsInDataCollection(nullptr, nullptr), 0);
  DoResponseFor(nullptr);
  DeleteObject(nullptr);
  ModifyNamedObject(nullptr, nullptr, nullptr);
  ActivateProc(nullptr);
  GotoProcStep(nullptr);
  AddMember(nullptr, nullptr);
  RemoveMember(nullptr, nullptr);
  LoadCollection(nullptr, nullptr);
  SaveCollection(nullptr, nullptr);
  ClearCollection(nullptr);
  SetCollectionUnsorted(nullptr);
  GetResponseForFile(nullptr, nullptr);
  // Buffers that are null are never written.
  GetResponseFor("x", nullptr);
  GetFact("x", nullptr);
}

TEST(Exports, NoBrainMeansNothingHappensAndTextsAreEmpty) {
  EXPORT(GetResponseFor);
  EXPORT(GetFact);
  EXPORT(GetCurrentState);
  EXPORT(SaveVLF);
  EXPORT(FinalBrain);
  EXPORT(GetFactN);
  FinalBrain();  // whatever an earlier test in this process left
  char buf[64] = "junk";
  GetResponseFor("hi", buf);
  EXPECT_STREQ(buf, "");
  GetFact("x", buf);
  EXPECT_STREQ(buf, "");
  GetCurrentState(buf);
  EXPECT_STREQ(buf, "");
  SaveVLF("never-written.vlf");
  FinalBrain();
  EXPECT_EQ(GetFactN("x", buf, sizeof buf), 0);
}

TEST(Exports, FinalBrainRunsNoMoreAndClearsTheBrain) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(FinalBrain);
  EXPORT(AddFact);
  EXPORT(GetFact);
  InitBrainWithoutCallback();
  AddFact("a", "1");
  FinalBrain();
  char buf[16] = "junk";
  GetFact("a", buf);
  EXPECT_STREQ(buf, "");
}

// A buffer with guard bytes on both sides, to catch any write past its size.
struct Guarded {
  static constexpr size_t kGuard = 64;
  std::vector<char> bytes;
  explicit Guarded(size_t size) : bytes(size + 2 * kGuard, '\x5A') {}
  char* data() { return bytes.data() + kGuard; }
  bool GuardsIntact(size_t size) const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes[i] != '\x5A' || bytes[kGuard + size + i] != '\x5A') return false;
    return true;
  }
};

TEST(Exports, BoundedSiblingsNeverWritePastTheSize) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(GetResponseForN);
  EXPORT(GetFactN);
  EXPORT(AddFact);
  EXPORT(AddToInputStack);
  EXPORT(FromInputStackN);
  EXPORT(AddToOutputStack);
  EXPORT(FromOutputStackN);
  EXPORT(GetCurrentStateN);
  EXPORT(SwitchStateTo);
  EXPORT(VelmorLastReply);
  InitBrainWithoutCallback();
  const std::string value(300, 'v');
  AddFact("long", value.c_str());
  AddToInputStack(value.c_str());
  AddToOutputStack(value.c_str());
  SwitchStateTo(value.c_str());
  for (int32_t size : {0, 1, 2, 10, 299, 300, 301, 1000}) {
    const size_t n = static_cast<size_t>(size);
    {
      Guarded g(n);
      EXPECT_EQ(GetFactN("long", g.data(), size), 300);
      EXPECT_TRUE(g.GuardsIntact(n)) << size;
      if (size >= 1) {
        EXPECT_EQ(std::strlen(g.data()), std::min<size_t>(300, n - 1));
      }
    }
    {
      Guarded g(n);
      EXPECT_EQ(FromInputStackN("0", g.data(), size), 300);
      EXPECT_TRUE(g.GuardsIntact(n)) << size;
    }
    {
      Guarded g(n);
      EXPECT_EQ(FromOutputStackN("0", g.data(), size), 300);
      EXPECT_TRUE(g.GuardsIntact(n)) << size;
    }
    {
      Guarded g(n);
      EXPECT_EQ(GetCurrentStateN(g.data(), size), 300);
      EXPECT_TRUE(g.GuardsIntact(n)) << size;
    }
  }
  // Each cycle pushes on the stacks, so the replies are checked apart.
  for (int32_t size : {0, 1, 2, 10, 69, 70, 71, 1000}) {
    const size_t n = static_cast<size_t>(size);
    {
      Guarded g(n);
      EXPECT_EQ(GetResponseForN("hi", g.data(), size), static_cast<int32_t>(kNoKnowledge.size()));
      EXPECT_TRUE(g.GuardsIntact(n)) << size;
    }
    {
      Guarded g(n);
      EXPECT_EQ(VelmorLastReply(g.data(), size), static_cast<int32_t>(kNoKnowledge.size()));
      EXPECT_TRUE(g.GuardsIntact(n)) << size;
      if (size > static_cast<int32_t>(kNoKnowledge.size())) {
        EXPECT_EQ(std::string(g.data()), kNoKnowledge);
      }
    }
  }
  EXPECT_EQ(GetFactN("long", nullptr, 100), 300);
  char one[1] = {'q'};
  EXPECT_EQ(GetFactN("long", one, -5), 300);
  EXPECT_EQ(one[0], 'q');
}

TEST(Exports, GetResponseForFileWritesTheReplyAndCRLF) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(GetResponseForFile);
  EXPORT(VelmorLastReply);
  velmor::test::TempDir dir;
  InitBrainWithoutCallback();
  const std::string file = dir.File("reply.txt");
  velmor::test::WriteFileBytes(file, "old content that is longer than the reply, surely, yes indeed it is long");
  GetResponseForFile("hi", file.c_str());
  EXPECT_EQ(velmor::test::ReadFileBytes(file), kNoKnowledge + "\r\n");
  char buf[256];
  EXPECT_EQ(VelmorLastReply(buf, sizeof buf), static_cast<int32_t>(kNoKnowledge.size()));
  // A file that cannot be created is ignored; the cycle has run.
  GetResponseForFile("again", dir.File("missing/dir/reply.txt").c_str());
}

TEST(Exports, BadInputNeverCrashes) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(GetResponseForN);
  EXPORT(AddFact);
  EXPORT(GetFactN);
  EXPORT(AddMember);
  EXPORT(IsInDataCollection);
  InitBrainWithoutCallback();
  std::string big(1 << 20, 'a');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = ' ';
  std::vector<char> buf(1 << 21);
  EXPECT_GT(GetResponseForN(big.c_str(), buf.data(), static_cast<int32_t>(buf.size())), 0);
  std::string high;
  for (int c = 1; c < 256; ++c) high += static_cast<char>(c);
  for (int i = 0; i < 3; ++i) high += high;
  EXPECT_GT(GetResponseForN(high.c_str(), buf.data(), 64), 0);
  AddFact(high.c_str(), big.c_str());
  EXPECT_EQ(GetFactN(high.c_str(), buf.data(), static_cast<int32_t>(buf.size())), static_cast<int32_t>(big.size()));
  // NUL-free binary garbage.
  std::string garbage;
  uint32_t x = 2463534242u;
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    char c = static_cast<char>(x & 0xFF);
    garbage += c == 0 ? '^' : c;
  }
  EXPECT_GE(GetResponseForN(garbage.c_str(), buf.data(), 16), 0);
  AddMember(garbage.c_str(), garbage.c_str());
  IsInDataCollection(garbage.c_str(), big.c_str());
}

TEST(Exports, InitBrainClearsTheCurrentDirectoryFlagOnlyWithACallback) {
  // Observable only through SaveVLF's target: covered with the script
  // writer. Here: re-initialising replaces the brain without leaking it.
  EXPORT(InitBrain);
  EXPORT(InitBrainWithoutCallback);
  EXPORT(AddFact);
  EXPORT(GetFact);
  InitBrainWithoutCallback();
  AddFact("a", "1");
  InitBrain(nullptr);
  char buf[16];
  GetFact("a", buf);
  EXPECT_STREQ(buf, "#");
}

TEST(Exports, TextResultsEndAtTheirFirstNul) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(LoadVLF);
  EXPORT(GetResponseFor);
  EXPORT(GetResponseForN);
  velmor::test::TempDir dir;
  const std::string script = dir.File("nul.vlf");
  static const char kScript[] = "For-Mode 0,0\r\nResponse {ab\0cd},Just Text,{},{}\r\n";
  velmor::test::WriteFileBytes(script, std::string(kScript, sizeof kScript - 1));
  InitBrainWithoutCallback();
  LoadVLF(script.c_str());
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  GetResponseFor("x", buf);
  EXPECT_EQ(std::string(buf, 4), std::string("ab\0z", 4));
  EXPECT_EQ(GetResponseForN("x", buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "ab");
}

// The path rules: LoadVLF tries the name, then the current directory, "/"
// and the name; only the second sets the flag by which SaveVLF prefixes
// every name (an absolute one too) with the current directory and "/".
TEST(Exports, LoadAndSaveFollowTheCurrentDirectoryRule) {
  EXPORT(InitBrain);
  EXPORT(InitBrainWithoutCallback);
  EXPORT(LoadVLF);
  EXPORT(SaveVLF);
  EXPORT(GetResponseFor);
  EXPORT(GetResponseForFile);
  EXPORT(FinalBrain);
  velmor::test::TempDir dir;
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  // The current directory, "/", then the absolute name given to SaveVLF:
  // made to exist, so that a prefixed save can succeed there.
  const std::string nested = dir.path + dir.path;
  ASSERT_TRUE(std::filesystem::create_directories(nested));
  const std::string base = "velmor-path-rule-" + std::to_string(getpid()) + ".vlf";
  velmor::test::WriteFileBytes(dir.File(base), "For-Mode 0,0\r\nResponse {loaded},Just Text,{},{}\r\n");
  auto saved_at = [&](const std::string& name) {
    return std::filesystem::exists(dir.File(name)) ? "plain"
           : std::filesystem::exists(nested + "/" + name) ? "prefixed"
                                                          : "nowhere";
  };
  char buf[256];

  InitBrainWithoutCallback();
  LoadVLF(("/" + base).c_str());  // not at the root: found under the current directory
  GetResponseFor("x", buf);
  EXPECT_STREQ(buf, "loaded");
  SaveVLF(dir.File("a.vlf").c_str());
  EXPECT_STREQ(saved_at("a.vlf"), "prefixed");
  // A reply file takes its name as given.
  GetResponseForFile("x", dir.File("reply.txt").c_str());
  EXPECT_STREQ(saved_at("reply.txt"), "plain");
  InitBrainWithoutCallback();  // keeps the flag
  SaveVLF(dir.File("b.vlf").c_str());
  EXPECT_STREQ(saved_at("b.vlf"), "prefixed");
  InitBrain(nullptr);  // clears it
  SaveVLF(dir.File("c.vlf").c_str());
  EXPECT_STREQ(saved_at("c.vlf"), "plain");
  InitBrainWithoutCallback();
  LoadVLF(base.c_str());  // found as given: no flag
  SaveVLF(dir.File("d.vlf").c_str());
  EXPECT_STREQ(saved_at("d.vlf"), "plain");
  FinalBrain();
  ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace

namespace {

std::atomic<int> g_ticks{0};
void VELMOR_CALL CountTicks(const char* text) {
  if (std::string(text) == "still here") ++g_ticks;
}

TEST(Exports, VolitionSpeaksAboutOnceASecondThroughTheCallback) {
  EXPORT(InitBrain);
  EXPORT(LoadVLF);
  EXPORT(BrainWakeup);
  EXPORT(BrainSleep);
  EXPORT(FinalBrain);
  EXPORT(GetResponseFor);
  velmor::test::TempDir dir;
  const std::string script = dir.File("volition.vlf");
  velmor::test::WriteFileBytes(script,
                               "For-Mode 0,0\r\n"
                               "Fragment Volition,0,0, {0}, {}, {}\r\n"
                               "Response {still here},Just Text,{},{}\r\n");
  InitBrain(CountTicks);
  LoadVLF(script.c_str());
  BrainWakeup();
  const auto start = std::chrono::steady_clock::now();
  while (g_ticks < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  BrainSleep();
  const int seen = g_ticks;
  EXPECT_GE(seen, 2);
  // About once a second: two ticks take at least one second between them.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  char buf[256];
  GetResponseFor("x", buf);  // a call while asleep runs normally
  FinalBrain();
}

}  // namespace

namespace {

// What the tick's callback does once it has been called from the timer
// thread: sleep, finalize, or load a new brain, from inside the tick.
enum class TickAction { Sleep, Final, Load };
std::atomic<int> g_action{0};
std::atomic<bool> g_acted{false};
std::string g_reload_script;

void VELMOR_CALL ActFromTick(const char*) {
  if (g_acted.exchange(true)) return;
  Lib& l = L();
  switch (static_cast<TickAction>(g_action.load())) {
    case TickAction::Sleep: l.Get<decltype(&::BrainSleep)>("BrainSleep")(); break;
    case TickAction::Final: l.Get<decltype(&::FinalBrain)>("FinalBrain")(); break;
    case TickAction::Load: l.Get<decltype(&::LoadVLF)>("LoadVLF")(g_reload_script.c_str()); break;
  }
}

TEST(Exports, CallsFromInsideATickNeitherDeadlockNorUseFreedMemory) {
  EXPORT(InitBrain);
  EXPORT(LoadVLF);
  EXPORT(BrainWakeup);
  EXPORT(FinalBrain);
  EXPORT(GetResponseFor);
  velmor::test::TempDir dir;
  const std::string script = dir.File("tick.vlf");
  velmor::test::WriteFileBytes(script,
                               "For-Mode 0,0\r\nFragment Volition,0,0, {0}, {}, {}\r\n"
                               "Response {tick},Just Text,{},{}\r\n");
  g_reload_script = script;
  for (TickAction action : {TickAction::Sleep, TickAction::Final, TickAction::Load}) {
    g_action = static_cast<int>(action);
    g_acted = false;
    InitBrain(ActFromTick);
    LoadVLF(script.c_str());
    BrainWakeup();
    const auto start = std::chrono::steady_clock::now();
    while (!g_acted && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(g_acted) << static_cast<int>(action);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buf[256];
    GetResponseFor("still answering", buf);  // the library is usable afterwards
    FinalBrain();
  }
}

}  // namespace

namespace {

// What the timer queued for a brain without callback is taken without a
// cycle, and only once; a buffer too small for it takes nothing.
TEST(Exports, VelmorTakeOutputTakesWhatATickQueued) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(LoadVLF);
  EXPORT(BrainWakeup);
  EXPORT(BrainSleep);
  EXPORT(FinalBrain);
  EXPORT(GetResponseFor);
  EXPORT(FromInputStack);
  EXPORT(VelmorTakeOutput);
  velmor::test::TempDir dir;
  const std::string script = dir.File("take.vlf");
  // 694E-9 days is about 0.06 s: the first tick fires it.
  velmor::test::WriteFileBytes(script,
                               "For-Mode 0,0\r\nFragment Volition,0,0, {694E-9}, {}, {}\r\n"
                               "Response {queued},Just Text,{},{}\r\n");
  InitBrainWithoutCallback();
  LoadVLF(script.c_str());
  BrainWakeup();
  const auto start = std::chrono::steady_clock::now();
  while (VelmorTakeOutput(nullptr, 0) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  BrainSleep();
  char small[4];
  const int32_t n = VelmorTakeOutput(small, sizeof small);
  ASSERT_GE(n, 6);
  EXPECT_STREQ(small, "que");
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  EXPECT_EQ(VelmorTakeOutput(buf.data(), n + 1), n);
  EXPECT_EQ(std::string(buf.data()).substr(0, 6), "queued");
  EXPECT_EQ(VelmorTakeOutput(buf.data(), n + 1), 0);
  char reply[256], input[64];
  GetResponseFor("x", reply);
  EXPECT_STREQ(reply, "queued");  // its own answer alone: the tick's was taken
  FromInputStack("1", input);
  EXPECT_STREQ(input, "");  // taking ran no cycle
  FinalBrain();
}

}  // namespace
