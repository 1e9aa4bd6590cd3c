// The root of every model class. A kind tag answers the class tests that
// named-object operations need without virtual calls; the virtual destructor
// lets the brain keep detached objects of any class until it is safe to
// destroy them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "text/sparse_text.h"

namespace velmor {

enum class ObjectKind : uint8_t {
  Brain,
  Mode,           // KnowledgeClass
  Pattern,        // PatternClass
  Fragment,       // WordFragmentClass
  Response,       // ResponseClass
  Task,           // TaskClass
  Threshold,      // ThresholdClass
  StateResponse,  // StateClass
  Collection,     // DataCollectionClass
  Proc,           // ProcClass
  Step,           // StepClass
  StepPattern,    // StepPatternClass
};

class ModelObject {
 public:
  explicit ModelObject(ObjectKind kind) : Kind(kind) {}
  virtual ~ModelObject() = default;
  ModelObject(const ModelObject&) = delete;
  ModelObject& operator=(const ModelObject&) = delete;

  // The object name (NAME-OBJECT, AUTO-NAME, self-authoring); empty when
  // unnamed. The brain's own name is its MyName field instead.
  SparseText Name;
  // Engine support: where the script reader built the object (walks and
  // traces report it). SourceFile is null and SourceLine 0 for objects made
  // at run time or read from lines held in memory. SourceFile points into
  // the SourceFiles of the brain that read the object, which keeps every
  // name for its lifetime: objects never move between brains, so one plain
  // pointer serves every object of a read instead of a counted one each.
  const std::string* SourceFile = nullptr;
  int SourceLine = 0;
  // The small fields last: with them the base ends one byte short of its
  // size, and a derived class may put a byte of its own there (a pattern's
  // marks) instead of after it.
  const ObjectKind Kind;
  // Set when the object has been taken out of the model (deleted or
  // displaced) while calls may still run on it; it is destroyed later.
  bool Detached = false;
  // Set when the object belongs to a shared model (model/brain_model.h):
  // it is only read from then on, and a conversation that changes it
  // changes a copy of its own (BrainClass::Own). Never set on a brain's
  // own objects, so Detached is never set on a shared one.
  bool Shared = false;
};

}  // namespace velmor
