// Procedures: guided dialogues of named steps. While a procedure is active
// the conversation cycle hands every input to its current step, whose best
// step pattern fires, and then the current step's prompt is spoken. The
// brain owns its procedures, a procedure its steps, a step its step
// patterns, a step pattern its fragments and responses.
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
  // Runs one of its responses, picked at random, in the turn; points the
  // turn at this step pattern.
  void Fire(TurnContext& turn);
  // text without the words of the word fragments ("^Remain{}"), in the
  // turn, which works on this step pattern.
  std::string RemainingText(TurnContext& turn, const std::string& text);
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
  void Respond(TurnContext& turn);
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
  // Answers the turn's input with the current step, then speaks the prompt
  // of the step the procedure is at then.
  void Respond(TurnContext& turn);
  void Start();
  void Start(TurnContext& turn);
  // The current step's prompt, expanded in a turn of its own inside turn
  // (a prompt belongs to no pattern) for the newest input.
  std::string CurrentStepPrompt(TurnContext& turn);
};

// Outputs a step's prompt (step may be null: the text alone is output),
// telling the brain's observer which step spoke.
void SpeakPrompt(TurnContext& turn, const StepClass* step, const std::string& prompt);

}  // namespace velmor
