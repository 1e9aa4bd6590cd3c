// The brain operations behind two actions: firing a named pattern ("Do
// Response For") and calling a library function ("CallDLL").
#include <cstring>
#include <vector>

#include "engine/score_observer.h"
#include "engine/turn.h"
#include "model/brain.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "platform/dynamic_library.h"
#include "velmor/velmor.h"

namespace velmor {
namespace {

// The result buffer a CallDLL function may write: 511 characters and a NUL.
constexpr size_t kCallResultSize = 512;
// Room behind the buffer that a function overrunning its contract writes
// into instead of the engine's memory; never read.
constexpr size_t kCallResultSlack = 64 * 1024;

using CallFunction = int32_t(VELMOR_CALL*)(const char*, char*);

}  // namespace

namespace {

// Fires the pattern or step pattern named object_name, in its own turn.
void FireNamed(TurnContext& turn, const std::string& object_name) {
  ModelObject* object = turn.Brain.FindNamed(object_name);
  if (!object) return;
  if (object->Kind != ObjectKind::Pattern && object->Kind != ObjectKind::StepPattern) return;
  if (turn.Observer) turn.Observer->Direct(*object);
  if (object->Kind == ObjectKind::Pattern) static_cast<PatternClass*>(object)->Fire(turn);
  else static_cast<StepPatternClass*>(object)->Fire(turn);
}

}  // namespace

void BrainClass::DoResponseFor(const std::string& object_name) {
  TurnContext turn(*this);
  FireNamed(turn, object_name);
}

void BrainClass::DoResponseFor(TurnContext& outer, const std::string& object_name) {
  TurnContext turn(outer);
  FireNamed(turn, object_name);
}

bool BrainClass::NativeCodeAllowed(const char* what) {
  if (Engine->NativeCode) return true;
  if (!Engine->NativeRefusalShown) {
    Engine->NativeRefusalShown = true;
    Engine->ShowMessage(std::string(what) + " not run: this host does not let brains start programs or load "
                        "libraries (Action, External and CallDLL do nothing here)");
  }
  return false;
}

void BrainClass::CallDLL(const std::string& library, const std::string& function, const std::string& argument) {
  if (!NativeCodeAllowed("CallDLL")) return;
  try {
    void* module = Libraries.FindOrOpen(library);
    if (!module) return;
    auto fn = reinterpret_cast<CallFunction>(FindLibrarySymbol(module, function));
    if (!fn) return;
    std::vector<char> buffer(kCallResultSize + kCallResultSlack, '\0');
    const int32_t n = fn(argument.c_str(), buffer.data());
    if (n <= 0) return;
    const size_t len = strnlen(buffer.data(), kCallResultSize);
    AddFact(function, std::string(buffer.data(), len < static_cast<size_t>(n) ? len : static_cast<size_t>(n)));
  } catch (...) {
  }
}

}  // namespace velmor
