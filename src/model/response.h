// ResponseClass: what the engine does once a pattern, step pattern,
// threshold or state response has been chosen: expand a text, act by its
// type, and emit the text. Owned by that owner; owns its task list. The data
// and owner chain are model/response.cc's; running actions/response.cc's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model_object.h"
#include "model/owned_list.h"
#include "text/sparse_text.h"

namespace velmor {

class BrainClass;
class KnowledgeClass;
class PatternClass;
class StepPatternClass;
class ThresholdClass;
class StateClass;
class TaskClass;
class TurnContext;

inline constexpr const char* kUnknownResponseReply = "UNKNOWN RESPONSE TYPE!  [ResponseClass.ResolveToString]";

class ResponseClass : public ModelObject {
 public:
  ResponseClass();
  ~ResponseClass() override;

  uint8_t ResponseType = 0;
  std::string OutText;
  SparseText TheName;
  SparseText TheValue;
  OwnedList<TaskClass> Tasks;
  ModelObject* Owner = nullptr;  // Pattern, StepPattern, Threshold or StateResponse

  StepPatternClass* OwnerStepPattern() const;
  PatternClass* OwnerPattern() const;
  KnowledgeClass* OwnerMode() const;
  ThresholdClass* OwnerThreshold() const;
  StateClass* OwnerState() const;
  BrainClass* Brain() const;

  // Runs the response in turn, whose pattern or step pattern is the one
  // this response belongs to: expands its text, acts by its type, speaks.
  void ResolveToString(TurnContext& turn);
  void AddTask(std::unique_ptr<TaskClass> task);
  void RunTaskList(TurnContext& turn);
  void RunTaskList(const std::string& input);
};

}  // namespace velmor
