// The brain operations behind three actions: firing a named pattern,
// reading a collection as script ("Make Code") and calling a library
// function ("CallDLL").
#include <cstring>
#include <vector>

#include "brain/brain.h"
#include "match/data_collection.h"
#include "match/pattern.h"
#include "match/procedure.h"
#include "match/score_observer.h"
#include "platform/dynamic_library.h"
#include "script/script_reader.h"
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

void BrainClass::DoResponseFor(const std::string& object_name) {
  EngineCall call(*this);
  ModelObject* object = FindNamed(object_name);
  if (!object) return;
  if (object->Kind != ObjectKind::Pattern && object->Kind != ObjectKind::StepPattern) return;
  if (Observer) Observer->Direct(*object);
  if (object->Kind == ObjectKind::Pattern) static_cast<PatternClass*>(object)->Fire(std::string());
  else static_cast<StepPatternClass*>(object)->Fire(std::string());
}

void BrainClass::MakeCode(const std::string& collection) {
  EngineCall call(*this);
  DataCollectionClass* c = FindCollection(collection);
  if (!c) return;
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(c->Members.Count()));
  for (const auto& e : c->Members.Entries()) lines.push_back(e.Text);
  ReadScriptLines(*this, lines);
}

void BrainClass::CallDLL(const std::string& library, const std::string& function, const std::string& argument) {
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
