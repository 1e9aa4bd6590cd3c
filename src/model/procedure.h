// Procedures: guided dialogues of named steps. While a procedure is active
// the conversation cycle hands every input to its current step, whose best
// step pattern fires, and then the current step's prompt is spoken. The
// brain owns its procedures, a procedure its steps, a step its step
// patterns, a step pattern its fragments and responses.
//
// The data is model/procedure.cc's; scoring and adding children
// match/procedure.cc's; answering, starting and prompts actions/firing.cc's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model_object.h"
#include "model/owned_list.h"
#include "text/name_list.h"

namespace velmor {

class BrainClass;
class ProcClass;
class StepClass;
class WordFragmentClass;
class ResponseClass;
class TurnContext;

inline constexpr const char* kNoStepPatternsReply =
    "There are no patterns for this procedure step!  I can not proceed!";

class StepPatternClass : public ModelObject {
 public:
  StepPatternClass();
  ~StepPatternClass() override;

  OwnedList<WordFragmentClass> Fragments;
  OwnedList<ResponseClass> Responses;
  StepClass* Owner = nullptr;

  BrainClass* Brain() const;
  void AddFragment(std::unique_ptr<WordFragmentClass> fragment);
  void AddResponse(std::unique_ptr<ResponseClass> response);
  // The score for the turn's input; points the turn at this step pattern.
  int32_t Score(TurnContext& turn);
};

class StepClass : public ModelObject {
 public:
  StepClass();
  ~StepClass() override;

  std::string StepName;
  std::string Prompt;  // may hold expansion tokens
  std::vector<std::unique_ptr<StepPatternClass>> StepPatterns;
  ProcClass* Owner = nullptr;

  BrainClass* Brain() const;
  void AddStepPattern(std::unique_ptr<StepPatternClass> step_pattern);
};

class ProcClass : public ModelObject {
 public:
  ProcClass();
  ~ProcClass() override;

  std::string ProcName;
  std::string StartStep;    // the first step added (the current step is the conversation's)
  std::vector<std::unique_ptr<StepClass>> Steps;
  NameList StepNames;       // parallel to Steps
  BrainClass* Owner = nullptr;

  BrainClass* Brain() const { return Owner; }
  void AddStep(const std::string& step_name, std::unique_ptr<StepClass> step);
  // The step named name (case-insensitive), or nullptr.
  StepClass* FindStep(const std::string& name) const;
};

}  // namespace velmor
