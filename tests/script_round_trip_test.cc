// Round trips: brains built at random through the C++ API are written, read
// into a new brain and written again. The two files must be byte-identical,
// the reloaded model must equal the original (objects, order, names and
// registry), and both brains must hold the same conversation. Then LoadVLF
// and SaveVLF through the library's exports, as a host calls them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/data_collection.h"
#include "model/pattern_children.h"
#include "script/script_reader.h"
#include "script/script_writer.h"
#include "test_support.h"
#include "text/text_utils.h"
#include "velmor/velmor.h"

namespace velmor {
namespace {

using test::TempDir;
using test::TestBrain;

// The generator takes fragment words, fact names and members from this list, and Conversation
// builds its inputs from it, so that a random input can meet a generated pattern. A pick is a
// remainder by the list's size, so adding or removing a word changes the brains that the seeds
// give.
const std::vector<std::string> kVocabulary = {"hello", "cat", "dog", "yes", "no", "time", "blue", "what", "name",
                                              "is", "the", "where"};

// Builds a random brain in the order the script lists it (parents attached
// before their children), so that registrations, Do-Before and Do-After
// lists come out in the same order as in a brain read from the script.
class BrainGenerator {
 public:
  // For a conversation, types that reach outside the process (programs,
  // files, libraries) or that can nest without end are left out.
  BrainGenerator(uint32_t seed, bool for_conversation) : rng_(seed), conversation_(for_conversation) {}

  // The names of collections, procedures and modes are drawn before the first pattern, so that
  // Reference can point at objects that are added only later. The objects then go in by section:
  // states, modes, procedures, facts, collections. The name lists are not cleared, so use a new
  // generator for each brain.
  void Build(BrainClass& b) {
    for (int i = Below(4); i > 0; --i) {
      states_.push_back(Text(8));
      b.AddState(states_.back());
    }
    // Names the later objects refer to, decided up front.
    for (int i = Below(4); i > 0; --i) collections_.push_back("Coll" + std::to_string(i) + Word());
    // The number in front keeps the names apart even when Text returns nothing: two procedures
    // begin with Proc2 and Proc1.
    for (int i = Below(3); i > 0; --i) procs_.push_back("Proc" + std::to_string(i) + Text(4));
    // The count includes the mode that a new brain already has, so the loop starts at 1: a count
    // of 3 gives the two names Mode1... and Mode2...
    const int modes = 1 + Below(3);
    for (int m = 1; m < modes; ++m) modes_.push_back("Mode" + std::to_string(m) + Text(4));

    // This mode is in the brain before it gets a Name, so it has to be registered by hand. The
    // other objects get their Name before they are added.
    KnowledgeClass& first = *b.Modes()[0];
    if (Chance(3)) {
      first.Name = NewName();
      b.Register(first.Name, &first);
    }
    Patterns(first);
    for (const std::string& name : modes_) {
      auto mode = std::make_unique<KnowledgeClass>();
      mode->Name = MaybeName();
      KnowledgeClass* raw = mode.get();
      b.AddMode(name, std::move(mode));
      Patterns(*raw);
    }
    for (const std::string& name : procs_) Procedure(b, name);
    // A fact name may be empty (Text can return nothing) or come up twice (Word has twelve
    // choices), so both cases go through the round trip.
    for (int i = Below(5); i > 0; --i) b.AddFact(Chance(4) ? Text(6) : Word(), Text(12));
    for (const std::string& name : collections_) Collection(b, name);
  }

 private:
  // Gives 0 to n - 1; for n of zero or less it gives 0 and takes no number from rng_. The
  // remainder is used in place of a std distribution, whose algorithm is left to each standard
  // library.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Chance(int one_in) { return Below(one_in) == 0; }
  // v must not be empty: Below would give 0 and v[0] would be out of range. Callers with lists
  // that may be empty check them first.
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<size_t>(Below(static_cast<int>(v.size())))]; }
  const std::string& Word() { return Pick(kVocabulary); }

  // Any byte but CR and 0x1A, braces only in balanced pairs.
  std::string Text(int max_len, int depth = 0) {
    // The pool holds no braces and no "^"; those come only from the branches of the loop below.
    static const std::string kPool =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.;:=-+!?'\"()[]<>/\\#~*&%$@|_`\t\n";
    std::string s;
    // n counts draws, not bytes. A draw that opens a group adds its braces and contents, so
    // Text(4) can return more than four bytes.
    for (int n = Below(max_len + 1); n > 0; --n) {
      const int k = Below(20);
      // Both braces are added at once, so they stay paired. At depth 3 a k of 0 falls through to
      // the pool, which limits groups to three levels. In a brain for conversation a k of 2 falls
      // through as well, so its texts hold no "^".
      if (k == 0 && depth < 3) s += "{" + Text(4, depth + 1) + "}";
      else if (k == 1) s += static_cast<char>(0x80 + Below(128));
      else if (k == 2 && !conversation_) s += '^';
      else s += kPool[static_cast<size_t>(Below(static_cast<int>(kPool.size())))];
    }
    return s;
  }

  std::string NewName() { return "N" + std::to_string(++names_) + Text(3); }
  // About two objects in three stay unnamed, and the writer gives those no Name-Object line.
  std::string MaybeName() { return Chance(3) ? NewName() : std::string(); }

  // Mixes zero, small numbers of both signs (-10 to 9), the whole 32-bit range and 0 to 99, so
  // that signs and long numbers are written and read too.
  int32_t Number() {
    switch (Below(4)) {
      case 0: return 0;
      case 1: return Below(20) - 10;
      case 2: return static_cast<int32_t>(rng_());
      default: return Below(100);
    }
  }

  uint8_t FragmentType() {
    while (true) {
      const uint8_t t = static_cast<uint8_t>(Below(kFragmentTypeCount));
      if (conversation_ && t == kFragExternal) continue;
      return t;
    }
  }

  // The continue inside the switch belongs to the while loop, so a type that is left out is drawn
  // again, not replaced by a fixed one.
  uint8_t ActionType() {
    while (true) {
      const uint8_t t = static_cast<uint8_t>(Below(kResponseTypeCount));
      if (!conversation_) return t;
      switch (t) {
        case kRespAction: case kTaskSubmitThis: case kTaskLogThis: case kTaskAskLorewell: case kTaskLoadCollection:
        case kTaskSaveCollection: case kTaskMakeCode: case kTaskDoResponseFor: case kTaskGoto: case kTaskBranchIf:
        case kTaskCallDLL:
          continue;
        default:
          return t;
      }
    }
  }

  // A name that fragments and actions look up: a state, fact word,
  // collection, procedure or mode, or any text.
  std::string Reference() {
    // An empty list leaves the switch by break and ends at Text(6), so Pick is not called on a
    // list without names.
    switch (Below(6)) {
      case 0: if (!states_.empty()) return Pick(states_); break;
      case 1: if (!collections_.empty()) return Pick(collections_); break;
      case 2: if (!procs_.empty()) return Pick(procs_); break;
      case 3: if (!modes_.empty()) return Pick(modes_); break;
      case 4: return Word();
      default: break;
    }
    return Text(6);
  }

  // A template because patterns and step patterns both take fragments through AddFragment.
  template <class Owner>
  void Fragments(Owner& owner) {
    for (int i = Below(4); i > 0; --i) {
      auto f = std::make_unique<WordFragmentClass>();
      f->Relation = FragmentType();
      f->WordFrag = Chance(4) ? Text(10) : Word();
      f->Bonus = Number();
      f->Penalty = Number();
      f->TheName = Chance(2) ? Reference() : std::string();
      f->TheValue = Chance(2) ? Text(6) : std::string();
      f->Name = MaybeName();
      owner.AddFragment(std::move(f));
    }
  }

  // Responses and tasks share these field names, and the type is drawn from the same range for
  // both, so a task can hold any type a response can.
  template <class T>
  void ActionFields(T& o) {
    o.ResponseType = ActionType();
    o.OutText = Chance(3) ? Word() + " " + Word() : Text(16);
    o.TheName = Chance(2) ? Reference() : Text(6);
    o.TheValue = Chance(2) ? Text(6) : std::string();
    o.Name = MaybeName();
  }

  // max is included: Responses(owner, 2) adds 0, 1 or 2. Each response is handed over before its
  // tasks are made, so a named response is registered ahead of its named tasks; raw is taken first
  // because r is null after the move.
  template <class Owner>
  void Responses(Owner& owner, int max) {
    for (int i = Below(max + 1); i > 0; --i) {
      auto r = std::make_unique<ResponseClass>();
      ActionFields(*r);
      ResponseClass* raw = r.get();
      owner.AddResponse(std::move(r));
      for (int k = Below(3); k > 0; --k) {
        auto t = std::make_unique<TaskClass>();
        ActionFields(*t);
        raw->AddTask(std::move(t));
      }
    }
  }

  // Children are added in the order the script lists them under a pattern: fragments, responses,
  // thresholds, then state responses. Changing this order would change the order in which named
  // children are registered, and the models would no longer compare equal.
  void Patterns(KnowledgeClass& mode) {
    for (int i = Below(5); i > 0; --i) {
      auto p = std::make_unique<PatternClass>();
      p->Name = MaybeName();
      p->OrderBonus = Number();
      p->OrderPenalty = Number();
      PatternClass* raw = p.get();
      mode.AddPattern(std::move(p));
      Fragments(*raw);
      Responses(*raw, 3);
      for (int k = Below(3); k > 0; --k) {
        auto t = std::make_unique<ThresholdClass>();
        t->HitFrom = Below(4);
        // Adding 0 to 3 to HitFrom keeps the range from running backwards: from 2 with 1 added
        // gives 2,3.
        t->HitTo = t->HitFrom + Below(4);
        t->Name = MaybeName();
        ThresholdClass* th = t.get();
        raw->AddThreshold(std::move(t));
        Responses(*th, 2);
      }
      for (int k = Below(3); k > 0; --k) {
        auto s = std::make_unique<StateClass>();
        // About half the time a listed state is used if there is one; otherwise the text may name
        // no state at all, or be empty.
        s->StateName = !states_.empty() && Chance(2) ? Pick(states_) : Text(5);
        s->Name = MaybeName();
        StateClass* st = s.get();
        raw->AddStateResponse(std::move(s));
        Responses(*st, 2);
      }
    }
  }

  // A procedure has one to three steps, numbered downwards, so three steps are added as Step3...,
  // Step2..., Step1... The round trip must keep that order.
  void Procedure(BrainClass& b, const std::string& name) {
    auto proc = std::make_unique<ProcClass>();
    proc->Name = MaybeName();
    ProcClass* raw = proc.get();
    b.AddProcedure(name, std::move(proc));
    for (int s = 1 + Below(3); s > 0; --s) {
      auto step = std::make_unique<StepClass>();
      step->Prompt = Chance(2) ? Word() + "?" : Text(12);
      step->Name = MaybeName();
      StepClass* st = step.get();
      raw->AddStep("Step" + std::to_string(s) + Text(4), std::move(step));
      for (int k = Below(3); k > 0; --k) {
        auto sp = std::make_unique<StepPatternClass>();
        sp->Name = MaybeName();
        StepPatternClass* spp = sp.get();
        st->AddStepPattern(std::move(sp));
        Fragments(*spp);
        Responses(*spp, 2);
      }
    }
  }

  void Collection(BrainClass& b, const std::string& name) {
    auto c = std::make_unique<DataCollectionClass>();
    // Switched while the list is still empty, so the members added below stay in the order they
    // are drawn.
    if (Chance(2)) c->Members.SetSorted(false);
    DataCollectionClass* raw = c.get();
    b.AddCollection(name, std::move(c));
    // Members are kept trimmed and once; one that begins with END-COLLECTION
    // would end the collection when read back.
    for (int i = Below(6); i > 0; --i) {
      std::string m = Chance(2) ? Word() : Text(10);
      m = Trim(m);
      // rfind with position 0 looks only at the start, and the upper-case copy makes the check
      // ignore case: "End-Collection x" is skipped, "x End-Collection" is kept.
      if (m.empty() || AsciiUpper(m).rfind("END-COLLECTION", 0) == 0) continue;
      raw->AddMember(m);
    }
  }

  // Every draw for a brain comes from this one engine, so an added or removed draw changes
  // whatever is generated after it.
  std::mt19937 rng_;
  bool conversation_;
  int names_ = 0;
  std::vector<std::string> states_, collections_, procs_, modes_;
};

// What a brain answers to a fixed list of inputs, from a fixed seed, with
// the "last object" texts (not part of the saved model) cleared first.
std::vector<std::string> Conversation(BrainClass& b) {
  // The brain draws from its own generator while it answers; without the same seed, two equal
  // brains could pick different replies.
  b.Random.Seed(4242);
  b.LastPat.clear();
  b.LastSPat.clear();
  b.LastFrag.clear();
  b.LastResp.clear();
  b.LastTask.clear();
  b.LastKnow.clear();
  std::vector<std::string> replies;
  // A local engine with a fixed seed, so each call produces the same forty inputs.
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    std::string input;
    // An input has 0 to 3 words, so empty inputs are among them.
    for (int w = static_cast<int>(rng() % 4); w > 0; --w)
      input += kVocabulary[rng() % kVocabulary.size()] + (rng() % 3 == 0 ? ", " : " ");
    replies.push_back(b.GetResponseFor(input));
  }
  return replies;
}

TEST(ScriptRoundTrip, RandomBrainsWriteReadAndWriteTheSameBytes) {
  TempDir dir;
  int members_written = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    TestBrain original, reloaded;
    BrainGenerator(seed, false).Build(*original);
    const std::string path = dir.File("brain" + std::to_string(seed) + ".vlf");
    ASSERT_TRUE(WriteScriptFile(*original, path)) << seed;
    ReadScriptFile(*reloaded, path);
    // EXPECT lets the test go on after an unexpected message, so that the byte comparison below
    // can still show where the files differ.
    EXPECT_EQ(reloaded.messages, std::vector<std::string>()) << "seed " << seed;
    const std::string first = test::ReadFileBytes(path);
    ASSERT_EQ(WriteScriptText(*reloaded), first) << "seed " << seed;
    ASSERT_EQ(test::DumpModel(*reloaded, true), test::DumpModel(*original, true)) << "seed " << seed;
    for (const auto& e : original->Collections().Entries())
      members_written += static_cast<const DataCollectionClass*>(e.Object)->Members.Count();
  }
  // Guards against an empty check: the generator skips some members, and if it skipped nearly all,
  // the comparisons above would say little about collections.
  EXPECT_GT(members_written, 100);
}

TEST(ScriptRoundTrip, ReloadedBrainHoldsTheSameConversation) {
  TempDir dir;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    TestBrain original, reloaded;
    BrainGenerator(seed, true).Build(*original);
    const std::string path = dir.File("talk" + std::to_string(seed) + ".vlf");
    ASSERT_TRUE(WriteScriptFile(*original, path)) << seed;
    ReadScriptFile(*reloaded, path);
    // The models are compared before anyone talks to them, because a conversation can change a
    // brain. A failure here comes from reading or writing, one further down from the answers.
    ASSERT_EQ(test::DumpModel(*reloaded, true), test::DumpModel(*original, true)) << "seed " << seed;
    ASSERT_EQ(Conversation(*reloaded), Conversation(*original)) << "seed " << seed;
    // Whatever the conversation changed or added is the same in both.
    ASSERT_EQ(WriteScriptText(*reloaded), WriteScriptText(*original)) << "seed " << seed;
  }
}

// ---- Through the exports --------------------------------------------------------

struct Lib {
  // RTLD_LOCAL keeps the library's symbols out of the lookup for the rest of the program, and
  // RTLD_NOW resolves its functions at load. If the load fails, handle stays null and Get reports
  // the name of the export.
  void* handle = dlopen(VELMOR_SHARED_LIB, RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F Get(const char* name) {
    void* p = handle ? dlsym(handle, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }
};

// The library is loaded at the first call and stays loaded, so its state passes from one test to
// the next. That is why the tests call InitBrainWithoutCallback and take their handler out again.
Lib& L() {
  static Lib lib;
  return lib;
}

// Takes the function's type from its declaration in velmor.h and makes a local pointer of the same
// name. The local hides the declared function, so calls in the test go to the address found by
// dlsym.
#define EXPORT(name) auto name = L().Get<decltype(&::name)>(#name)

// The handler receives nothing but the text, so the list to fill has to be global. It points to a
// vector owned by the running test and must be null again before that vector is gone.
std::vector<std::string>* g_messages = nullptr;
void VELMOR_CALL CollectMessage(const char* text) {
  if (g_messages) g_messages->emplace_back(text);
}

TEST(ScriptExports, LoadVLFAnswersFromTheScriptAndSaveVLFWritesItBack) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(LoadVLF);
  EXPORT(SaveVLF);
  EXPORT(GetResponseFor);
  EXPORT(VelmorSetMessageHandler);
  std::vector<std::string> messages;
  g_messages = &messages;
  VelmorSetMessageHandler(CollectMessage);
  TempDir dir;
  InitBrainWithoutCallback();  // LoadVLF keeps its queueing
  const std::string script = dir.File("hello.vlf");
  // The script has no title or section lines; the reader does not need them. The fact stands after
  // the Initialize clause, so the value "awake" checked below shows that the clause ran after the
  // whole script was read, not when its line was met.
  test::WriteFileBytes(script,
                       "For-Mode 0,0\r\n"
                       "  Fragment AND,0,0, {hello}, {}, {}\r\n"
                       "  Response {Hello to you},Just Text,{},{}\r\n"
                       "For-Mode 0,0\r\n"
                       "  Fragment Initialize,0,0, {}, {}, {}\r\n"
                       "  Response {started},Assignment,{status},{awake}\r\n"
                       "Fact {status} = {asleep}\r\n");
  LoadVLF(script.c_str());
  char buf[256];
  // The Initialize clause ran once the script was read; its reply waited.
  GetResponseFor("well hello there", buf);
  // The waiting reply comes first, with two spaces between it and the answer to this input.
  EXPECT_STREQ(buf, "started  Hello to you");
  const std::string saved = dir.File("saved.vlf");
  SaveVLF(saved.c_str());
  const std::string text = test::ReadFileBytes(saved);
  EXPECT_NE(text.find("  Response {Hello to you},Just Text,{},{}\r\n"), std::string::npos);
  EXPECT_NE(text.find("Fact {status} = {awake}\r\n"), std::string::npos);
  // What SaveVLF wrote loads again.
  LoadVLF(saved.c_str());
  // The clause itself was saved, not just its effect, so loading the saved file runs it again and
  // "started" waits once more.
  GetResponseFor("hello", buf);
  EXPECT_STREQ(buf, "started  Hello to you");
  EXPECT_TRUE(messages.empty());
  // The vector ends with this test while the library stays loaded, so the pointer and the handler
  // are both cleared.
  g_messages = nullptr;
  VelmorSetMessageHandler(nullptr);
}

TEST(ScriptExports, SaveVLFThatCannotWriteShowsOneMessage) {
  EXPORT(InitBrainWithoutCallback);
  EXPORT(SaveVLF);
  EXPORT(VelmorSetMessageHandler);
  std::vector<std::string> messages;
  g_messages = &messages;
  VelmorSetMessageHandler(CollectMessage);
  TempDir dir;
  InitBrainWithoutCallback();
  // The folder is not created, so the file cannot be written there.
  const std::string target = dir.File("missing-folder/brain.vlf");
  SaveVLF(target.c_str());
  // Comparing the whole list checks that there is exactly one message and that it holds the path
  // as it was passed in.
  EXPECT_EQ(messages, (std::vector<std::string>{"Could not write file: " + target}));
  g_messages = nullptr;
  VelmorSetMessageHandler(nullptr);
}

}  // namespace
}  // namespace velmor
