// The engine side of one session, behind the few operations the server
// needs: start a conversation over the brain's model, restore one from its
// record's state, take a turn, write the state, describe where it stands,
// and end it or let it leave memory. Everything the server knows of the
// engine's interface for sessions is here. The script is read once, into
// one model that every session converses over; a session holds only its
// own state and what it taught itself, and so does its record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct velmor_brain;
struct velmor_model;

namespace velmor::serve {

// What every session's brain is made from.
struct BrainSource {
  std::string Script;                   // absolute path of the brain file
  std::shared_ptr<velmor_model> Model;  // the script as read once (LoadModel)
  std::string Identity;                 // the model's identity: stamped on records
  std::vector<std::pair<std::string, std::string>> Facts;  // set in new sessions
  int64_t TurnFuel = 0;     // work budget of one call; 0: the library's
  int64_t LearnBytes = 0;   // text one session may teach itself; 0: the library's
  bool NativeCode = false;  // Action, External and CallDLL may run
  bool Seeded = false;      // every new session makes the same random choices
  uint32_t Seed = 0;
};

// Reads source.Script into the model every session shares and takes its
// identity; false with why when the script cannot be read or is no brain.
// Script errors are not reported here: the server's check showed them.
bool LoadModel(BrainSource& source, std::string& why);

struct SessionInfo {
  std::string Mode, State, Procedure, Step;
};

class SessionBrain {
 public:
  // Output of the brain: the server tells a turn's replies from volition
  // by the thread it comes on (see sessions.cc).
  using TextFn = void (*)(void* user, const char* text);

  // A new conversation over the model (its Initialize clauses speak
  // through output), the facts set, volition awake. Null with why.
  static std::unique_ptr<SessionBrain> Start(const BrainSource& source, TextFn output, TextFn message, void* user,
                                             std::string& why);
  // A conversation brought back from its state, exactly where it was.
  static std::unique_ptr<SessionBrain> Restore(const BrainSource& source, const std::string& state, TextFn output,
                                               TextFn message, void* user, std::string& why);
  ~SessionBrain();  // leaves memory (as Leave) unless End ran
  SessionBrain(const SessionBrain&) = delete;
  SessionBrain& operator=(const SessionBrain&) = delete;

  // One turn; false when it was cut short (its work budget, --turn-fuel,
  // or memory ran out): the replies are what it said before.
  bool Reply(const std::string& text);
  // The state for a record; false (with why) when it cannot be written.
  bool State(std::string& state, std::string& why);
  SessionInfo Describe();
  // The conversation is over: its Finalize clauses run, saying nothing.
  void End();

 private:
  explicit SessionBrain(velmor_brain* brain) : brain_(brain) {}
  velmor_brain* brain_;
};

// The lines of the model's script whose types run native code (Action,
// External, CallDLL), as "FILE:LINE: TYPE", read from a conversation over
// it with native code off and its output discarded.
std::vector<std::string> NativeCodeLines(velmor_model* model);

}  // namespace velmor::serve
