// The root of every model class. A kind tag answers the class tests that
// named-object operations need without virtual calls; the virtual destructor
// lets the brain keep detached objects of any class until it is safe to
// destroy them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

  const ObjectKind Kind;
  // The object name (NAME-OBJECT, AUTO-NAME, self-authoring); empty when
  // unnamed. The brain's own name is its MyName field instead.
  std::string Name;
  // Set when the object has been taken out of the model (deleted or
  // displaced) while calls may still run on it; it is destroyed later.
  bool Detached = false;
  // Engine support: where the script reader built the object (walks and
  // traces report it). SourceFile is null and SourceLine 0 for objects made
  // at run time or read from lines held in memory; the file name is shared
  // by every object of one read.
  std::shared_ptr<const std::string> SourceFile;
  int SourceLine = 0;
};

}  // namespace velmor
