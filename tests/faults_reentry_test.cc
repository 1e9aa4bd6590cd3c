// Host functions that misbehave while the engine is running, through the C
// exports of libvelmor.so: an output callback that calls back into the
// library (GetFact, RequestResponseFor, FinalBrain, LoadVLF), one that
// answers every output with more input, and host functions that throw.
// The running call must finish on objects that are still alive, and the
// library must answer normally afterwards.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "faults_support.h"
#include "test_support.h"

namespace velmor {
namespace {

using faults::Messages;
using Lines = std::vector<std::string>;

// The callback the library calls; each test decides what it does.
std::function<void(const std::string&)> g_on_output;
std::vector<std::string> g_received;

void VELMOR_CALL Trampoline(const char* text) {
  g_received.emplace_back(text);
  if (g_on_output) g_on_output(text);
}

const Lines kBrain = {
    "For-Mode 0,0",
    "  Fragment AND,0,0, {hello}, {}, {}",
    "  Response {hi},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {nested}, {}, {}",
    "  Response {nested answer},Just Text,{},{}",
    // Speaks, then goes on working after the host has had the word.
    "For-Mode 0,0",
    "  Fragment AND,0,0, {steps}, {}, {}",
    "  Response {last},Task List,{},{}",
    "    Task {first},Just Text,{},{}",
    "    Task {},Assignment,{after},{yes}",
    "    Task {second},Just Text,{},{}",
};

const Lines kOtherBrain = {
    "For-Mode 0,0",
    "  Fragment Initialize,0,0, {}, {}, {}",
    "  Response {loaded},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {hello}, {}, {}",
    "  Response {hello from the other brain},Just Text,{},{}",
};

std::string Script(const Lines& lines) {
  std::string s = "Velmor 9.0 Velmor-Language File\r\n";
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class FaultsReentry : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string brain_file = dir.File("brain.vlf");
  std::string other_file = dir.File("other.vlf");

  void SetUp() override {
    ASSERT_NE(faults::L().handle, nullptr) << dlerror();
    test::WriteFileBytes(brain_file, Script(kBrain));
    test::WriteFileBytes(other_file, Script(kOtherBrain));
    Messages::Capture();
    g_on_output = nullptr;
    g_received.clear();
    FAULTS_EXPORT(InitBrain);
    FAULTS_EXPORT(LoadVLF);
    InitBrain(Trampoline);
    LoadVLF(brain_file.c_str());
    ASSERT_TRUE(Messages::Taken().empty());
  }
  void TearDown() override {
    g_on_output = nullptr;
    FAULTS_EXPORT(FinalBrain);
    FinalBrain();
  }
  // What the callback receives for one more input, with no misbehaviour.
  std::vector<std::string> Answer(const char* input) {
    FAULTS_EXPORT(RequestResponseFor);
    g_on_output = nullptr;
    g_received.clear();
    RequestResponseFor(input);
    return g_received;
  }
};

using Texts = std::vector<std::string>;

TEST_F(FaultsReentry, CallbackReadsAFactAndAsksAgainFromInsideAnOutput) {
  FAULTS_EXPORT(AddFact);
  FAULTS_EXPORT(GetFactN);
  FAULTS_EXPORT(RequestResponseFor);
  AddFact("who", "Ann");
  std::string fact;
  g_on_output = [&](const std::string& text) {
    if (text != "hi") return;
    char buf[64];
    GetFactN("who", buf, sizeof buf);
    fact = buf;
    RequestResponseFor("nested");
  };
  RequestResponseFor("hello");
  EXPECT_EQ(fact, "Ann");
  EXPECT_EQ(g_received, (Texts{"hi", "nested answer"}));
  EXPECT_EQ(Answer("hello"), Texts{"hi"});
}

TEST_F(FaultsReentry, CallbackFinalizesTheBrainThatIsSpeaking) {
  FAULTS_EXPORT(FinalBrain);
  FAULTS_EXPORT(RequestResponseFor);
  FAULTS_EXPORT(GetFactN);
  FAULTS_EXPORT(LoadVLF);
  g_on_output = [&](const std::string& text) {
    if (text == "first") FinalBrain();
  };
  RequestResponseFor("steps");
  // The running response finishes on the finalized brain, which lives
  // until the call returns; then there is no brain.
  EXPECT_EQ(g_received, (Texts{"first", "second", "last"}));
  char buf[16] = "junk";
  EXPECT_EQ(GetFactN("after", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(Answer("hello").empty());
  LoadVLF(brain_file.c_str());
  EXPECT_EQ(Answer("hello"), Texts{"hi"});
}

TEST_F(FaultsReentry, CallbackLoadsAnotherBrainWhileTheOldOneSpeaks) {
  FAULTS_EXPORT(LoadVLF);
  FAULTS_EXPORT(RequestResponseFor);
  FAULTS_EXPORT(GetFactN);
  g_on_output = [&](const std::string& text) {
    if (text == "first") LoadVLF(other_file.c_str());
  };
  RequestResponseFor("steps");
  // The new brain greets from its Initialize clause inside the callback;
  // the old one finishes its task list.
  EXPECT_EQ(g_received, (Texts{"first", "loaded", "second", "last"}));
  char buf[16];
  GetFactN("after", buf, sizeof buf);
  EXPECT_STREQ(buf, "#");  // the assignment went to the old brain
  EXPECT_EQ(Answer("hello"), Texts{"hello from the other brain"});
  EXPECT_TRUE(Messages::Taken().empty());
}

TEST_F(FaultsReentry, CallbackAnsweringEveryOutputWithTwoInputsEnds) {
  FAULTS_EXPORT(RequestResponseFor);
  long calls = 0;
  g_on_output = [&](const std::string&) {
    ++calls;
    RequestResponseFor("hello");
    RequestResponseFor("hello");
  };
  RequestResponseFor("hello");
  EXPECT_GT(calls, 64);
  EXPECT_EQ(Answer("hello"), Texts{"hi"});
}

// A C++ host whose callback throws: the export swallows the exception, and
// the nesting counts of the abandoned cycles do not stay behind (more than
// kMaxCycleNesting of them would silence the brain for good).
TEST_F(FaultsReentry, ThrowingCallbackLeavesTheBrainAnswering) {
  FAULTS_EXPORT(RequestResponseFor);
  g_on_output = [](const std::string&) { throw std::runtime_error("host failure"); };
  for (int i = 0; i < 3 * 64; ++i) RequestResponseFor("hello");
  EXPECT_EQ(Answer("hello"), Texts{"hi"});
  g_on_output = [](const std::string& text) {
    if (text == "first") throw 42;
  };
  RequestResponseFor("steps");
  EXPECT_EQ(Answer("steps"), (Texts{"first", "second", "last"}));
}

// A message handler that throws while an included file is being read: the
// file is closed and taken off the chain of open files, so that the same
// brain can include it again.
TEST_F(FaultsReentry, ThrowingMessageHandlerLeavesIncludesWorking) {
  FAULTS_EXPORT(LoadVLF);
  FAULTS_EXPORT(RequestResponseFor);
  FAULTS_EXPORT(VelmorSetMessageHandler);
  const std::string part = dir.File("part.vlf");
  test::WriteFileBytes(part, Script({"Task {},Just Text,{},{}",  // an error: no current response
                                     "For-Mode 0,0", "  Fragment AND,0,0, {part}, {}, {}",
                                     "  Response {from the part},Just Text,{},{}"}));
  // "code" reads the part through an INCLUDE line kept in a collection.
  test::WriteFileBytes(brain_file, Script({"Start-Collection {Code}, {unsorted}", "Include {" + part + "}",
                                           "End-Collection", "For-Mode 0,0", "  Fragment AND,0,0, {code}, {}, {}",
                                           "  Response {Code},Make Code,{},{}"}));
  LoadVLF(brain_file.c_str());
  VelmorSetMessageHandler([](const char*) { throw std::runtime_error("handler failure"); });
  RequestResponseFor("code");
  Messages::Capture();
  RequestResponseFor("code");
  const std::vector<std::string> shown = Messages::Taken();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "No Current Response In Line 2");
  EXPECT_EQ(Answer("part"), Texts{"from the part"});
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

const std::vector<std::string> kFinalizingBrain = {
    "For-Mode 0,0",
    "  Fragment Finalize,0,0, {}, {}, {}",
    "  Response {goodbye},Just Text,{},{}",
};

TEST(FaultsReentryFinalize, CallbackOfAFinalizeClauseFinalizesOrLoadsAgain) {
  ASSERT_NE(faults::L().handle, nullptr) << dlerror();
  FAULTS_EXPORT(InitBrain);
  FAULTS_EXPORT(LoadVLF);
  FAULTS_EXPORT(FinalBrain);
  FAULTS_EXPORT(RequestResponseFor);
  test::TempDir dir;
  const std::string file = dir.File("final.vlf");
  std::string script;
  for (const auto& l : kFinalizingBrain) script += l + "\r\n";
  test::WriteFileBytes(file, script);
  Messages::Capture();
  for (int nested_load = 0; nested_load < 2; ++nested_load) {
    g_received.clear();
    bool armed = true;
    g_on_output = [&](const std::string& text) {
      if (text != "goodbye" || !armed) return;
      armed = false;
      if (nested_load) LoadVLF(file.c_str());  // finalizes the brain again, then loads
      else FinalBrain();
    };
    InitBrain(Trampoline);
    LoadVLF(file.c_str());
    FinalBrain();  // the clause's callback finalizes (or replaces) the brain mid-call
    EXPECT_FALSE(g_received.empty());
    EXPECT_EQ(g_received.front(), "goodbye");
    // The library still works: a brain that a nested LoadVLF made stays.
    g_received.clear();
    RequestResponseFor("x");
    EXPECT_EQ(g_received.empty(), nested_load == 0);
    g_on_output = nullptr;
    FinalBrain();
  }
  g_on_output = nullptr;
}

}  // namespace
}  // namespace velmor
